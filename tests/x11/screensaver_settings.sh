#!/bin/bash
# xscreensaver-settings reads data/belvo.xml without a warning, and the
# command line it makes again from its widgets keeps every argument: under
# Xvfb, with a home of its own whose ~/.xscreensaver selects Belvo, once with
# the line the README gives and once with a choice in every widget. The
# program reads settings files only from /usr/share/xscreensaver/config (set
# when it was built): the file is bind-mounted there in a mount namespace of
# its own, which nothing else sees and which goes with it.
#   bash tests/x11/screensaver_settings.sh path/to/belvo
set -u
: "${1:?usage: screensaver_settings.sh path/to/belvo}"
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.bash"

CONFIG_DIR=/usr/share/xscreensaver/config
command -v xscreensaver-settings >/dev/null || x11_skip "xscreensaver is not installed"
[ -d "$CONFIG_DIR" ] || x11_skip "xscreensaver-data is not installed"
if [ "$(id -u)" = 0 ]; then UNSHARE=(unshare --mount); else UNSHARE=(unshare --mount --map-root-user); fi
"${UNSHARE[@]}" true 2>/dev/null || x11_skip "no mount namespace for this user (unshare --mount)"

x11_start
mkdir -p "$X11_TMP/config" "$X11_TMP/home"
cp "$HERE/../../data/belvo.xml" "$X11_TMP/config/"

# settings NAME COMMAND WANT...: the dialog on COMMAND warns of nothing in
# belvo.xml, and the command it makes again has each WANT.
settings() {
    local name=$1 command=$2 log=$X11_TMP/settings.log i pid line want
    shift 2
    printf 'mode:\t\tone\nselected:\t0\nprograms:\t\t\\\n\t\t%s\t\\n\\\n\t\tabstractile --root\t\\n\n' \
        "$command" >"$X11_TMP/home/.xscreensaver"
    HOME=$X11_TMP/home XDG_CONFIG_HOME=$X11_TMP/home/.config XDG_CACHE_HOME=$X11_TMP/home/.cache \
        NO_AT_BRIDGE=1 "${UNSHARE[@]}" sh -c 'mount --bind "$1" "$2" && exec xscreensaver-settings --debug' \
        sh "$X11_TMP/config" "$CONFIG_DIR" >"$log" 2>&1 &
    pid=$!
    # Its log is written once the dialog is up and the preview is started.
    for i in $(seq 1 300); do
        grep -q 'forked\|does not exist' "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    grep -q "reading $CONFIG_DIR/belvo.xml" "$log" ||
        x11_fail "$name: xscreensaver-settings did not read belvo.xml: $(cat "$log")"
    if grep -q 'WARNING: belvo\|belvo.xml does not exist' "$log"; then
        x11_fail "$name: xscreensaver-settings warns: $(grep 'WARNING: belvo\|belvo.xml' "$log")"
    fi
    line=$(sed -n 's/.*scheduling preview "\(belvo .*\)"$/\1/p' "$log" | tail -n1)
    for want in "$@"; do
        case "$line " in
        *" $want "*) ;;
        *) x11_fail "$name: the dialog makes $line, without $want" ;;
        esac
    done
    echo "$name: $line"
}

settings "the README's line" "belvo --root" \
    --root --picture-only "--cycle-colours 5" "--mix-every 120" "--wipe-every 10"
settings "every widget" \
    "belvo --root --speed 2 --symmetry 8 --shape 7 --cycle-colours 1 --mix-every 30 --wipe-every 2 --panel --fps" \
    "--speed 2" "--symmetry 8" "--shape 7" "--cycle-colours 1" "--mix-every 30" "--wipe-every 2" --panel --fps
echo "PASS"
