#!/bin/bash
# How fast the window starts, and how much memory it takes: on Xvfb
# (1280 x 1024, no window manager) the time from starting the program at
# --speed max until the title screen's yellow frame is on the screen (the
# root window's pixel under the window's top left corner, read every
# 250 us), and the program's peak resident set once it has run 300 ms more
# (first_frame.c). A second program is measured in turns with the first;
# the medians of the rounds are printed side by side. Figures for the
# notes, not a pass mark; pin it to a few cores of a loaded machine.
#   bash tests/x11/window_start.sh path/to/belvo [path/to/other/belvo]
# COST_ROUNDS (3) rounds.
set -u
belvos=("${1:?usage: window_start.sh path/to/belvo [path/to/other/belvo]}")
[ $# -ge 2 ] && belvos+=("$2")
rounds=${COST_ROUNDS:-3}
. "$(dirname "$0")/xvfb_common.bash"
X11_SCREEN=1280x1024x24
x11_start
helper=$X11_TMP/first_frame
"${CC:-cc}" -o "$helper" "$(dirname "$0")/first_frame.c" -lX11 ||
    x11_skip "cannot build the start helper (libx11-dev)"
figures=$X11_TMP/figures
# The window is 1280 x 960 here (scale 2), centred: its top left at 0, 32.
echo "first title frame (ms) and peak RSS (MB), --speed max on $X11_SCREEN"
for round in $(seq 1 "$rounds"); do
    for i in "${!belvos[@]}"; do
        who=$([ "$i" = 0 ] && echo this || echo other)
        out=$("$helper" 0 32 ffff55 300 "${belvos[$i]}" --speed max --seed 3 --mute --no-config \
            2>>"$X11_LOG") || x11_fail "$who did not run"
        echo "$who $out" | tee -a "$figures"
    done
done
echo
echo "medians of $rounds rounds:"
for i in "${!belvos[@]}"; do
    who=$([ "$i" = 0 ] && echo this || echo other)
    awk -v who="$who" -v path="${belvos[$i]}" '
        $1 == who { f[n + 0] = $2 + 0; r[n + 0] = $3 + 0; ++n }
        function median(a,   k, j, t) {
            for (k = 1; k < n; ++k)
                for (j = k; j > 0 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return a[int(n / 2)]
        }
        END { printf "%-6s first frame %6.1f ms, peak RSS %6.1f MB  (%s)\n", who, median(f),
              median(r), path }' "$figures"
done
