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

# configure_and_build [targets...]: everything when no target is named.
configure_and_build() {
  local build_dir="${TESMO_BUILD_DIR:-$root/build}"
  local build_type="${TESMO_BUILD_TYPE:-RelWithDebInfo}"
  local jobs="${TESMO_JOBS:-$(build_jobs)}"
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
      ${TESMO_CMAKE_ARGS:-} >/dev/null
  fi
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
  if [ ! -f "$build_dir/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTESMO_SANITIZE=address,undefined >/dev/null
  fi
  cmake --build "$build_dir" -j "$jobs"
  (cd "$build_dir" && ctest --output-on-failure -j "${TESMO_JOBS:-$(nproc)}" "$@")
}
