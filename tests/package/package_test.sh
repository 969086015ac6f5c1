#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it with dpkg-deb -x
# into a temporary folder and runs the unpacked programs from there, as they
# are installed.
#
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION GOLDEN_TEST
set -euo pipefail
cpack=$1 build=$2 source=$3 version=$4 golden_test=$5

fail() {
  echo "package_test: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps file desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages dpkg-dev, file, desktop-file-utils)"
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
[ "$(basename "$deb")" = "titel-intro_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = titel-intro ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
# The dependencies come from dpkg-shlibdeps: the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"

# What is installed where, and nothing else.
expected=(
  usr/bin/titel-convert
  usr/bin/titel-intro
  usr/bin/titel-intro-record
  usr/share/applications/titel-intro.desktop
  usr/share/bash-completion/completions/titel-convert
  usr/share/bash-completion/completions/titel-intro
  usr/share/bash-completion/completions/titel-intro-record
  usr/share/icons/hicolor/256x256/apps/titel-intro.png
  usr/share/man/man1/titel-convert.1.gz
  usr/share/man/man1/titel-intro-record.1.gz
  usr/share/man/man6/titel-intro.6.gz
  usr/share/titel-intro/Titel.dat
)
got=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the package holds other files than expected:
$(diff <(echo "$want") <(echo "$got") || true)"
for program in titel-intro titel-intro-record titel-convert; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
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
grep -qx 'Exec=/usr/bin/titel-intro --dir /usr/share/titel-intro' "$desktop" ||
  fail "the desktop entry does not play /usr/bin/titel-intro from /usr/share/titel-intro: $(grep ^Exec= "$desktop")"
grep -qx 'Icon=titel-intro' "$desktop" || fail "the desktop entry does not name the icon"

# The unpacked programs run.
for program in titel-intro titel-intro-record titel-convert; do
  out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\""
done
# The converter shows the installed picture and makes the same file of it again.
"$root/usr/bin/titel-convert" "$root/usr/share/titel-intro/Titel.dat" "$work/title.png" ||
  fail "titel-convert cannot show the installed Titel.dat"
"$root/usr/bin/titel-convert" "$work/title.png" "$work/Titel.dat" ||
  fail "titel-convert cannot convert its own picture back"
cmp "$work/Titel.dat" "$source/assets/Titel.dat" ||
  fail "the installed converter does not give the default Titel.dat back from its picture"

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
