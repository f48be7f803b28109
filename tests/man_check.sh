#!/usr/bin/env bash
# The manual pages: respred.1 holds respred's usage table exactly as
# `respred -h` prints it, and both pages format without groff warnings (when
# groff is there). Usage: man_check.sh RESPRED SOURCE
set -euo pipefail
respred=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The table in the page: between ".ft CR" and ".ft", with "\-" as "-".
sed -n '/^\.ft CR$/,/^\.ft$/p' "$src/man/respred.1" | sed '1d;$d' | sed 's/\\-/-/g' >"$work/page"
"$respred" -h | sed -n '3,$p' | sed 's/^\t//' >"$work/usage"
if ! diff -u "$work/usage" "$work/page"; then
  echo "man/respred.1: the usage table differs from respred -h" >&2
  exit 1
fi
if command -v groff >/dev/null; then
  for page in respred.1 respred-prep.1 respred-train.1; do
    groff -man -ww -z -Tutf8 "$src/man/$page" 2>"$work/warn"
    if [ -s "$work/warn" ]; then
      cat "$work/warn" >&2
      exit 1
    fi
  done
fi
echo "manual pages checked"
