#!/usr/bin/env bash
# The window test stage: run.sh [NATIVE_BUILD_DIR] (default $ROOT/build/release, built).
# Plays the intro in its window on a real X server (Xvfb) under a window manager (openbox),
# presses keys with xdotool and looks at screenshots: the window class and icon, F12, M, Space
# and Pause, Esc, --hold, --scale in fullscreen (the row heights that come out), and the
# light phases of a run with and without --reduce-flashing (filmed with ffmpeg).  Each case
# runs on an X server of its own, all at once.  The screenshots stay in SHOTS_DIR
# (default NATIVE_BUILD_DIR/shots).  Exits with the number of failed cases.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build/release}")
INTRO=$BUILD/apps/intro/intro
CONVERT=$BUILD/tools/titel-convert/titel-convert
SHOTS=${SHOTS_DIR:-$BUILD/shots}
for tool in "$INTRO" "$CONVERT"; do
  [ -x "$tool" ] || { echo "no $tool (build the native tree first)" >&2; exit 1; }
done
for program in Xvfb openbox xdotool xprop import convert ffmpeg; do
  command -v "$program" >/dev/null || { echo "window test: needs $program" >&2; exit 1; }
done
mkdir -p "$SHOTS"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/intro-window.XXXXXX")
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
export SDL_AUDIODRIVER=dummy  # the same pace, no device needed
export XDG_CONFIG_HOME=$WORK/config  # no settings of the machine's user

# ---- one X server and window manager per case ----
# with_display NAME WIDTHxHEIGHT FUNCTION [nowm]: runs FUNCTION in $WORK/NAME on a display
# of its own (with no window manager when asked); its output goes to $WORK/NAME.log, and a
# failed check (fail) makes it return 1.
with_display() {
  local name=$1 size=$2 fn=$3 wm_wanted=${4:-} dir=$WORK/$1
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp 9>display 2>xvfb.log &
    local xvfb=$!
    for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
    export DISPLAY=:$(cat display)
    local wm=""
    if [ "$wm_wanted" != nowm ]; then
      # A window mapped while openbox is still starting may never be, and SDL
      # waits for that: openbox says when it is ready.
      openbox --sm-disable --startup "touch $dir/wm-ready" >/dev/null 2>&1 &
      wm=$!
      for _ in $(seq 300); do
        [ -e wm-ready ] && break
        sleep 0.1
      done
    fi
    FAILED=0
    "$fn"
    local result=$FAILED
    stop_intro
    kill $wm "$xvfb" 2>/dev/null
    wait $wm "$xvfb" 2>/dev/null
    exit "$result"
  ) >"$WORK/$name.log" 2>&1
}

fail() {
  echo "FAIL: $*"
  FAILED=1
}
pass() { echo "ok: $*"; }
check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# start_intro ARGS...: starts the intro in ./start (its own folder, no Titel.dat) and waits
# for its window; sets PID and WID.  With FILE_LIMIT_KB set, the intro may write no file
# beyond that many kB (as on a full disk).
start_intro() {
  mkdir -p start
  (
    cd start || exit 1
    [ -z "${FILE_LIMIT_KB:-}" ] || ulimit -f "$FILE_LIMIT_KB" || exit 1
    exec "$INTRO" --window "$@" >../out 2>../err
  ) &
  PID=$!
  STARTED=$(date +%s.%N)
  WID=""
  for _ in $(seq 100); do
    WID=$(xdotool search --classname titel-intro 2>/dev/null | head -1)
    [ -n "$WID" ] && break
    sleep 0.1
  done
  [ -n "$WID" ] || { fail "the window opened ($(cat err))"; return 1; }
  for _ in $(seq 100); do
    xwininfo -id "$WID" 2>/dev/null | grep -q IsViewable && break
    sleep 0.1
  done
  xwininfo -id "$WID" | grep -q IsViewable || { fail "the window was shown"; return 1; }
  xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowfocus --sync "$WID"
}
stop_intro() {
  [ -n "${PID:-}" ] || return 0
  kill "$PID" 2>/dev/null
  for _ in $(seq 20); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$PID" 2>/dev/null
  wait "$PID" 2>/dev/null
  PID=""
}
# seconds since the intro started
elapsed() { awk -v now="$(date +%s.%N)" -v t="$STARTED" 'BEGIN { printf "%.3f", now - t }'; }
# wait_until SECONDS: sleeps until the intro has been running that long
wait_until() {
  sleep "$(awk -v want="$1" -v e="$(elapsed)" 'BEGIN { s = want - e; printf "%.3f", s < 0 ? 0 : s }')"
}
# ended_within SECONDS: the intro ended within that time; sets STATUS
ended_within() {
  local limit=$(($1 * 10))
  for _ in $(seq "$limit"); do
    if ! kill -0 "$PID" 2>/dev/null; then
      wait "$PID"
      STATUS=$?
      PID=""
      return 0
    fi
    sleep 0.1
  done
  return 1
}
key() { xdotool key "$@"; }
# fullscreen: presses F11 until the window covers the 1920x1080 screen (a key sent before the
# window has the focus is lost)
fullscreen() {
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$WID" 2>/dev/null
    key F11
    for _ in $(seq 20); do
      xwininfo -id "$WID" | grep -q 'geometry 1920x1080+0+0' && return 0
      sleep 0.1
    done
  done
  fail "F11 made the window fullscreen"
  return 1
}
shot() { import -window root "$SHOTS/window-$1.png"; }
same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
other_picture() { ! same_picture "$1" "$2"; }
# client_origin: the window's inside, "X Y" on the screen
client_origin() { xwininfo -id "$WID" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'; }
# colour_at FILE X Y: the pixel's colour as rrggbb
colour_at() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6 | tr 'A-F' 'a-f'; }

# ---- the cases ----

basics() {
  start_intro --dir "$ROOT/assets" || return
  check "window class titel-intro" grep -q '"titel-intro", "titel-intro"' <(xprop -id "$WID" WM_CLASS)
  check "a 256x256 icon" grep -q "= 256, 256," <(xprop -id "$WID" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | head -c 40)
  # Screenshots go to the folder the intro was started from, named in full.
  key F12
  sleep 0.5
  check "F12 saved in the start folder" test -s start/titel-shot-001.png
  check "F12 named the whole path" grep -q "saved $PWD/start/titel-shot-001.png" err
  check "no screenshot among the title pictures" test ! -e "$ROOT/assets/titel-shot-001.png"
  # M mutes and unmutes: the title bar says so; the sound goes on being made, silently.
  key m
  sleep 0.3
  check "M: the title says muted" grep -q '"Titel intro (muted: M)"' <(xprop -id "$WID" WM_NAME)
  key M
  sleep 0.3
  check "M again: the title is plain" grep -q '"Titel intro"' <(xprop -id "$WID" WM_NAME)

  # Space pauses: the picture stands still; Pause resumes.
  wait_until 3
  key space
  sleep 0.3
  shot paused-1
  sleep 1.5
  shot paused-2
  check "Space: the picture stood still for 1.5 s" same_picture "$SHOTS/window-paused-1.png" \
    "$SHOTS/window-paused-2.png"
  key Pause
  sleep 0.5
  shot resumed
  check "Pause: the picture moves on" other_picture "$SHOTS/window-paused-2.png" \
    "$SHOTS/window-resumed.png"
  # Esc quits at once, with the status of a closed window.
  key Escape
  if ended_within 2; then
    check "Esc: exit status 0" test "$STATUS" -eq 0
    check "Esc: ended before the title" awk -v e="$(elapsed)" 'BEGIN { exit !(e < 12) }'
  else
    fail "Esc ended the intro within 2 s"
  fi
}

hold() {
  start_intro --hold --dir "$ROOT/assets" || return
  wait_until 18
  check "--hold: still open after the end" kill -0 "$PID"
  shot hold
  # The yellow top of the setting sun of the default picture (screen pixel 160, 75) in the
  # 1280x960 window.
  local x y
  read -r x y < <(client_origin)
  x=$((x + 160 * 4 + 2)) y=$((y + 75 * 24 / 5 + 2))
  check "--hold: the title picture stays" test "$(colour_at "$SHOTS/window-hold.png" "$x" "$y")" = ffff55
  # M is the player's own key: it ends no hold.
  key m
  sleep 0.5
  check "--hold: M leaves it open" kill -0 "$PID"
  key x
  if ended_within 2; then
    check "--hold: a key ends it, status 0" test "$STATUS" -eq 0
  else
    fail "--hold: a key ended it"
  fi
}

# A title picture of 200 rows alternately black and white.
make_stripes() {
  convert -size 320x1 xc:black -size 320x1 xc:white -append -write mpr:pair +delete \
    -size 320x200 tile:mpr:pair stripes.png
  mkdir -p stripes
  "$CONVERT" stripes.png stripes/Titel.dat >/dev/null
}

# bands FILE X: the white of each band of non-black rows down column X, one a line, after
# the first and last non-black row ("top bottom").
bands() {
  convert "$1" -crop "1x1080+$2+0" -colorspace gray -depth 8 txt:- |
    awk -F'[(),: ]+' 'NR > 1 { v = $4 / 255; if (v > 0) { if (!on) n++; w[n] += v; if (!top) top = $2 + 1; bottom = $2 }
                        on = v > 0 }
                      END { print top - 1, bottom; for (i = 1; i <= n; i++) printf "%.3f\n", w[i] }'
}

scale_case() {  # scale_case MODE LEFT TOP WIDTH HEIGHT MIN MAX [NAME]
  local mode=$1 left=$2 top=$3 width=$4 height=$5 min=$6 max=$7 name=${8:-scale-${1:-default}}
  make_stripes
  start_intro --hold --dir "$PWD/stripes" ${mode:+--scale "$mode"} || return
  fullscreen || return
  wait_until 17
  shot "$name"
  local file=$SHOTS/window-$name.png
  bands "$file" 960 >bands.txt
  read -r first last <bands.txt
  # Row 0 is black like the bars; row 1 is the first white one.
  check "--scale ${mode:-default}: rows $top to $((top + height - 1))" \
    awk -v f="$first" -v l="$last" -v t="$top" -v h="$height" \
      'BEGIN { exit !(l == t + h - 1 && f >= t + int(h / 200) - 1 && f <= t + int(h / 200) + 1) }'
  local row=$((top + height - 3)) # within the last (white) row
  local span
  span=$(convert "$file" -crop "1920x1+0+$row" -colorspace gray -depth 8 txt:- |
    awk -F'[(),: ]+' 'NR > 1 && $4 > 0 { if (first == "") first = $1; last = $1 } END { print first, last }')
  check "--scale ${mode:-default}: columns $left to $((left + width - 1))" \
    test "$span" = "$left $((left + width - 1))"
  local heights
  heights=$(tail -n +2 bands.txt | sort -n | sed -n '1p;$p' | tr '\n' ' ')
  echo "--scale ${mode:-default}: the white rows come out between $heights screen rows tall"
  check "--scale ${mode:-default}: every row between $min and $max screen rows" \
    awk -v min="$min" -v max="$max" 'NR > 1 && ($1 < min || $1 > max) { bad = 1 } END { exit bad }' bands.txt
  check "--scale ${mode:-default}: 100 white rows" test "$(($(wc -l <bands.txt) - 1))" -eq 100
}
scale_default() { scale_case "" 240 0 1440 1080 5.3 5.5; }
scale_integer() { scale_case integer 320 60 1280 960 4 5; }
scale_nearest() { scale_case nearest 240 0 1440 1080 5 6; }
# Without a window manager F11 covers the display all the same.
fullscreen_without_wm() { scale_case "" 240 0 1440 1080 5.3 5.5 fullscreen-without-wm; }

# A title picture all white: every line of the CRT look at its widest.
make_white() {
  convert -size 320x200 xc:white white.png
  mkdir -p white
  "$CONVERT" white.png white/Titel.dat >/dev/null
}

# scanlines FILE X HEIGHT: the bright bands down column X of FILE (the green of a pixel above
# 3/4 of the column's brightest, in linear light), and the darkest gap between two of them as
# a share of that brightest: "BANDS GAP".
scanlines() {
  convert "$1" -crop "1x$3+$2+0" +repage -depth 8 txt:- |
    awk -F'[(),: ]+' 'function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
                      NR > 1 { v[n++] = lin($4); if (v[n - 1] > top) top = v[n - 1] }
                      END { gap = 1; low = 1
                            for (i = 0; i < n; i++) {
                              on = v[i] > 0.75 * top
                              if (on && !was) { bands++; if (bands > 1 && low < gap) gap = low; low = 1 }
                              if (!on && v[i] / top < low) low = v[i] / top
                              was = on }
                            printf "%d %.3f\n", bands, gap }'
}

# grille FILE X Y: along 30 pixels of row Y from X, the brightest channel of each pixel (r, g or
# b), as a word, and the least share of the brightest that another channel reached
grille() {
  convert "$1" -crop "30x1+$2+$3" +repage -depth 8 txt:- |
    awk -F'[(),: ]+' 'function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
                      NR > 1 { r = lin($3); g = lin($4); b = lin($5)
                               if (r >= g && r >= b) { w = w "r"; hi = r; lo = g > b ? g : b }
                               else if (g >= b) { w = w "g"; hi = g; lo = r > b ? r : b }
                               else { w = w "b"; hi = b; lo = r > g ? r : g }
                               if (hi > 0 && lo / hi > most) most = lo / hi }
                      END { printf "%s %.3f\n", w, most }'
}

# judge_crt FILE LEFT TOP: FILE shows the CRT look's 1440 x 1080 picture at LEFT, TOP: 200
# scanlines with dark gaps down a green stripe, and the grille's stripes across a line.
judge_crt() {
  local file=$1 left=$2 top=$3 name=$4 best="" x bands gap
  # The green stripe of the grille near the middle: the column whose bands are clearest.
  for x in $((left + 720)) $((left + 721)) $((left + 722)); do
    read -r bands gap < <(scanlines "$file" "$x" $((top + 1080)))
    echo "$name: column $x: $bands bands, darkest gap $gap of the brightest"
    [ "$bands" = 200 ] && awk -v g="$gap" 'BEGIN { exit !(g < 0.75) }' && best=$x
  done
  check "$name: 200 scanlines with dark gaps between them" test -n "$best"
  # The middle of line 100 (rows 540 to 545 of the picture).
  local stripes most
  read -r stripes most < <(grille "$file" $((left + 600)) $((top + 543)))
  echo "$name: across line 100 the brightest channels are $stripes (others at most $most)"
  check "$name: the grille's stripes repeat red, green, blue" \
    awk -v w="$stripes" -v m="$most" 'BEGIN { p = substr(w, 1, 3)
      exit !(p ~ /^(rgb|gbr|brg)$/ && w == p p p p p p p p p p && m < 0.7) }'
}

# Signals end the window's run with the status of a process the signal ended
# (128 + its number), never 0, the status of a finished run or a closed window.
signals() {
  local sig want
  for sig in TERM:143 INT:130 HUP:129 QUIT:131; do
    want=${sig#*:} sig=${sig%:*}
    start_intro --dir "$ROOT/assets" || return
    sleep 1
    kill -s "$sig" "$PID"
    if ended_within 3; then
      check "SIG$sig: exit status $want" test "$STATUS" -eq "$want"
    else
      fail "SIG$sig ended the intro within 3 s"
      stop_intro
    fi
  done
}

# F12 names the file it saved: a folder whose name holds an escape sequence
# is shown with the escape written out, never sent to the terminal.
odd_name() {
  local dir=$'odd\e]0;pwned\a\e[31m'
  mkdir -p "$dir"
  ln -s "$dir" start
  start_intro --dir "$ROOT/assets" || return
  key F12
  sleep 0.5
  check "F12 saved in the oddly named folder" test -s "$dir/titel-shot-001.png"
  check "F12 named the path with its escapes written out" \
    grep -qF 'odd\e]0;pwned\x07\e[31m/titel-shot-001.png' err
  check "F12 sent no control character" bash -c "! LC_ALL=C grep -q \$'[\\x01-\\x08\\x0b-\\x1f\\x7f]' err"
  stop_intro
}

# F12 on a full disk (here a file size limit below the title picture's): no part of the
# picture and no temporary file stays, the older picture is kept, the message names the
# folder and no file, and the player plays on.
f12_fails() {
  mkdir -p start
  echo mine >start/titel-shot-001.png
  FILE_LIMIT_KB=1 start_intro --hold --dir "$ROOT/assets" || return
  wait_until 16
  key F12
  sleep 0.5
  check "a failed F12 says so, naming the folder and why" \
    grep -q "screenshot not saved: $PWD/start: File too large" err
  check "... and no file" bash -c "! grep 'not saved' err | grep -q 'titel-shot'"
  check "a failed F12 leaves nothing behind" test "$(ls -A start)" = titel-shot-001.png
  check "... and keeps the older picture" test "$(cat start/titel-shot-001.png)" = mine
  check "the player plays on after a failed F12" kill -0 "$PID"
}

crt_look() {
  make_white
  start_intro --hold --fullscreen --look crt --dir "$PWD/white" || return
  local covered=""
  for _ in $(seq 50); do
    xwininfo -id "$WID" | grep -q 'geometry 1920x1080+0+0' && { covered=yes; break; }
    sleep 0.1
  done
  check "--fullscreen: the window covers the screen from the start" test -n "$covered"
  wait_until 17
  shot crt
  judge_crt "$SHOTS/window-crt.png" 240 0 "--look crt"
  # Shift+F12: the picture as shown, 1440 x 1080; F12 still the 320 x 200 screen.
  xdotool windowfocus --sync "$WID" 2>/dev/null
  key shift+F12
  key F12
  sleep 1
  check "Shift+F12 named the picture" grep -q "saved $PWD/start/titel-view-001.png" err
  check "Shift+F12: 1440x1080" test "$(identify -format %wx%h start/titel-view-001.png 2>&1)" = 1440x1080
  check "F12: still 320x200" test "$(identify -format %wx%h start/titel-shot-001.png 2>&1)" = 320x200
  [ -s start/titel-view-001.png ] && cp start/titel-view-001.png "$SHOTS/window-crt-view.png" &&
    judge_crt start/titel-view-001.png 0 0 "Shift+F12"
}

# Remembered settings: M is kept for the next start, an option wins over the file, and a
# broken file is reported in one line and ignored (and left as it was).
settings() {
  export XDG_CONFIG_HOME=$PWD/config
  local file=$XDG_CONFIG_HOME/titel-intro/settings
  start_intro --dir "$ROOT/assets" || return
  key m
  sleep 0.5
  check "M is written to the settings file" grep -qx 'mute = yes' "$file"
  key Escape
  ended_within 2 || fail "Esc ended the first run"
  start_intro --dir "$ROOT/assets" || return
  check "after a restart the window starts muted" grep -q '"Titel intro (muted: M)"' <(xprop -id "$WID" WM_NAME)
  key Escape
  ended_within 2 || fail "Esc ended the second run"
  start_intro --mute=no --dir "$ROOT/assets" || return
  check "--mute=no wins over the file" grep -q '"Titel intro"' <(xprop -id "$WID" WM_NAME)
  key Escape
  ended_within 2 || fail "Esc ended the third run"
  printf 'mute = yes\nvolume = loud\n' >"$file"
  cp "$file" broken.copy
  start_intro --dir "$ROOT/assets" || return
  check "a broken file: the window plays, not muted" grep -q '"Titel intro"' <(xprop -id "$WID" WM_NAME)
  key m
  sleep 0.5
  key Escape
  ended_within 2 || fail "Esc ended the fourth run"
  check "a broken file is reported in one line" test "$(grep -c 'settings' err)" = 1
  check "... naming the file and the line" grep -q "settings file $file ignored: line 2: volume" err
  check "... and left as it was" cmp -s "$file" broken.copy
}

# yellow_in FILE X Y: the yellow (ffff55) pixels of the on-screen display's box, 600x48 at X, Y
yellow_in() { convert "$1" -crop "600x48+$2+$3" +repage txt:- | grep -ci 'ffff55'; }
# box FILE X Y NAME: that box cut out as NAME.png, to compare
box() { convert "$1" -crop "600x48+$2+$3" +repage "$4.png"; }

# The on-screen display: "paused", the volume and "muted" over the picture for a moment, never
# in F12's screen or Shift+F12's picture.
osd() {
  start_intro --dir "$ROOT/assets" || return
  local x y
  read -r x y < <(client_origin)
  x=$((x + 24)) y=$((y + 24)) # the 1280x960 window: 3 screen pixels a glyph pixel
  wait_until 3
  key space
  sleep 0.5
  shot osd-paused
  box "$SHOTS/window-osd-paused.png" "$x" "$y" paused
  check "Space: the display says so" test "$(yellow_in "$SHOTS/window-osd-paused.png" "$x" "$y")" -gt 50
  key F12
  key shift+F12
  key 9
  sleep 0.5
  shot osd-volume
  box "$SHOTS/window-osd-volume.png" "$x" "$y" volume
  check "9: the volume shows" other_picture paused.png volume.png
  check "9: 90 % is kept" grep -qx 'volume = 90' "$XDG_CONFIG_HOME/titel-intro/settings"
  key F12
  key shift+F12
  key m
  sleep 0.5
  shot osd-muted
  box "$SHOTS/window-osd-muted.png" "$x" "$y" muted
  check "M: the display says muted" other_picture volume.png muted.png
  sleep 2
  shot osd-later
  box "$SHOTS/window-osd-later.png" "$x" "$y" later
  check "after a moment only \"paused\" stays" same_picture paused.png later.png
  sleep 0.5
  check "F12 while paused: the same screen, whatever the display said" \
    same_picture start/titel-shot-001.png start/titel-shot-002.png
  check "Shift+F12 while paused: the same picture, whatever the display said" \
    same_picture start/titel-view-001.png start/titel-view-002.png
  check "Shift+F12: no display in the picture" test "$(yellow_in start/titel-view-001.png 24 24)" -eq 0
  key space
  sleep 2.5
  shot osd-gone
  check "playing again: the display is gone" test "$(yellow_in "$SHOTS/window-osd-gone.png" "$x" "$y")" -lt 20
}

# flashes [--reduce-flashing]: films a patch of the background at 100 frames a second and
# counts the light phases that begin within any one second.
flashes() {
  start_intro --dir "$ROOT/assets" "$@" || return
  local x y
  read -r x y < <(client_origin)
  x=$((x + 40)) y=$((y + 40))
  wait_until 9
  ffmpeg -loglevel error -f x11grab -framerate 100 -video_size 16x16 -i "$DISPLAY+$x,$y" \
    -t 4.5 -r 100 -f rawvideo -pix_fmt gray - >film.raw
  local most
  most=$(od -An -v -tu1 -w256 film.raw |
    awk '{ s = 0; for (i = 1; i <= NF; i++) s += $i; l = s / NF / 255
           if (!light && l - low >= 0.25) { starts[n++] = NR; light = 1; high = l }
           else if (light && high - l >= 0.25) { light = 0; low = l }
           if (!light && (NR == 1 || l < low)) low = l; if (light && l > high) high = l }
         END { for (a = 0; a < n; a++) { b = a; while (b < n && starts[b] < starts[a] + 100) b++
                                          if (b - a > most) most = b - a }
               print most + 0 }')
  echo "${1:-plain}: at most $most light phases in a second of the film"
  if [ "${1:-}" = --reduce-flashing ]; then
    # (The one light refresh left of each burst lasts 14 ms; a busy machine's film may miss
    # it, so it is not required here.  The recorder's test counts it exactly.)
    check "--reduce-flashing: no more than 3 light phases a second" test "$most" -le 3
  else
    check "without it the film catches the fast flashes" test "$most" -gt 3
  fi
}
flashes_plain() { flashes; }
flashes_reduced() { flashes --reduce-flashing; }

# ---- run them all at once ----
cases=(basics hold signals odd_name f12_fails scale_default scale_integer scale_nearest fullscreen_without_wm
  flashes_plain flashes_reduced crt_look settings osd)
if [ -n "${CASES:-}" ]; then  # CASES="hold basics" runs those alone
  read -ra wanted <<<"$CASES"
  for c in "${wanted[@]}"; do
    [[ " ${cases[*]} " == *" $c "* ]] || { echo "window test: no case $c (the cases: ${cases[*]})" >&2; exit 1; }
  done
  cases=("${wanted[@]}")
fi
for c in "${cases[@]}"; do
  with_display "$c" 1920x1080 "$c" "$([ "$c" = fullscreen_without_wm ] && echo nowm)" &
done
failed=0
wait
for c in "${cases[@]}"; do
  sed "s/^/$c: /" "$WORK/$c.log"
  grep -q '^FAIL' "$WORK/$c.log" && failed=$((failed + 1))
done
echo "window test: ${#cases[@]} cases, $failed failed; screenshots in $SHOTS"
exit "$failed"
