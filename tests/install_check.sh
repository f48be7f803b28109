#!/usr/bin/env bash
# cmake --install into a temporary prefix, then the installed respred run
# from another folder on the installed example ensembles: the list files must
# name the installed weight files by absolute path, and the predictions must
# match the build's own run from the source tree.
# Usage: install_check.sh BUILD SOURCE
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
ex="$prefix/share/respred/examples"
for f in bin/respred bin/respred-prep share/man/man1/respred.1.gz share/man/man1/respred-prep.1.gz; do
  test -e "$prefix/$f" || { echo "not installed: $f"; exit 1; }
done
grep -q "^$ex/seq_1.syn 1.0\$" "$ex/nets_seq.lst" || { echo "nets_seq.lst names no absolute weight file"; exit 1; }
if grep -q '^examples/' "$ex/nets_seq.lst" "$ex/nets_prof.lst"; then echo "a relative weight file left"; exit 1; fi
mkdir "$work/elsewhere"
for run in "-a sample.act nets_seq.lst" "-p sample.prof nets_prof.lst"; do
  set -- $run
  (cd "$work/elsewhere" && "$prefix/bin/respred" -slist -pc "$1" "$ex/$2" "$ex/$3") | grep -v '^#' >"$work/installed"
  (cd "$src" && "$build/respred" -slist -pc "$1" "examples/$2" "examples/$3") | grep -v '^#' >"$work/built"
  test "$(wc -l <"$work/built")" -eq 1001
  cmp "$work/installed" "$work/built"
done
echo "install check passed"
