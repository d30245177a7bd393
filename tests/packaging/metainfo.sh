#!/usr/bin/env bash
# The installed AppStream metainfo passes appstreamcli's validation and
# agrees with what it describes: the menu entry it names is installed
# beside it and reads the same formats, and its newest release is the
# project's version. The form with screenshots validates too.
set -euo pipefail
build="$1"
version="$2"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The id is the menu entry's, which is not a reverse domain name (the
# project has no domain of its own): that one finding is accepted, any other
# warning or error fails.
validate() {
    appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$1" >"$work/validate.log" 2>&1 ||
        fail "appstreamcli validate $1: $(cat "$work/validate.log")"
}

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
metainfo="$work/prefix/share/metainfo/moravel.metainfo.xml"
[ -f "$metainfo" ] || fail "no share/metainfo/moravel.metainfo.xml installed"
validate "$metainfo"

# Field values through python's XML reader (Debian's python, as the other
# scripts use).
read_xml() {
    /usr/bin/python3 -c '
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for e in root.iterfind(sys.argv[2]):
    print(e.get(sys.argv[3]) if len(sys.argv) > 3 else e.text)' "$metainfo" "$@"
}
[ "$(read_xml id)" = moravel ] || fail "id is '$(read_xml id)'"
launchable="$(read_xml "launchable[@type='desktop-id']")"
[ "$launchable" = moravel.desktop ] || fail "launchable is '$launchable'"
entry="$work/prefix/share/applications/$launchable"
[ -f "$entry" ] || fail "the launchable $launchable is not installed"

sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort >"$work/entry-types"
read_xml provides/mediatype | sort >"$work/provided-types"
[ -s "$work/entry-types" ] || fail "the menu entry names no formats"
diff -u "$work/entry-types" "$work/provided-types" >"$work/types.diff" ||
    fail "the metainfo's media types differ from the menu entry's: $(cat "$work/types.diff")"

newest="$(read_xml releases/release version | head -n 1)"
[ "$newest" = "$version" ] || fail "the newest release is '$newest', the project's version $version"

cmake -DMETAINFO_TEMPLATE="$source_dir/packaging/moravel.metainfo.xml.in" -DMETAINFO_OUTPUT="$work/with-screenshots.xml" \
    -DSCREENSHOT_URL=https://example.org/moravel/docs -P "$source_dir/packaging/metainfo.cmake" ||
    fail "metainfo with screenshots was not made"
metainfo="$work/with-screenshots.xml"
validate "$metainfo"
[ "$(read_xml screenshots/screenshot/image | head -n 1)" = https://example.org/moravel/docs/main-window.png ] ||
    fail "screenshots: $(read_xml screenshots/screenshot/image)"
# Each listed screenshot is one of the README's.
for image in $(read_xml screenshots/screenshot/image); do
    [ -f "$source_dir/docs/${image##*/}" ] || fail "no docs/${image##*/} for the screenshot $image"
done
echo PASS
