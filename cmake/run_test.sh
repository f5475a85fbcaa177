#!/usr/bin/env bash
# run_test.sh <temporary folder> <test program> [arguments...]
# Runs one test with a temporary folder of its own and fails it when the test leaves anything
# behind there: every test removes what it makes.
set -u
tmp="$1"
shift
rm -rf "$tmp"
mkdir -p "$tmp"
TMPDIR="$tmp" "$@"
status=$?
if [ "$status" -eq 0 ] && [ -n "$(ls -A "$tmp")" ]; then
  echo "The test left these behind in its temporary folder:"
  find "$tmp" -mindepth 1
  status=1
fi
rm -rf "$tmp"
exit "$status"
