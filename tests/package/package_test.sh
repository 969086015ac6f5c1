#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian (no
# error, no warning, also pedantic), unpacks it with dpkg-deb -x into a
# temporary folder and runs the unpacked programs from there, as they are
# installed.
#
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION GOLDEN_TEST
#
# VERSION is the programs' version; the package's is VERSION-REVISION.
set -euo pipefail
cpack=$1 build=$2 source=$3 version=$4 golden_test=$5

fail() {
  echo "package_test: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps file desktop-file-validate lintian; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (Debian packages dpkg-dev, file, desktop-file-utils, lintian)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The package.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/*.deb)
{ [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
# The package's version is the programs' and its own revision, as the top
# entry of its changelog says.
package_version=$(sed -nE '1s/^titel-intro \(([^)]*)\).*/\1/p' "$source/dist/changelog")
[[ $package_version == "$version"-* ]] ||
  fail "dist/changelog's top entry is version \"$package_version\", not $version-REVISION"
[ "$(basename "$deb")" = "titel-intro_${package_version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = titel-intro ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$package_version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Suggests)" = bash-completion ] ||
  fail "the package does not suggest bash-completion (its completion does nothing without)"

# lintian, pedantic: no error and no warning, nor anything of lower rank
# that is not overridden (with the reason, in dist/lintian-overrides).
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning "$deb" \
  >"$work/lintian.log" 2>&1 || lintian_status=$?
if [ $lintian_status -ne 0 ] ||
  grep -vE '^[ON]: |^running with root privileges is not recommended!$' "$work/lintian.log" | grep -q .; then
  cat "$work/lintian.log" >&2
  fail "lintian finds fault with the package (status $lintian_status)"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"

# What is installed where, and nothing else.
expected=(
  usr/bin/titel-convert
  usr/bin/titel-intro-record
  usr/games/titel-intro
  usr/share/applications/titel-intro.desktop
  usr/share/bash-completion/completions/titel-convert
  usr/share/bash-completion/completions/titel-intro
  usr/share/bash-completion/completions/titel-intro-record
  usr/share/doc/titel-intro/changelog.Debian.gz
  usr/share/doc/titel-intro/copyright
  usr/share/icons/hicolor/256x256/apps/titel-intro.png
  usr/share/lintian/overrides/titel-intro
  usr/share/man/man1/titel-convert.1.gz
  usr/share/man/man1/titel-intro-record.1.gz
  usr/share/man/man6/titel-intro.6.gz
  usr/share/titel-intro/Titel.dat
)
got=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the package holds other files than expected:
$(diff <(echo "$want") <(echo "$got") || true)"
# The player is a game; the recorder and the converter are tools.
declare -A installed=([titel-intro]=usr/games/titel-intro
  [titel-intro-record]=usr/bin/titel-intro-record [titel-convert]=usr/bin/titel-convert)
for program in "${!installed[@]}"; do
  [ -x "$root/${installed[$program]}" ] || fail "${installed[$program]} is not executable"
done
cmp <(gzip -dc "$root/usr/share/doc/titel-intro/changelog.Debian.gz") "$source/dist/changelog" ||
  fail "changelog.Debian.gz is not dist/changelog"
cmp "$root/usr/share/doc/titel-intro/copyright" "$source/dist/copyright" ||
  fail "the installed copyright is not dist/copyright"
cmp "$root/usr/share/titel-intro/Titel.dat" "$source/assets/Titel.dat" ||
  fail "the installed Titel.dat is not the default one"
cmp "$root/usr/share/icons/hicolor/256x256/apps/titel-intro.png" "$source/assets/titel-intro.png" ||
  fail "the installed icon is not assets/titel-intro.png"

# Each manual page is the program's, in its section.
for page in titel-intro.6 titel-intro-record.1 titel-convert.1; do
  name=${page%.*} section=${page##*.}
  gzip -dc "$root/usr/share/man/man$section/$page.gz" | grep -q "^\.TH \"$name\" \"$section\"" ||
    fail "man$section/$page.gz is not the page of $name in section $section"
done

# Bash finds each program's completion under the program's name.
for program in titel-intro titel-intro-record titel-convert; do
  bash -c 'source "$1" && complete -p "$2"' _ "$root/usr/share/bash-completion/completions/$program" \
    "$program" >/dev/null || fail "completions/$program does not complete $program"
done

# The desktop entry is valid and plays the installed player from the folder
# of the installed picture.
desktop=$root/usr/share/applications/titel-intro.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=/usr/games/titel-intro --dir /usr/share/titel-intro' "$desktop" ||
  fail "the desktop entry does not play /usr/games/titel-intro from /usr/share/titel-intro: $(grep ^Exec= "$desktop")"
grep -qx 'Icon=titel-intro' "$desktop" || fail "the desktop entry does not name the icon"

# The unpacked programs run.
for program in "${!installed[@]}"; do
  out=$("$root/${installed[$program]}" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\""
done
# The converter shows the installed picture and makes the same file of it again.
"$root/usr/bin/titel-convert" "$root/usr/share/titel-intro/Titel.dat" "$work/title.png" ||
  fail "titel-convert cannot show the installed Titel.dat"
"$root/usr/bin/titel-convert" "$work/title.png" "$work/Titel.dat" ||
  fail "titel-convert cannot convert its own picture back"
cmp "$work/Titel.dat" "$source/assets/Titel.dat" ||
  fail "the installed converter does not give the default Titel.dat back from its picture"

# The unpacked player, started in a folder without Titel.dat, plays the
# installed picture and says so in one line; given --dir of a folder without
# one, or in a folder whose Titel.dat is broken, it reports the intro's
# failure.  (A window of SDL's dummy driver: the whole run, without a
# display.)
mkdir "$work/empty" "$work/broken" "$work/none"
printf '1\r\n2\r\n' >"$work/broken/Titel.dat"
play() {
  (cd "$work/$1" && shift && DISPLAY=:0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 120 "$root/usr/games/titel-intro" --window "$@")
}
play empty >"$work/empty.out" 2>"$work/empty.err" &
empty_pid=$!
play none --dir "$work/none" >"$work/none.out" 2>"$work/none.err" &
none_pid=$!
play broken >"$work/broken.out" 2>"$work/broken.err" &
broken_pid=$!
status=0
wait $empty_pid || status=$?
[ $status -eq 0 ] || fail "the player in a folder without Titel.dat ends with status $status:
$(cat "$work/empty.out" "$work/empty.err")"
[ ! -s "$work/empty.out" ] || fail "the player in a folder without Titel.dat writes $(cat "$work/empty.out")"
[ "$(grep -c 'default picture' "$work/empty.err")" = 1 ] &&
  grep -q "plays ($root/usr/share/titel-intro/Titel.dat).*titel-convert" "$work/empty.err" ||
  fail "the player does not say in one line that it plays the installed picture, and how to play one's own:
$(cat "$work/empty.err")"
status=0
wait $none_pid || status=$?
[ $status -eq 1 ] && [ "$(cat "$work/none.out")" = $'\nError 53 at pgm-ctr: 5036' ] ||
  fail "the player with --dir of a folder without Titel.dat ends with status $status and \"$(cat "$work/none.out")\""
! grep -q 'default picture' "$work/none.err" || fail "with --dir the player plays the default picture"
status=0
wait $broken_pid || status=$?
[ $status -eq 1 ] && [ "$(cat "$work/broken.out")" = $'\nError 62 at pgm-ctr: 5038' ] ||
  fail "the player with a broken Titel.dat ends with status $status and \"$(cat "$work/broken.out")\""

# The unpacked recorder's run of the installed picture against the golden
# outputs, compared by the golden tests themselves.
if ! GOLDEN_RECORDER="$root/usr/bin/titel-intro-record" \
  GOLDEN_TITEL="$root/usr/share/titel-intro/Titel.dat" GOLDEN_RUN_DIR="$work/golden-run" \
  "$golden_test" >"$work/golden.log" 2>&1; then
  cat "$work/golden.log" >&2
  fail "the unpacked recorder's outputs differ from tests/golden"
fi
[ -d "$work/golden-run/scenes" ] || fail "the golden tests did not record with the unpacked recorder"
grep -E '^\[  PASSED  \]' "$work/golden.log"
echo "package_test: $(basename "$deb") ($(stat -c %s "$deb") bytes) installs and runs"
