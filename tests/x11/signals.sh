#!/bin/bash
# Signals in a window run: SIGTERM, SIGINT, SIGHUP and SIGQUIT quit as ESC
# does (status 0), soon even while a picture save's seconds are being paced;
# after SIGHUP nothing more goes to the terminal; a quit never starts the
# shell, waits for a shell that runs, and SIGHUP hangs that shell up.
# The program runs on a terminal of its own (script(1)), as from a shell.
#   bash tests/x11/signals.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: signals.sh /path/to/belvo}
command -v script >/dev/null || x11_skip "script (bsdutils) is not installed"
x11_start

# on_terminal KEYS [OPTIONS...]: belvo on a terminal of its own (PID).
on_terminal() {
    x11_on_terminal "$belvo" "$@"
}

# ms_since START_NS
ms_since() {
    echo $((($(date +%s%N) - $1) / 1000000))
}

# Each quit signal: status 0 within a second, even in the middle of the
# five seconds a picture save (F at 2 s) is paced for.
for sig in ${SIGNALS:-TERM INT HUP QUIT}; do
    on_terminal "@1s ENTER @2s F"
    sleep 3
    kill -0 "$PID" 2>/dev/null || x11_fail "SIG$sig: belvo ended early"
    start=$(date +%s%N)
    kill -"$sig" "$PID"
    x11_wait_exit 10
    took=$(ms_since "$start")
    [ "$X11_STATUS" = 0 ] || x11_fail "SIG$sig: status $X11_STATUS, want 0"
    [ "$took" -lt 1000 ] || x11_fail "SIG$sig: took $took ms to end"
    echo "SIG$sig: ended $took ms after the signal"
done

# The dump (! at 1.5 s) goes to the terminal at a SIGTERM, but not after
# SIGHUP, when the terminal is gone.
for sig in TERM HUP; do
    on_terminal "@1s ENTER @1.5s !"
    # Well past the key: a sanitizer build beside other tests can take more
    # than a second to start and to read it.
    sleep 4
    kill -"$sig" "$PID"
    x11_wait_exit 10
    [ "$X11_STATUS" = 0 ] || x11_fail "dump, SIG$sig: status $X11_STATUS, want 0"
    if grep -q 'symmetry       =' "$X11_TMP/typescript"; then
        [ "$sig" = TERM ] || x11_fail "SIG$sig: the dump was written to the terminal"
    else
        [ "$sig" = HUP ] || x11_fail "SIG$sig: no dump on the terminal"
    fi
done

# A shell that says when it starts, ends on its own after 3 s, and notes a
# hangup.
cat >"$X11_TMP/shell" <<SH
#!/bin/sh
trap 'echo hup >"$X11_TMP/shell.hup"; exit 1' HUP
echo started >"$X11_TMP/shell.started"
sleep 3 &
wait \$!
echo done >"$X11_TMP/shell.done"
SH
chmod +x "$X11_TMP/shell"
USER_SHELL=$X11_TMP/shell
shell_reset() {
    rm -f "$X11_TMP"/shell.started "$X11_TMP"/shell.done "$X11_TMP"/shell.hup
}
wait_shell_started() {
    local i
    for i in $(seq 1 200); do
        [ -e "$X11_TMP/shell.started" ] && return 0
        sleep 0.05
    done
    x11_fail "$1: the shell did not start"
}

# A quit that answers the shell's prompt box (S at 2 s): no shell.
shell_reset
on_terminal "@1s ENTER @2s S"
sleep 3.5
kill -TERM "$PID"
x11_wait_exit 10
[ "$X11_STATUS" = 0 ] || x11_fail "quit at the prompt: status $X11_STATUS, want 0"
[ -e "$X11_TMP/shell.started" ] && x11_fail "quit at the prompt: the shell was started"

# A quit while the shell runs waits for it: the user's shell is neither
# killed nor left behind.
shell_reset
on_terminal "@1s ENTER @2s S @2.5s x"
wait_shell_started "SIGTERM"
kill -TERM "$PID"
sleep 1
kill -0 "$PID" 2>/dev/null || x11_fail "SIGTERM during the shell: belvo did not wait for it"
x11_wait_exit 10
[ "$X11_STATUS" = 0 ] || x11_fail "SIGTERM during the shell: status $X11_STATUS, want 0"
[ -e "$X11_TMP/shell.done" ] || x11_fail "SIGTERM during the shell: the shell did not end by itself"
[ -e "$X11_TMP/shell.hup" ] && x11_fail "SIGTERM during the shell: the shell was hung up"

# SIGHUP: the terminal is gone, and the shell on it is hung up.
shell_reset
on_terminal "@1s ENTER @2s S @2.5s x"
wait_shell_started "SIGHUP"
start=$(date +%s%N)
kill -HUP "$PID"
x11_wait_exit 10
took=$(ms_since "$start")
[ "$X11_STATUS" = 0 ] || x11_fail "SIGHUP during the shell: status $X11_STATUS, want 0"
[ -e "$X11_TMP/shell.hup" ] || x11_fail "SIGHUP during the shell: the shell was not hung up"
[ "$took" -lt 2000 ] || x11_fail "SIGHUP during the shell: took $took ms"
echo "PASS"
