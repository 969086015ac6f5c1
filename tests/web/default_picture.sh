#!/usr/bin/env bash
# The page's default title picture is the build's choice:
#   default_picture.sh WEB_BUILD_DIR NATIVE_BUILD_DIR
# The page built in WEB_BUILD_DIR holds the Titel.dat it was configured with
# (INTRO_WEB_TITEL); built again with scripts/build-web --titel PICTURE it
# holds what titel-convert --fit makes of that picture, and after that the
# build is given its own file back.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WEB_DIR=$(realpath "$1")
CONVERT=$(realpath "$2")/tools/titel-convert/titel-convert
status=0
fail() {
  echo "default_picture: $*" >&2
  status=1
}
# holds WASM FILE: whether FILE's bytes appear in WASM as they stand.
holds() {
  python3 - "$1" "$2" <<'PY'
import sys
sys.exit(0 if open(sys.argv[2], 'rb').read() in open(sys.argv[1], 'rb').read() else 1)
PY
}
own=$(sed -n 's/^INTRO_WEB_TITEL:FILEPATH=//p' "$WEB_DIR/CMakeCache.txt")
[ -f "$own" ] || { echo "default_picture: $WEB_DIR is not configured with INTRO_WEB_TITEL" >&2; exit 1; }
holds "$WEB_DIR/page/intro.wasm" "$own" || fail "the page does not hold its Titel.dat $own"

work=$(mktemp -d "${TMPDIR:-/tmp}/default-picture.XXXXXX")
kept=$work/kept.dat
cp "$own" "$kept"
restore() {
  # (A picture given to build-web earlier was converted into the build
  # folder, where the one below went too.)
  cmp -s "$kept" "$own" || cp "$kept" "$own"
  "$ROOT/scripts/build-web" "$WEB_DIR" --titel "$own" >/dev/null 2>"$work/build.log" ||
    { cat "$work/build.log" >&2; echo "default_picture: the page could not be built again" >&2; }
  rm -rf "$work"
}
trap restore EXIT
printf 'P3 4 2 255\n170 0 0 0 170 0 0 0 170 255 255 85\n85 85 85 255 85 85 0 0 0 255 255 255\n' \
  >"$work/picture.ppm"
python3 - "$work/picture.ppm" "$work/picture.bmp" <<'PY'
import sys
v = open(sys.argv[1]).read().split()[4:]
px = [tuple(int(x) for x in v[i:i + 3]) for i in range(0, len(v), 3)]
rows = b''
for y in (1, 0):  # bottom-up
    rows += b''.join(bytes((b, g, r)) for r, g, b in px[y * 4:y * 4 + 4])
head = b'BM' + (54 + len(rows)).to_bytes(4, 'little') + bytes(4) + (54).to_bytes(4, 'little')
info = (40).to_bytes(4, 'little') + (4).to_bytes(4, 'little') + (2).to_bytes(4, 'little') + \
    (1).to_bytes(2, 'little') + (24).to_bytes(2, 'little') + bytes(24)
open(sys.argv[2], 'wb').write(head + info + rows)
PY
"$CONVERT" --fit --dither ordered "$work/picture.bmp" "$work/want.dat" 2>/dev/null
if ! "$ROOT/scripts/build-web" "$WEB_DIR" --titel "$work/picture.bmp" --dither ordered \
  >/dev/null 2>"$work/build.log"; then
  cat "$work/build.log" >&2
  echo "default_picture: scripts/build-web --titel picture.bmp failed" >&2
  exit 1
fi
holds "$WEB_DIR/page/intro.wasm" "$work/want.dat" ||
  fail "built with --titel picture.bmp, the page does not hold titel-convert's Titel.dat of it"
holds "$WEB_DIR/page/intro.wasm" "$kept" && ! cmp -s "$kept" "$work/want.dat" &&
  fail "built with --titel picture.bmp, the page still holds its earlier Titel.dat"
exit $status
