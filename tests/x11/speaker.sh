#!/bin/bash
# The speaker through SDL audio (its disk driver writes the samples to a
# file): key F saves the picture and beeps 300 Hz for 200 ms. The tone is a
# square wave at that pitch, about that long, faded in and out rather than
# clicking, and nothing sounds before or after it.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=$(readlink -f "${1:?usage: speaker.sh /path/to/belvo}")
x11_start
command -v od >/dev/null && command -v awk >/dev/null || x11_skip "od and awk are needed"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$X11_TMP/audio.f32
cd "$X11_TMP"
x11_run "$belvo" --speed max --seed 1 20
x11_past_title
xdotool key f
sleep 0.6
xdotool key Escape
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "exit status $X11_STATUS, want 0"
[ -s BELVO.PIC ] || x11_fail "F saved no BELVO.PIC"
[ -s audio.f32 ] || x11_fail "no audio was written"

# Mono 32-bit float samples at 48 kHz. A tone is a run of non-zero samples
# (runs less than 10 ms apart belong together).
report=$(od -An -v -f -w4 audio.f32 | awk '
    function flush() {
        if (start) printf "%d %d %.4f %.4f %.4f %d\n", start, last - start + 1, first, lastv, peak, crossings
        start = 0
    }
    {
        v = $1 + 0; n++
        if (v == 0) next
        if (start && n - last > 480) flush()
        if (!start) { start = n; first = (v < 0 ? -v : v); peak = 0; crossings = 0; prev = v }
        a = (v < 0 ? -v : v)
        if (a > peak) peak = a
        if (prev * v < 0) crossings++
        prev = v; last = n; lastv = a
    }
    END { flush() }')
tones=$(printf '%s\n' "$report" | grep -c .)
[ "$tones" = 1 ] || x11_fail "want one tone, got $tones: $report"
read -r start length first lastv peak crossings <<<"$report"
ms=$((length / 48))
hz=$((crossings * 48000 / length / 2))
echo "tone: ${ms} ms, about ${hz} Hz, peak $peak, first sample $first, last sample $lastv"
[ "$ms" -ge 150 ] && [ "$ms" -le 450 ] || x11_fail "tone lasts $ms ms, want about 200"
[ "$hz" -ge 290 ] && [ "$hz" -le 310 ] || x11_fail "tone at $hz Hz, want 300"
awk -v f="$first" -v l="$lastv" -v p="$peak" 'BEGIN { exit !(p > 0.05 && f < p / 10 && l < p / 10) }' ||
    x11_fail "tone starts or ends with a jump (first $first, last $lastv, peak $peak)"
echo "PASS"
