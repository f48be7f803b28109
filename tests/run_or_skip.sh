#!/usr/bin/env bash
# Runs PROGRAM ARGS... when PROGRAM (a path, or a name on PATH) is there to
# run; otherwise says so and exits with 77, which ctest reports as skipped
# (SKIP_RETURN_CODE 77) rather than failed or "Not Run".
# Usage: run_or_skip.sh PROGRAM [ARG]...
if ! command -v "$1" >/dev/null 2>&1 || { [[ $1 == */* ]] && [ ! -x "$1" ]; }; then
  echo "SKIPPED: $1 is not installed"
  exit 77
fi
exec "$@"
