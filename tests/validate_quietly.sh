#!/usr/bin/env bash
# Runs a validator and passes only when it succeeds and says nothing but its line of success
# (nothing, unless --success gives that line), so that its hints and warnings fail the test as
# its errors do.
#   tests/validate_quietly.sh [--success LINE] PROGRAM ARGUMENT...
set -uo pipefail
success=""
if [ "${1:-}" = --success ]; then
  success=$2
  shift 2
fi
output=$("$@" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ "$output" != "$success" ]; then
  printf '%s\n' "$output"
  echo "$1 exited with $status" >&2
  exit 1
fi
