#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/scripts/setup.sh"
install_missing_packages
configure_and_build
build_dir="${TESMO_BUILD_DIR:-$root/build}"
cd "$build_dir"
ctest --output-on-failure -j "${TESMO_JOBS:-$(nproc)}" "$@"
