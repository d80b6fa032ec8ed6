#!/bin/bash
# Without any window system the window backend is no VGA: status 6 and a
# reason on standard error, rather than drawing into SDL's invisible
# offscreen driver.
set -u
belvo=${1:?usage: nodisplay.sh /path/to/belvo}
if ls /dev/dri/card* >/dev/null 2>&1; then
    echo "SKIP: a DRM device may give SDL a real display here"
    exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER \
    timeout 60 "$belvo" --seed 1 >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
if [ "$status" != 6 ]; then
    echo "FAIL: exit status $status without a display, want 6" >&2
    cat "$tmp/out" "$tmp/err" >&2
    exit 1
fi
if ! grep -q "no display" "$tmp/err"; then
    echo "FAIL: no reason on standard error:" >&2
    cat "$tmp/err" >&2
    exit 1
fi
echo "PASS"
