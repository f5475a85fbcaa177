#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the game (under Xvfb without a display).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/scripts/setup.sh"
install_missing_packages
configure_and_build
build_dir="${TESMO_BUILD_DIR:-$root/build}"
game="$build_dir/game/ravonta"
if [ ! -x "$game" ]; then
  echo "The game is not built yet: the engine libraries and their tests are built in $build_dir."
  exit 0
fi
cd "$root"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$game" "$@"
fi
exec "$game" "$@"
