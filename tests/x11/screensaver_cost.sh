#!/bin/bash
# What the screensaver costs: Belvo's mode and stock XScreenSaver modes on
# the same 1920 x 1080 Xvfb root, one after the other, each measured over
# 10 s once drawing: the share of one core that the mode and the X server
# take on its behalf. Belvo draws from seed 1, so that runs compare. Prints
# the figures; CPU shares are a measurement for the notes, not a pass mark.
# BELVO_COST_ALL=1 adds Belvo with its settings dialog's command line (the
# picture alone, colours turning every 5 s), Belvo without shared memory,
# and the stock modes deco and popsquares.
#   bash tests/x11/screensaver_cost.sh path/to/belvo [SECONDS]
set -u
belvo=${1:?usage: screensaver_cost.sh path/to/belvo [SECONDS]}
seconds=${2:-10}
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 0; }
stock_dir=/usr/libexec/xscreensaver
[ -x "$stock_dir/abstractile" ] || { echo "SKIP: xscreensaver-data is not installed"; exit 0; }

TMP=$(mktemp -d)
XVFB=
MODE=
cleanup() {
    [ -n "$MODE" ] && kill -KILL "$MODE" 2>/dev/null
    [ -n "$XVFB" ] && kill -KILL "$XVFB" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$TMP/display" 2>/dev/null &
XVFB=$!
for _ in $(seq 1 100); do
    [ -s "$TMP/display" ] && break
    sleep 0.05
done
[ -s "$TMP/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$TMP/display")"

# ticks PID: user + system time so far, in clock ticks.
ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
hz=$(getconf CLK_TCK)

# measure NAME COMMAND...: prints "NAME mode% server%".
measure() {
    local name=$1
    shift
    "$@" >/dev/null 2>"$TMP/err" &
    MODE=$!
    sleep 2  # start-up, and the first whole frame
    kill -0 "$MODE" 2>/dev/null || { echo "FAIL: $name did not run: $(cat "$TMP/err")"; exit 1; }
    local m0 x0 m1 x1
    m0=$(ticks "$MODE")
    x0=$(ticks "$XVFB")
    sleep "$seconds"
    m1=$(ticks "$MODE")
    x1=$(ticks "$XVFB")
    kill -TERM "$MODE"
    wait "$MODE" 2>/dev/null
    MODE=
    awk -v n="$name" -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "%-12s %6.1f %% %6.1f %% %6.1f %%\n", n, 100*m/hz/s, 100*x/hz/s, 100*(m+x)/hz/s }'
}

echo "1920 x 1080 root, ${seconds} s each: share of one core"
echo "mode          itself  X server   both"
measure belvo "$belvo" --root --seed 1
stocks=abstractile
if [ -n "${BELVO_COST_ALL:-}" ]; then
    measure belvo-dialog "$belvo" --root --seed 1 --picture-only --cycle-colours 5 --mix-every 120 \
        --wipe-every 10
    measure belvo-no-shm env BELVO_NO_SHM=1 "$belvo" --root --seed 1
    stocks="abstractile deco popsquares"
fi
for stock in $stocks; do
    [ -x "$stock_dir/$stock" ] && measure "$stock" "$stock_dir/$stock" -root
done
