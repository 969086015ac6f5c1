# Shared by ./run and ./test: install what is missing, then configure and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # JOBS=8 ./test builds with 8 jobs

# Installs the Debian packages named in "$@" that are not installed yet (one
# dpkg-query for all of them: ./run asks every time it starts).
ensure_packages() {
  local missing=() installed p
  installed=" $(dpkg-query -W -f='${Package}:${Status} ' "$@" 2>/dev/null |
    sed -E 's/:install ok installed / /g; s/[^ ]*:[^ ]* [^ ]* [^ ]* //g' || true) "
  for p in "$@"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# What configuring the project and building its programs needs (./run builds
# the player alone); the tests and benchmarks need GoogleTest and Google
# Benchmark too, and zlib for the golden WAV (libpng-dev brings it already).
# Ninja builds the player: it finds that nothing needs building in a few
# hundredths of a second, where make takes most of one.
PLAYER_PACKAGES=(g++ cmake make ninja-build pkg-config libsdl2-dev libpng-dev libjpeg62-turbo-dev
  libgif-dev libchafa-dev)
BUILD_PACKAGES=("${PLAYER_PACKAGES[@]}" libgtest-dev libbenchmark-dev zlib1g-dev)

# build DIR [cmake options...]: configures and builds into DIR; with
# TARGETS="a b" in the environment only those targets are built.
build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  if [ -n "${TARGETS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$JOBS" --target $TARGETS
  else
    cmake --build "$dir" -j "$JOBS"
  fi
}

# build_quietly DIR TARGET WHAT [cmake options...]: configures DIR with Ninja
# (again only when the options differ from last time; a folder made by
# another generator is configured afresh) and builds TARGET.  Prints nothing
# when TARGET is up to date, and otherwise one line of progress on standard
# error ("Building WHAT: 45%"); the output of this build goes to
# DIR/build.log and is shown only when something fails.  When no file of
# the tree and no package has changed since TARGET was last built, it does
# not even ask Ninja (DIR/.built-TARGET marks that build).
build_quietly() {
  local dir=$1 target=$2 what=$3
  shift 3
  local log="$dir/build.log" options="-G Ninja $*" start=$SECONDS status=0 end
  local stamp="$dir/.built-$target"
  if [ -f "$stamp" ] && [ "$(cat "$dir/build.options" 2>/dev/null)" = "$options" ] &&
    ! [ /var/lib/dpkg/status -nt "$stamp" ] &&
    [ -z "$(find "$ROOT" \( -path "$ROOT/build*" -o -path "$ROOT/.git" -o -name node_modules \) \
      -prune -o -newer "$stamp" -print -quit)" ]; then
    return 0
  fi
  rm -f "$stamp"
  mkdir -p "$dir"
  : >"$log"
  # Made before the build starts, so that a file changed while it runs is
  # newer than the mark.
  : >"$stamp.new"
  if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/build.options" 2>/dev/null)" != "$options" ]; then
    echo "Configuring $what in ${dir#"$ROOT"/}" >&2
    # The generator of a folder cannot change: its cache goes first.
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    if ! cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >>"$log" 2>&1; then
      cat "$log" >&2
      return 1
    fi
    printf '%s\n' "$options" >"$dir/build.options"
  fi
  cmake --build "$dir" -j "$JOBS" --target "$target" 2>&1 | show_progress "$what" "$log" || status=1
  if grep -qE '^\[[0-9]+/[0-9]+\] ' "$log" && grep -E '^\[[0-9]+/[0-9]+\] ' "$log" | grep -qv 'Re-checking globbed directories'; then
    end="done in $((SECONDS - start)) s"
    [ $status -eq 0 ] || end=failed
    if [ -t 2 ]; then printf '\rBuilding %s: %s\n' "$what" "$end" >&2; else printf ' %s\n' "$end" >&2; fi
  fi
  if [ $status -ne 0 ]; then
    rm -f "$stamp.new"
    echo "The build's messages (all of it in $log):" >&2
    grep -v -E '^\[[0-9]+/[0-9]+\] |^-- ' "$log" | tail -n 60 >&2
    return 1
  fi
  mv -f "$stamp.new" "$stamp"
}

# Reads Ninja's output on standard input into the file $2 and shows how far
# the build of $1 has come, on one line; nothing when nothing is built.
show_progress() {
  local what=$1 log=$2 line started=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    # "[12/189] Building CXX object ...", but not the check of the globs
    # that every build begins with.
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  && $line != *"Re-checking globbed directories"* ]] || continue
    if [ -t 2 ]; then
      printf '\rBuilding %s: %3d%%' "$what" $((BASH_REMATCH[1] * 100 / BASH_REMATCH[2])) >&2
    elif [ $started -eq 0 ]; then
      printf 'Building %s ...' "$what" >&2
    fi
    started=1
  done
}
