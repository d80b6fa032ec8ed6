#!/bin/bash
# Every place that shows the version shows CMake's project version: the
# program's --version, both manual pages, the newest AppStream release and
# the newest debian/changelog entry (its upstream part, before any "-N").
#   bash tests/version.sh VERSION path/to/belvo GENERATED_DIR debian/changelog
set -u
VERSION=${1:?usage: version.sh VERSION belvo generated-dir changelog}
BELVO=${2:?}
GEN=${3:?}
CHANGELOG=${4:?}
status=0

check() {  # what, value found
    if [ "$2" = "$VERSION" ]; then
        echo "ok: $1 says $VERSION"
    else
        echo "FAIL: $1 says '$2', CMake's project version is $VERSION" >&2
        status=1
    fi
}

check "belvo --version" "$("$BELVO" --version | sed -n '1s/^belvo //p')"
# .TH NAME SECTION "DATE" "belvo VERSION" ...
for page in belvo.6 belvo-pic.1; do
    check "$page" "$(sed -n 's/^\.TH .* "belvo \([^"]*\)".*/\1/p' "$GEN/$page")"
done
# Releases are listed newest first.
check "the metainfo's newest release" \
    "$(grep -o '<release [^>]*version="[^"]*"' "$GEN/io.github.belvo.Belvo.metainfo.xml" |
        head -n1 | sed 's/.*version="\([^"]*\)".*/\1/')"
# belvo (VERSION[-REVISION]) DISTRIBUTION; urgency=...
check "debian/changelog" "$(sed -n '1s/^belvo (\([^)-]*\)\(-[^)]*\)\{0,1\}).*/\1/p' "$CHANGELOG")"

[ $status -eq 0 ] && echo "PASS"
exit $status
