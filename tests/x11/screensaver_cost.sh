#!/bin/bash
# What the screensaver costs: Belvo's mode and stock XScreenSaver modes on
# the same Xvfb root (1920 x 1080, or X11_SCREEN such as 3840x2160x24),
# one after the other, each measured over
# 10 s once drawing: the share of one core that the mode and the X server
# take on its behalf. Belvo draws from seed 1, so that runs compare. Prints
# the figures; CPU shares are a measurement for the notes, not a pass mark.
# BELVO_COST_ALL=1 adds Belvo with its settings dialog's command line (the
# picture alone, colours turning every 5 s), Belvo without shared memory,
# and the stock modes deco and popsquares.
#   bash tests/x11/screensaver_cost.sh path/to/belvo [SECONDS]
# (SECONDS, else COST_SECONDS, else 10)
set -u
belvo=${1:?usage: screensaver_cost.sh path/to/belvo [SECONDS]}
seconds=${2:-${COST_SECONDS:-10}}
stock_dir=/usr/libexec/xscreensaver
[ -x "$stock_dir/abstractile" ] || { echo "SKIP: xscreensaver-data is not installed"; exit 0; }
. "$(dirname "$0")/xvfb_common.bash"
X11_SCREEN=${X11_SCREEN:-1920x1080x24}
x11_start

# ticks PID: user + system time so far, in clock ticks.
ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
hz=$(getconf CLK_TCK)

# measure NAME COMMAND...: prints "NAME mode% server%".
measure() {
    local name=$1
    shift
    x11_run "$@"
    sleep 2  # start-up, and the first whole frame
    kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "$name did not run"
    local m0 x0 m1 x1
    m0=$(ticks "$X11_APP_PID")
    x0=$(ticks "$X11_XVFB_PID")
    sleep "$seconds"
    m1=$(ticks "$X11_APP_PID")
    x1=$(ticks "$X11_XVFB_PID")
    kill -TERM "$X11_APP_PID"
    x11_wait_exit 10
    awk -v n="$name" -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "%-12s %6.1f %% %6.1f %% %6.1f %%\n", n, 100*m/hz/s, 100*x/hz/s, 100*(m+x)/hz/s }'
}

echo "${X11_SCREEN%x*} root, ${seconds} s each: share of one core"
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
