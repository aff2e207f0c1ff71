#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest. Its output goes through a file: the
# service processes that Wine starts with the first program of a session inherit that program's
# standard output, and would hold ctest's pipe open long after the program has ended.
set -u
out="$(mktemp)"
wine "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit "$status"
