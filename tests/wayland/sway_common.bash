# Shared by the Wayland scripts: a private sway, headless (no screen, no
# input devices, the pixman renderer), run as an unprivileged user since sway
# refuses root, with a runtime folder of its own; grim's screenshots read
# the outputs' pixels. Sourced, not run: CTest only runs the *.sh files, and
# reports a script that exits 77 as skipped.

sway_skip() {
    echo "SKIP: $*"
    exit 77
}

# SWAY_KEEP=FOLDER keeps a failed run's screenshots there.
sway_fail() {
    echo "FAIL: $*" >&2
    [ -n "${SWAY_KEEP:-}" ] && [ -n "${SWAY_TMP:-}" ] && cp "$SWAY_TMP"/*.png "$SWAY_KEEP"/ 2>/dev/null
    [ -n "${SWAY_LOG:-}" ] && [ -s "$SWAY_LOG" ] && sed 's/^/  belvo: /' "$SWAY_LOG" >&2
    exit 1
}

# The user sway runs as: ourselves, or nobody when we are root.
sway_user_command() {
    if [ "$(id -u)" -ne 0 ]; then
        SWAY_AS=()
        SWAY_USER=$(id -un)
        return 0
    fi
    id nobody >/dev/null 2>&1 || sway_skip "running as root, and there is no user nobody to run sway as"
    SWAY_USER=nobody
    local group
    group=$(id -gn nobody)
    if command -v setpriv >/dev/null; then
        SWAY_AS=(setpriv --reuid=nobody --regid="$group" --clear-groups)
    elif command -v runuser >/dev/null; then
        SWAY_AS=(runuser -u nobody --)
    else
        sway_skip "running as root, without setpriv or runuser to run sway as nobody"
    fi
}

SWAY_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# sway_start [WxH]: starts sway with one output HEADLESS-1 of WxH (1920x1080)
# and sets WAYLAND_DISPLAY, SWAYSOCK, XDG_RUNTIME_DIR, SWAY_TMP and SWAY_LOG
# (belvo's standard error); DISPLAY is unset. Cleaned up at exit.
sway_start() {
    local t
    for t in sway swaymsg grim convert compare; do
        command -v "$t" >/dev/null || sway_skip "$t is not installed"
    done
    sway_user_command
    SWAY_TMP=$(mktemp -d)
    SWAY_LOG=$SWAY_TMP/belvo.err
    SWAY_PID=
    SWAY_APP_PID=
    trap sway_cleanup EXIT
    # sway's user reaches its files through this folder.
    chmod 755 "$SWAY_TMP"
    mkdir -m 700 "$SWAY_TMP/run"
    [ "$SWAY_USER" = "$(id -un)" ] || chown "$SWAY_USER" "$SWAY_TMP/run"
    cat >"$SWAY_TMP/config" <<EOF
xwayland disable
default_border none
default_floating_border none
output HEADLESS-1 resolution ${1:-1920x1080} position 0 0
EOF
    chmod 644 "$SWAY_TMP/config"
    env -i PATH="$PATH" HOME="$SWAY_TMP/run" XDG_RUNTIME_DIR="$SWAY_TMP/run" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        "${SWAY_AS[@]}" sway -c "$SWAY_TMP/config" >"$SWAY_TMP/sway.log" 2>&1 &
    SWAY_PID=$!
    local i socket ipc
    for i in $(seq 1 200); do
        socket=$(cd "$SWAY_TMP/run" && ls wayland-[0-9] 2>/dev/null | head -n1)
        ipc=$(ls "$SWAY_TMP"/run/sway-ipc.*.sock 2>/dev/null | head -n1)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        kill -0 "$SWAY_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$socket" ] || [ -z "$ipc" ]; then
        kill -0 "$SWAY_PID" 2>/dev/null || sway_skip "sway does not start here: $(tail -n 3 "$SWAY_TMP/sway.log")"
        sway_fail "sway did not start: $(tail -n 3 "$SWAY_TMP/sway.log")"
    fi
    export XDG_RUNTIME_DIR=$SWAY_TMP/run WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc
    unset DISPLAY XSCREENSAVER_WINDOW
    for i in $(seq 1 100); do
        swaymsg -t get_outputs >/dev/null 2>&1 && break
        sleep 0.05
    done
    # What a sanitizer build's leak check should not hold against belvo.
    printf 'leak:libwayland-client.so\n' >"$SWAY_TMP/lsan.supp"
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$SWAY_TMP/lsan.supp:print_suppressions=0"
}

sway_cleanup() {
    [ -n "${WINDOW_PID:-}" ] && kill "$WINDOW_PID" 2>/dev/null && wait "$WINDOW_PID" 2>/dev/null
    [ -n "$SWAY_APP_PID" ] && kill -KILL "$SWAY_APP_PID" 2>/dev/null && wait "$SWAY_APP_PID" 2>/dev/null
    [ -n "$SWAY_PID" ] && kill "$SWAY_PID" 2>/dev/null && wait "$SWAY_PID" 2>/dev/null
    [ -n "$SWAY_TMP" ] && rm -rf "$SWAY_TMP"
}

# sway_run ARGS...: starts the program in the background (SWAY_APP_PID).
sway_run() {
    "$@" >"$SWAY_TMP/belvo.out" 2>"$SWAY_LOG" &
    SWAY_APP_PID=$!
}

# sway_shot FILE [OUTPUT]: grim's screenshot of every output, or of one.
sway_shot() {
    if [ -n "${2:-}" ]; then
        grim -o "$2" "$1" 2>/dev/null
    else
        grim "$1" 2>/dev/null
    fi
}

# sway_pixels FILE X,Y...: the colours at the points, RRGGBB each, in order.
sway_pixels() {
    local f=$1 p out=
    shift
    for p in "$@"; do
        out="$out $(convert "$f" -format "%[hex:p{$p}]" info: 2>/dev/null | cut -c1-6 | tr 'A-F' 'a-f')"
    done
    echo "${out# }"
}

# sway_wait_picture NAME [OUTPUT] -- X,Y=RRGGBB...: waits (up to 30 s, a
# sanitizer build starts slowly) until the screenshot shows each colour at
# its point (X,Y!=RRGGBB: any other colour); SHOT is the last screenshot.
sway_wait_picture() {
    local name=$1 output= i p got seen
    shift
    [ "$1" != "--" ] && output=$1 && shift
    shift
    SHOT=$SWAY_TMP/shot.png
    for i in $(seq 1 150); do
        [ -z "$SWAY_APP_PID" ] || kill -0 "$SWAY_APP_PID" 2>/dev/null || sway_fail "$name: belvo ended early"
        seen=
        if sway_shot "$SHOT" $output; then
            for p in "$@"; do
                if [[ $p == *!=* ]]; then
                    got=$(sway_pixels "$SHOT" "${p%%!=*}")
                    [ "$got" != "${p#*!=}" ] || seen="$seen ${p%%!=*}=$got"
                else
                    got=$(sway_pixels "$SHOT" "${p%%=*}")
                    [ "$got" = "${p#*=}" ] || seen="$seen ${p%%=*}=$got"
                fi
            done
            [ -z "$seen" ] && return 0
        else
            seen=" (no screenshot)"
        fi
        sleep 0.2
    done
    sway_fail "$name: shows$seen, want $*"
}

# sway_views: the number of windows (views) in sway's tree.
sway_views() {
    swaymsg -t get_tree | grep -c '"pid":'
}

# sway_wait_end SECONDS: waits that long at most for belvo to end; STATUS is
# its exit status, or empty if it still runs.
sway_wait_end() {
    local i
    STATUS=
    for i in $(seq 1 "$(($1 * 50))"); do
        if ! kill -0 "$SWAY_APP_PID" 2>/dev/null; then
            wait "$SWAY_APP_PID"
            STATUS=$?
            SWAY_APP_PID=
            return 0
        fi
        sleep 0.02
    done
}

# sway_tool NAME PROTOCOL.xml: builds the test client NAME.c of this folder
# with the protocol's client code into $SWAY_TMP/NAME.
sway_tool() {
    local tool=$SWAY_TMP/$1 xml=$2 base cc c
    [ -x "$tool" ] && return 0
    command -v wayland-scanner >/dev/null || sway_skip "no wayland-scanner for the test clients"
    [ -f "$xml" ] || sway_skip "no $xml for the test clients (wayland-protocols)"
    for c in "${CC:-}" cc gcc; do
        [ -n "$c" ] && command -v "$c" >/dev/null && cc=$c && break
    done
    [ -n "${cc:-}" ] || sway_skip "no C compiler for the test clients"
    base=$(basename "$xml" .xml)
    wayland-scanner client-header "$xml" "$SWAY_TMP/$base-client-protocol.h" &&
        wayland-scanner private-code "$xml" "$SWAY_TMP/$base-protocol.c" &&
        "$cc" -o "$tool" -I"$SWAY_TMP" "$SWAY_HERE/$1.c" "$SWAY_TMP/$base-protocol.c" \
            -lwayland-client ||
        sway_skip "cannot build the test client $1 (libwayland-dev)"
}

# sway_pointer move DX DY | sway_pointer click: a pointer of the seat's
# moves or clicks (pointer.c).
sway_pointer() {
    sway_tool pointer "$SWAY_HERE/wlr-virtual-pointer-unstable-v1.xml"
    "$SWAY_TMP/pointer" "$@"
}

# sway_window X Y W H RRGGBB: opens a normal window (an xdg_toplevel) of one
# colour, floating at X,Y and W x H (solid_window.c); WINDOW_PID is its
# process.
sway_window() {
    local i
    sway_tool solid_window "$(pkg-config --variable=pkgdatadir wayland-protocols 2>/dev/null)/stable/xdg-shell/xdg-shell.xml"
    swaymsg "for_window [app_id=\"belvo-test-window\"] \"floating enable, resize set $3 $4, move position $1 $2\"" >/dev/null
    "$SWAY_TMP/solid_window" "$3" "$4" "$5" &
    WINDOW_PID=$!
    for i in $(seq 1 100); do
        swaymsg -t get_tree | grep -q '"app_id": "belvo-test-window"' && return 0
        sleep 0.05
    done
    sway_fail "the test window did not show"
}
