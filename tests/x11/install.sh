#!/bin/bash
# `cmake --install` into a temporary prefix: the executables, the desktop
# entry (desktop-file-validate), its icon, the screensaver's settings file
# and the hack's link where xscreensaver looks, the AppStream metadata, and
# the manual pages (man -l). Needs no display.
#   bash tests/x11/install.sh path/to/belvo   (belvo in its build directory)
set -u
BELVO=${1:?usage: install.sh path/to/belvo}
BUILD=$(cd "$(dirname "$BELVO")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
PREFIX=$TMP/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in desktop-file-validate man xmllint; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

cmake --install "$BUILD" --prefix "$PREFIX" >"$TMP/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$TMP/install.log")"

for f in bin/belvo bin/belvo-pic; do
    [ -x "$PREFIX/$f" ] || fail "$f is not installed"
done
for f in share/applications/belvo.desktop share/icons/hicolor/256x256/apps/belvo.png \
    share/xscreensaver/config/belvo.xml share/man/man6/belvo.6 share/man/man1/belvo-pic.1 \
    share/metainfo/io.github.belvo.Belvo.metainfo.xml; do
    [ -s "$PREFIX/$f" ] || fail "$f is not installed"
done

# The hack where xscreensaver runs it is the installed program.
HACK=$PREFIX/libexec/xscreensaver/belvo
[ -x "$HACK" ] || fail "libexec/xscreensaver/belvo is not installed"
[ "$(readlink -f "$HACK")" = "$(readlink -f "$PREFIX/bin/belvo")" ] ||
    fail "libexec/xscreensaver/belvo is not bin/belvo"
VERSION=$("$HACK" --version) || fail "belvo --version failed"
WANT=$(sed -n 's/^project(belvo VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$WANT" ] || fail "no version in CMakeLists.txt"
[ "$(echo "$VERSION" | head -n1)" = "belvo $WANT" ] || fail "belvo --version says: $VERSION, want $WANT"

# Desktop entry: valid, and naming the installed program and icon.
DESKTOP=$PREFIX/share/applications/belvo.desktop
desktop-file-validate "$DESKTOP" >"$TMP/validate" 2>&1 || fail "$(cat "$TMP/validate")"
[ -s "$TMP/validate" ] && fail "desktop-file-validate: $(cat "$TMP/validate")"
grep -qx 'Exec=belvo' "$DESKTOP" || fail "the desktop entry does not run belvo"
grep -qx 'Icon=belvo' "$DESKTOP" || fail "the desktop entry does not name the belvo icon"

# Icon: a PNG at every size of the theme, each as large as its folder says
# (the IHDR width and height, big-endian).
for size in 16 22 24 32 48 64 128 256 512; do
    ICON=$PREFIX/share/icons/hicolor/${size}x$size/apps/belvo.png
    [ "$(head -c 8 "$ICON" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "the $size x $size icon is not a PNG"
    side=$(printf '%08x' "$size")
    [ "$(od -An -j16 -N8 -tx1 "$ICON" | tr -d ' \n')" = "$side$side" ] ||
        fail "the icon in ${size}x$size is not $size x $size"
done

# Settings file: well-formed, for the hack named belvo, and every option it
# passes is one the program has.
XML=$PREFIX/share/xscreensaver/config/belvo.xml
xmllint --noout "$XML" 2>"$TMP/xml" || fail "belvo.xml: $(cat "$TMP/xml")"
grep -q '<screensaver name="belvo"' "$XML" || fail "belvo.xml does not describe belvo"
HELP=$("$PREFIX/bin/belvo" --help) || fail "belvo --help failed"
for opt in $(grep -o -- '--[a-z-]*' "$XML" | sort -u); do
    echo "$HELP" | grep -q -- "  $opt" || fail "belvo.xml passes $opt, which belvo --help does not list"
done
# xscreensaver-settings rejects an argument that does not begin with a hyphen.
for arg in $(grep -o 'arg\(-set\)\?="[^"]*"' "$XML" | sed 's/^[^"]*"\([^ "]*\).*/\1/'); do
    case "$arg" in
    -*) ;;
    *) fail "belvo.xml passes '$arg', which does not begin with a hyphen" ;;
    esac
done
echo "$HELP" | grep -q 'See belvo(6)' || fail "belvo --help does not point to the manual page"

# Manual pages: render without warnings, with their sections.
PAGE=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$PREFIX/share/man/man6/belvo.6" 2>"$TMP/man") ||
    fail "man -l failed: $(cat "$TMP/man")"
[ -s "$TMP/man" ] && fail "man -l warns: $(cat "$TMP/man")"
for section in NAME SYNOPSIS OPTIONS KEYS SCREENSAVER "EXIT STATUS" FILES; do
    echo "$PAGE" | grep -q "^$section" || fail "the manual page has no $section section"
done
for opt in $(echo "$HELP" | grep -o -- '^  --[a-z-]*' | sort -u); do
    [ "$opt" = "--" ] && continue
    echo "$PAGE" | grep -q -- "$opt" || fail "the manual page does not describe $opt"
done

PICPAGE=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$PREFIX/share/man/man1/belvo-pic.1" 2>"$TMP/man") ||
    fail "man -l belvo-pic.1 failed: $(cat "$TMP/man")"
[ -s "$TMP/man" ] && fail "man -l belvo-pic.1 warns: $(cat "$TMP/man")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "FILE FORMAT" "EXIT STATUS"; do
    echo "$PICPAGE" | grep -q "^$section" || fail "belvo-pic.1 has no $section section"
done

echo "PASS"
