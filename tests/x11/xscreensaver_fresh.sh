#!/bin/bash
# The README's set-up from a fresh account: its line makes ~/.xscreensaver
# where there is none, and the real daemon, told to blank the screen, starts
# Belvo, which draws into the daemon's window. The daemon launches no mode
# for root, so as root the account is nobody's.
#   bash tests/x11/xscreensaver_fresh.sh path/to/belvo
set -u
BELVO=${1:?usage: xscreensaver_fresh.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.bash"
BELVO=$(cd "$(dirname "$BELVO")" && pwd)/$(basename "$BELVO")

command -v xscreensaver >/dev/null || x11_skip "xscreensaver is not installed"
command -v xscreensaver-command >/dev/null || x11_skip "xscreensaver-command is not installed"
AS=()
if [ "$(id -u)" = 0 ]; then
    command -v runuser >/dev/null || x11_skip "running as root, and no runuser"
    runuser -u nobody -- "$BELVO" --version >/dev/null 2>&1 ||
        x11_skip "nobody cannot run $BELVO"
    AS=(runuser -u nobody --)
fi
x11_start
x11_window_helper
chmod 755 "$X11_TMP"
HOME_DIR=$X11_TMP/home
mkdir -p "$HOME_DIR" "$X11_TMP/bin"
ln -s "$BELVO" "$X11_TMP/bin/belvo"
[ ${#AS[@]} = 0 ] || chown nobody "$HOME_DIR"
DAEMON=
fresh_cleanup() {
    [ -n "$DAEMON" ] && kill "$DAEMON" 2>/dev/null && wait "$DAEMON" 2>/dev/null
    x11_cleanup
}
trap fresh_cleanup EXIT

# as_user COMMAND...: runs it in the fresh account.
as_user() {
    "${AS[@]}" env -i HOME="$HOME_DIR" PATH="$X11_TMP/bin:/usr/bin:/bin" DISPLAY="$DISPLAY" \
        LSAN_OPTIONS="$LSAN_OPTIONS" "$@"
}

LINE=$(grep -m1 '^\[ -e ~/.xscreensaver \] ||' "$HERE/../../README.md") ||
    x11_fail "the README has no line that makes ~/.xscreensaver"
as_user sh -c "$LINE" || x11_fail "the README's line failed: $LINE"
[ -s "$HOME_DIR/.xscreensaver" ] || x11_fail "the README's line made no ~/.xscreensaver"
as_user sh -c "$LINE" || x11_fail "the README's line fails when the file is there"

LOG=$X11_TMP/xscreensaver.log
as_user xscreensaver --no-splash --verbose >"$LOG" 2>&1 &
DAEMON=$!
# Told until the daemon says it took it: on a busy machine it may answer
# its window's messages only some seconds after it started.
for i in $(seq 1 300); do
    as_user xscreensaver-command -activate >/dev/null 2>&1 && grep -q 'ClientMessage ACTIVATE' "$LOG" &&
        break
    sleep 0.1
done
# The daemon fades the screen out first (a few seconds), then starts the mode.
WINDOW=
for i in $(seq 1 300); do
    WINDOW=$(sed -n 's/.*forked "belvo --root" in pid [0-9]* on window \(0x[0-9a-f]*\).*/\1/p' "$LOG" |
        tail -n1)
    [ -n "$WINDOW" ] && break
    sleep 0.1
done
[ -n "$WINDOW" ] || x11_fail "the daemon did not start belvo: $(tail -n 5 "$LOG")"
first=$("$HELPER" stats "$WINDOW" | awk '{ print $7 }')
for i in $(seq 1 200); do
    sleep 0.1
    now=$("$HELPER" stats "$WINDOW" | awk '{ print $7 }')
    [ -n "$now" ] && [ "$now" != "$first" ] && break
done
[ -n "$now" ] && [ "$now" != "$first" ] || x11_fail "belvo does not draw: $(tail -n 5 "$LOG")"
! grep -q 'belvo.*crashed\|belvo.*exited' "$LOG" || x11_fail "$(grep 'belvo' "$LOG" | tail -n 3)"
as_user xscreensaver-command -exit >/dev/null 2>&1
echo "PASS"
