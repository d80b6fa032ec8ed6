#!/bin/bash
# What the window costs next to the screensaver: the same seed on the same
# Xvfb screen (1920 x 1080, or X11_SCREEN), the window fullscreen and the
# screensaver on the root. For each: the share of one core the program and
# the X server take, and the program's wake-ups a second (voluntary and
# involuntary context switches of all its threads, from /proc). The window
# is measured on its title screen, drawing and paused; and the delay from a
# key typed into the server (XTEST) to the window's pixels changing (the
# '+' key shifts the panel's colours; key_latency.c), drawing and paused;
# and the window's peak resident set over the whole run (VmHWM).
# A second program (the build before a change, say) is measured in turns
# with the first, round by round, and the medians of all rounds are printed
# side by side. Figures for the notes, not a pass mark. Pin it to a few
# cores of a loaded machine (taskset -c 2-4 bash ...).
#   bash tests/x11/window_cost.sh path/to/belvo [path/to/other/belvo]
# COST_ROUNDS (1) rounds, COST_SECONDS (4) seconds each figure.
set -u
belvos=("${1:?usage: window_cost.sh path/to/belvo [path/to/other/belvo]}")
[ $# -ge 2 ] && belvos+=("$2")
rounds=${COST_ROUNDS:-1}
seconds=${COST_SECONDS:-4}
. "$(dirname "$0")/xvfb_common.bash"
X11_SCREEN=${X11_SCREEN:-1920x1080x24}
x11_start
latency=$X11_TMP/key_latency
"${CC:-cc}" -o "$latency" "$(dirname "$0")/key_latency.c" -lX11 -l:libXtst.so.6 ||
    x11_skip "cannot build the key latency helper (libx11-dev, libxtst6)"
hz=$(getconf CLK_TCK)
screen_w=${X11_SCREEN%%x*}
rest=${X11_SCREEN#*x}
screen_h=${rest%%x*}
# A patch of the panel's hatch: the picture fills the height, centred.
scale=$(awk -v h="$screen_h" 'BEGIN { print h / 480 }')
patch_x=$(awk -v w="$screen_w" -v s="$scale" 'BEGIN { printf "%d", (w - 640 * s) / 2 + 560 * s }')
patch_y=$(awk -v s="$scale" 'BEGIN { printf "%d", 290 * s }')
figures=$X11_TMP/figures

# sample PID: "ticks switches", user + system time in clock ticks and the
# context switches of all its threads so far.
sample() {
    local t s
    t=$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0)
    s=$(cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }')
    echo "$t $s"
}

# cost WHO WHAT: measures the running program for $seconds; prints and
# notes "WHO WHAT self% server% both% wakeups/s".
cost() {
    local a x0 b x1
    a=$(sample "$X11_APP_PID")
    x0=$(sample "$X11_XVFB_PID")
    sleep "$seconds"
    b=$(sample "$X11_APP_PID")
    x1=$(sample "$X11_XVFB_PID")
    kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "$1 ended while measured ($2)"
    # shellcheck disable=SC2086
    set -- "$1" "$2" $a $x0 $b $x1
    awk -v who="$1" -v what="$2" -v hz="$hz" -v s="$seconds" \
        -v m=$(($7 - $3)) -v x=$(($9 - $5)) -v w=$(($8 - $4)) \
        'BEGIN { printf "%s %s %.2f %.2f %.2f %.0f\n", who, what, 100*m/hz/s, 100*x/hz/s,
                 100*(m+x)/hz/s, w/s }' | tee -a "$figures"
}

# lag WHO WHAT WINDOW: the key's delay to the screen, noted as
# "WHO WHAT-key median 90% max".
lag() {
    local out
    out=$("$latency" "$3" "$patch_x" "$patch_y" 32 32 KP_Add 12 500) || x11_fail "$1: $out"
    echo "$1 $2-key $out" | tee -a "$figures"
}

window_round() {
    local who=$1 belvo=$2 win
    BELVO_SDL_STATS=1 x11_run "$belvo" --fullscreen --seed 1 --mute --no-config
    win=$(x11_window) || x11_fail "$who: no window named Belvo"
    sleep 1
    cost "$who" title
    xdotool key space
    sleep 2
    cost "$who" drawing
    lag "$who" drawing "$win"
    xdotool key p
    sleep 1
    cost "$who" paused
    lag "$who" paused "$win"
    awk -v who="$who" '/^VmHWM:/ { printf "%s rss %.1f\n", who, $2 / 1024 }' \
        "/proc/$X11_APP_PID/status" | tee -a "$figures"
    kill -TERM "$X11_APP_PID"
    x11_wait_exit 10
    # The window's own figure: from the key's event to the next present.
    sed -n 's/^sdl: key to present over [0-9]* keys: median \([0-9]*\) ms, 90% \([0-9]*\) ms, max \([0-9]*\) ms$/\1 \2 \3/p' \
        "$X11_LOG" | sed "s/^/$who event-present /" | tee -a "$figures"
}

saver_round() {
    local who=$1 belvo=$2
    x11_run "$belvo" --root --seed 1 --no-config
    sleep 2
    kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "$who: the screensaver did not run"
    cost "$who" saver
    kill -TERM "$X11_APP_PID"
    x11_wait_exit 10
}

echo "$X11_SCREEN, $seconds s a figure; columns: program, X server, both (% of a core), wake-ups/s"
echo "key lines: ms from key to changed pixels: median, 90%, max; event-present: from"
echo "the key's event to the next present (BELVO_SDL_STATS), every key of the run"
for round in $(seq 1 "$rounds"); do
    for i in "${!belvos[@]}"; do
        who=$([ "$i" = 0 ] && echo this || echo other)
        window_round "$who" "${belvos[$i]}"
        saver_round "$who" "${belvos[$i]}"
    done
done

echo
echo "medians of $rounds rounds:"
for i in "${!belvos[@]}"; do
    who=$([ "$i" = 0 ] && echo this || echo other)
    echo "$who = ${belvos[$i]}"
done
printf '%-6s %-13s %8s %8s %8s %9s\n' who what program server both wakeups
for who in this other; do
    for what in title drawing paused saver drawing-key paused-key event-present rss; do
        awk -v who="$who" -v what="$what" '
            $1 == who && $2 == what { for (i = 3; i <= 6; ++i) v[i, n + 0] = $i; ++n }
            function median(i,   a, k, j, t) {
                for (k = 0; k < n; ++k) a[k] = v[i, k] + 0
                for (k = 1; k < n; ++k)
                    for (j = k; j > 0 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
                return a[int(n / 2)]
            }
            END {
                if (!n) exit
                if (what == "rss")
                    printf "%-6s %-13s %8.1f  MB peak resident, the whole run\n", who, what, median(3)
                else if (what ~ /-key$|present$/)
                    printf "%-6s %-13s %8.1f %8.1f %8.1f  ms (median, 90%%, max)\n", who, what,
                           median(3), median(4), median(5)
                else
                    printf "%-6s %-13s %7.2f%% %7.2f%% %7.2f%% %9.0f\n", who, what, median(3),
                           median(4), median(5), median(6)
            }' "$figures"
    done
done
