#!/bin/bash
# SIGHUP (the terminal closes) and SIGTERM in the middle of repeated picture
# saves: the run ends with status 0 and leaves no temporary file beside
# BELVO.PIC, whichever moment of a save the signal hits.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: signal_during_save.sh /path/to/belvo}
x11_start

keys="@1s ENTER @1.2s F"
for i in $(seq 1 40); do keys="$keys +60 F"; done
cd "$X11_TMP" || x11_fail "no work folder"
for trial in $(seq 1 8); do
    sig=HUP
    [ $((trial % 2)) = 0 ] && sig=TERM
    x11_run "$belvo" --mute --seed "$trial" --keys "$keys"
    x11_window >/dev/null || x11_fail "trial $trial: no window"
    sleep "2.$((1 + trial))"
    kill -"$sig" "$X11_APP_PID"
    x11_wait_exit 10
    [ "$X11_STATUS" = 0 ] || x11_fail "SIG$sig during saves (trial $trial): status $X11_STATUS, want 0"
    left=$(find . -maxdepth 1 -name '.BELVO.PIC.*' | head -n1)
    [ -z "$left" ] || x11_fail "SIG$sig during saves (trial $trial): $left left behind"
    [ -s BELVO.PIC ] || x11_fail "trial $trial: no picture saved before the signal"
    rm -f BELVO.PIC
done
echo "PASS: SIGHUP and SIGTERM during saves leave no temporary file (8 trials)"
