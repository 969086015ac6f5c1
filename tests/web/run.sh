#!/usr/bin/env bash
# The web test stage: run.sh [WEB_BUILD_DIR [NATIVE_BUILD_DIR]]
# (defaults: $ROOT/build-web, a copy of whose page/ is served, and $ROOT/build/release, both
# already built).
# Makes the reference scenes and the offline sound with the native recorder, installs the
# test's one npm dependency when node_modules is missing or older than the lock file, and runs
# the server, sound and browser tests in headless Chromium, with the test of the page's default
# picture (which builds the page again) beside them. Exits with the tests' status.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/common.sh"
HERE="$ROOT/tests/web"
WEB_DIR=$(realpath "${1:-$ROOT/build-web}")
NATIVE_DIR=$(realpath "${2:-$ROOT/build/release}")
RECORDER="$NATIVE_DIR/apps/intro-record/intro-record"
CONVERT="$NATIVE_DIR/tools/titel-convert/titel-convert"

# The page is built into page/ of the web build, and that folder holds nothing else.
PAGE_DIR="$WEB_DIR/page"
for f in index.html intro.js intro.wasm; do
  [ -f "$PAGE_DIR/$f" ] || { echo "web build incomplete: no $PAGE_DIR/$f" >&2; exit 1; }
done
if [ "$(ls -A "$PAGE_DIR" | sort | tr '\n' ' ')" != "index.html intro.js intro.wasm " ]; then
  echo "$PAGE_DIR holds more than the page's three files: $(ls -A "$PAGE_DIR")" >&2
  exit 1
fi
for tool in "$RECORDER" "$CONVERT"; do
  [ -x "$tool" ] || { echo "no $tool (build the native tree first)" >&2; exit 1; }
done
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm
[ -n "${CHROMIUM:-}" ] || command -v chromium >/dev/null || ensure_packages chromium

SCENES_DIR=$(mktemp -d "${TMPDIR:-/tmp}/intro-web-scenes.XXXXXX")
trap 'rm -rf "$SCENES_DIR"' EXIT
SOUND_WAV="$SCENES_DIR/run.wav"
(cd "$ROOT/assets" && "$RECORDER" --scenes "$SCENES_DIR" --wav "$SOUND_WAV" --quiet)
# The same run voiced as the PC loudspeaker at volume 50, for the page's sound controls.
SPEAKER_WAV="$SCENES_DIR/speaker-50.wav"
(cd "$ROOT/assets" && "$RECORDER" --speaker --volume 50 --wav "$SPEAKER_WAV" --quiet)
# A title picture of one's own: the banner scene made into a Titel.dat, and that file as the
# intro shows it.
OWN_TITEL="$SCENES_DIR/own/Titel.dat"
mkdir -p "$SCENES_DIR/own"
"$CONVERT" "$SCENES_DIR/06-type_banner.png" "$OWN_TITEL" >/dev/null
"$CONVERT" "$OWN_TITEL" "$SCENES_DIR/own/shown.png" >/dev/null
# A picture as large as the converter takes, 16-bit and interlaced, and what
# titel-convert --fit says of it.
BIG_PNG="$SCENES_DIR/big16.png"
python3 "$HERE/big_png.py" "$BIG_PNG"
BIG_NOTES=$("$CONVERT" --fit "$BIG_PNG" "$SCENES_DIR/big16.dat" 2>&1 |
  sed "s|^[^:]*: $BIG_PNG: ||" | paste -sd';' | sed 's/;/; /g')

if [ ! -f "$HERE/node_modules/.package-lock.json" ] ||
  [ "$HERE/package-lock.json" -nt "$HERE/node_modules/.package-lock.json" ]; then
  (cd "$HERE" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi

# The tests serve a copy of the page, so that the default picture's test may build the page
# again (with another default picture, then its own) beside them.
SERVED="$SCENES_DIR/page"
mkdir "$SERVED"
cp "$PAGE_DIR/index.html" "$PAGE_DIR/intro.js" "$PAGE_DIR/intro.wasm" "$SERVED/"
DEFAULT_LOG="$SCENES_DIR/default_picture.log"
bash "$HERE/default_picture.sh" "$WEB_DIR" "$NATIVE_DIR" >"$DEFAULT_LOG" 2>&1 &
default_pid=$!

cd "$HERE"
status=0
# The files' tests run side by side: the pictures and the page's logic on the test's clock
# (browser_test, controls_test), the runs where real time is the point together in
# realtime_test.
WEB_DIR="$SERVED" SCENES_DIR="$SCENES_DIR" SOUND_WAV="$SOUND_WAV" SPEAKER_WAV="$SPEAKER_WAV" \
  OWN_TITEL="$OWN_TITEL" BIG_PNG="$BIG_PNG" BIG_NOTES="$BIG_NOTES" TITEL_CONVERT="$CONVERT" SHOTS_DIR="${SHOTS_DIR:-$NATIVE_DIR/shots}" \
  node --test server_test.mjs sound_test.mjs audio_clock_test.mjs browser_test.mjs controls_test.mjs \
  timing_test.mjs realtime_test.mjs || status=$?
# The CRT look's test after the others: a WebGL drawn in software takes the processor the
# real-time tests' sound needs.
WEB_DIR="$SERVED" SHOTS_DIR="${SHOTS_DIR:-$NATIVE_DIR/shots}" node --test look_test.mjs || status=$?
wait "$default_pid" || status=$?
cat "$DEFAULT_LOG"
exit "$status"
