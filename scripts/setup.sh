#!/usr/bin/env bash
# Installs the missing Debian packages of scripts/packages.txt and configures + builds the tree.
# Sourced by run.sh and test.sh; quiet when nothing is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

install_missing_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/scripts/packages.txt")
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# One compile job per core, but no more than memory holds: the largest units of the build take
# up to about 2.5 GB each while they compile.
build_jobs() {
  local jobs available_kb by_memory
  jobs=$(nproc)
  available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)
  if [ -n "$available_kb" ]; then
    by_memory=$((available_kb / (2560 * 1024)))
    [ "$by_memory" -lt 1 ] && by_memory=1
    [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
  fi
  echo "$jobs"
}

# configure_once <build folder> [cmake arguments...]: configures the folder when it has no build
# files yet. A folder configured for another checkout, or in another place (a checkout copied or
# moved with its build folder), names that checkout's paths throughout: building there compiles
# the other checkout's sources, and fails once it is gone. Such a folder is configured afresh, and
# the line printed says why its build starts over.
configure_once() {
  local build_dir="$1"
  shift
  local cache="$build_dir/CMakeCache.txt" fresh=()
  if [ -f "$cache" ]; then
    local made_for made_in
    made_for="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
    made_in="$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")"
    # -ef: the same folder whatever path or link leads to it; false when one no longer exists.
    if ! [ "$made_for" -ef "$root" ] || ! [ "$made_in" -ef "$build_dir" ]; then
      echo "$build_dir was configured in $made_in for the sources in $made_for: configuring it again for $root"
      fresh=(--fresh)
    elif [ -f "$build_dir/build.ninja" ]; then
      return 0
    fi
  fi
  cmake "${fresh[@]}" -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
}

# configure_and_build [targets...]: everything when no target is named.
configure_and_build() {
  local build_dir="${TESMO_BUILD_DIR:-$root/build}"
  local build_type="${TESMO_BUILD_TYPE:-RelWithDebInfo}"
  local jobs="${TESMO_JOBS:-$(build_jobs)}"
  configure_once "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" ${TESMO_CMAKE_ARGS:-}
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$build_dir" -j "$jobs" "${targets[@]}"
}

# sanitized_build_and_test [ctest arguments...]: the tree built a second time with Debian's
# default clang under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, in a build
# folder of its own, and every test run there. The build gives the tests the runtimes' options
# and the leak suppressions (cmake/TesmoModule.cmake), so ctest in that folder checks alike.
sanitized_build_and_test() {
  local build_dir="${TESMO_SANITIZE_BUILD_DIR:-$root/build-asan}"
  local jobs="${TESMO_JOBS:-$(build_jobs)}"
  CC=clang CXX=clang++ configure_once "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESMO_SANITIZE=address,undefined
  cmake --build "$build_dir" -j "$jobs"
  (cd "$build_dir" && ctest --output-on-failure -j "${TESMO_JOBS:-$(nproc)}" "$@")
}
