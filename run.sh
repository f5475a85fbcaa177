#!/usr/bin/env bash
# Installs what is missing, builds the game and what it links, and starts it (under Xvfb without
# a display). The game writes its log, data/ and best score in the checkout it runs from.
# Without RAVONTA_FX set, a machine whose OpenGL draws in software (as under Xvfb) starts the
# ride with RAVONTA_FX=low and says so: with every effect it runs at a few frames a second there.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
source "$root/scripts/setup.sh"
install_missing_packages
configure_and_build ravonta ravonta_start_effects
build_dir="${TESMO_BUILD_DIR:-$root/build}"
game="$build_dir/game/ravonta"
cd "$root"
display=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=(xvfb-run -a -s "-screen 0 1280x720x24")
fi
if [ -z "${RAVONTA_FX+set}" ]; then
  fx="$("${display[@]}" "$build_dir/game/ravonta_start_effects" || true)"
  if [ -n "$fx" ]; then export RAVONTA_FX="$fx"; fi
fi
exec "${display[@]}" "$game" "$@"
