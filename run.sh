#!/usr/bin/env bash
# Installs what is missing, builds the game and what it links, and starts it (under Xvfb without
# a display). The game writes its log, data/ and best score in the checkout it runs from.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/scripts/setup.sh"
install_missing_packages
configure_and_build ravonta
build_dir="${TESMO_BUILD_DIR:-$root/build}"
game="$build_dir/game/ravonta"
cd "$root"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$game" "$@"
fi
exec "$game" "$@"
