#!/usr/bin/env bash
# Draws the ride's frames of game/tests/ride_frame_gl_test.cpp again and keeps them beside this
# script: for a change that is meant to alter the pictures. TESMO_BUILD_DIR names another build
# folder than build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${TESMO_BUILD_DIR:-$root/build}"
cmake --build "$build" --target game.tests
cd "$build"
TESMO_BLESS=1 ctest -R '^game\.ride_frame_gl$' --output-on-failure
