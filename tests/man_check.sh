#!/usr/bin/env bash
# The manual pages: respred.1 holds respred's usage table exactly as
# `respred -h` prints it; every page's SEE ALSO names the other programs; the
# pages the build made carry the project's version in their title line (no
# placeholder left) and format without groff warnings (when groff is there).
# Usage: man_check.sh RESPRED SOURCE BUILT_PAGES_DIR VERSION
set -euo pipefail
respred=$1
src=$2
built=$3
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
bad() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

# The table in the page: between ".ft CR" and ".ft", with "\-" as "-".
sed -n '/^\.ft CR$/,/^\.ft$/p' "$src/man/respred.1" | sed '1d;$d' | sed 's/\\-/-/g' >"$work/page"
"$respred" -h | sed -n '3,$p' | sed 's/^\t//' >"$work/usage"
if ! diff -u "$work/usage" "$work/page"; then
  bad "man/respred.1: the usage table differs from respred -h"
fi

programs=(respred respred-prep respred-train)
for program in "${programs[@]}"; do
  page=$src/man/$program.1
  [ -f "$page" ] || { bad "no manual page man/$program.1"; continue; }
  # SEE ALSO: from its heading to the next heading, "\-" as "-".
  sed -n '/^\.SH "*SEE ALSO"*$/,/^\.SH/p' "$page" | sed 's/\\-/-/g' >"$work/see"
  [ -s "$work/see" ] || bad "man/$program.1 has no SEE ALSO"
  for other in "${programs[@]}"; do
    named=no
    grep -q "^\.BR $other (1)" "$work/see" && named=yes
    if [ "$other" = "$program" ] && [ $named = yes ]; then
      bad "man/$program.1: SEE ALSO names the page itself"
    elif [ "$other" != "$program" ] && [ $named = no ]; then
      bad "man/$program.1: SEE ALSO does not name $other(1)"
    fi
  done
done

# The pages as the build configured them (those of the programs built).
shopt -s nullglob
pages=("$built"/*.1)
[ ${#pages[@]} -ge 2 ] || bad "the build made no manual pages in $built"
for page in "${pages[@]}"; do
  name=$(basename "$page")
  head -1 "$page" | grep -qF "\"respred $version\"" || bad "$name: the title line does not give respred $version: $(head -1 "$page")"
  grep -n '@[A-Z_]*@' "$page" && bad "$name: a placeholder was left"
  if command -v groff >/dev/null; then
    groff -man -ww -z -Tutf8 "$page" 2>"$work/warn"
    [ -s "$work/warn" ] && bad "$name: groff warns: $(cat "$work/warn")"
  fi
done
[ $fails -eq 0 ] || exit 1
echo "manual pages checked"
