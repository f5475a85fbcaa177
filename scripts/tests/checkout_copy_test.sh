#!/usr/bin/env bash
# A checkout copied or moved with its build folders builds its own sources: scripts/setup.sh
# configures a folder made for another checkout, or in another place, afresh, and says so once.
# The checkouts are a project of one generated file, which names the tree it was made from, with
# a copy of the setup script beside it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset TESMO_BUILD_DIR TESMO_SANITIZE_BUILD_DIR TESMO_CMAKE_ARGS
export TESMO_JOBS=1

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# make_checkout <folder>: the project, whose built file holds the checkout's name.
make_checkout() {
  mkdir -p "$1/scripts"
  cp "$here/../setup.sh" "$1/scripts/setup.sh"
  cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(checkout LANGUAGES NONE)
set(TESMO_SANITIZE "" CACHE STRING "")
enable_testing()
add_custom_command(OUTPUT made_from.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/name.txt made_from.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/name.txt)
add_custom_target(made_from ALL DEPENDS made_from.txt)
EOF
  basename "$1" >"$1/name.txt"
}

# build <checkout> <build function>: the function's output, with its exit status when it failed.
# The checkout's name file is written first, so a build of another checkout's sources shows.
build() {
  basename "$1" >"$1/name.txt"
  (cd "$1" && source scripts/setup.sh && "$2") 2>&1 || echo "exit status $?"
}

# expect <what> <checkout> <build folder> <output> <configured again: yes|no>
expect() {
  local what="$1" checkout="$2" folder="$3" output="$4" again="$5" name
  name="$(basename "$checkout")"
  if [ "$(cat "$folder/made_from.txt" 2>/dev/null)" != "$name" ]; then
    fail "$what: $folder holds what was built from '$(cat "$folder/made_from.txt" 2>/dev/null)', not from $name"
  fi
  if grep -qiE "error|failed|exit status" <<<"$output"; then
    fail "$what: the build reported a failure:"$'\n'"$output"
  fi
  local lines
  lines="$(grep -c "configuring it again for $checkout\$" <<<"$output" || true)"
  if [ "$again" = yes ] && [ "$lines" -ne 1 ]; then
    fail "$what: expected one line saying the folder is configured again, got:"$'\n'"$output"
  elif [ "$again" = no ] && [ "$lines" -ne 0 ]; then
    fail "$what: the folder was configured again although it was made for this checkout:"$'\n'"$output"
  fi
}

orig="$work/orig"
make_checkout "$orig"
out="$(build "$orig" configure_and_build)"
expect "first build" "$orig" "$orig/build" "$out" no
out="$(build "$orig" sanitized_build_and_test)"
expect "first sanitized build" "$orig" "$orig/build-asan" "$out" no
out="$(build "$orig" configure_and_build)"
expect "second build" "$orig" "$orig/build" "$out" no

# A copy beside the original: its folders are remade, and the original's stay as they were.
copy="$work/copy"
cp -a "$orig" "$copy"
out="$(build "$copy" configure_and_build)"
expect "copy" "$copy" "$copy/build" "$out" yes
out="$(build "$copy" sanitized_build_and_test)"
expect "copy, sanitized" "$copy" "$copy/build-asan" "$out" yes
out="$(build "$orig" configure_and_build)"
expect "original after the copy" "$orig" "$orig/build" "$out" no

# A checkout moved, the original gone.
moved="$work/moved"
mv "$orig" "$moved"
out="$(build "$moved" configure_and_build)"
expect "moved" "$moved" "$moved/build" "$out" yes
out="$(build "$moved" configure_and_build)"
expect "moved, built again" "$moved" "$moved/build" "$out" no

# A build folder of its own (TESMO_BUILD_DIR) taken by another checkout, then moved itself.
out="$(TESMO_BUILD_DIR="$work/elsewhere" build "$copy" configure_and_build)"
expect "own folder" "$copy" "$work/elsewhere" "$out" no
out="$(TESMO_BUILD_DIR="$work/elsewhere" build "$moved" configure_and_build)"
expect "own folder, another checkout" "$moved" "$work/elsewhere" "$out" yes
mv "$work/elsewhere" "$work/elsewhere2"
out="$(TESMO_BUILD_DIR="$work/elsewhere2" build "$moved" configure_and_build)"
expect "own folder moved" "$moved" "$work/elsewhere2" "$out" yes

# The same folders reached through a link are the same: nothing is remade.
ln -s "$moved" "$work/link"
out="$(build "$work/link" configure_and_build)"
expect "through a link" "$work/link" "$work/link/build" "$out" no

[ "$failures" -eq 0 ]
