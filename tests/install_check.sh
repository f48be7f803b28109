#!/usr/bin/env bash
# cmake --install into a temporary prefix: the programs built and a manual
# page for each (titled with the project's version), the licence in
# Debian's copyright format, the workflow and the CWL descriptions as in the
# source tree (scripts still executable); then the installed respred run from
# another folder on the installed example ensembles: the list files must
# name the installed weight files by absolute path, and the predictions must
# match the build's own run from the source tree. With snakemake installed,
# the installed workflow runs too, finding the installed programs in bin_dir.
# Usage: install_check.sh BUILD SOURCE VERSION
set -euo pipefail
build=$1
src=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }

programs=(respred respred-prep)
[ -x "$build/apps/respred-train/respred-train" ] && programs+=(respred-train)
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "not installed: bin/$p"
  page="$prefix/share/man/man1/$p.1.gz"
  [ -f "$page" ] || fail "not installed: the manual page of $p"
  gzip -dc "$page" | head -1 | grep -qF "\"respred $version\"" || fail "$p.1.gz: not titled respred $version"
done
[ "$(ls "$prefix/bin")" = "$(printf '%s\n' "${programs[@]}" | sort)" ] || fail "bin/ holds: $(ls "$prefix/bin")"
[ "$(ls "$prefix/share/man/man1")" = "$(printf '%s.1.gz\n' "${programs[@]}" | sort)" ] \
  || fail "share/man/man1 holds: $(ls "$prefix/share/man/man1")"

copyright="$prefix/share/doc/respred/copyright"
[ -f "$copyright" ] || fail "not installed: share/doc/respred/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  || fail "copyright: not in Debian's copyright format"
for line in 'Files: \*' 'Copyright: the respred authors' 'License: Expat' 'Files: apps/respred-prep/data/BLOSUM62' \
            'License: public-domain' 'Permission is hereby granted'; do
  grep -q "^ *$line" "$copyright" || fail "copyright: no line '$line'"
done

# The workflow and the CWL descriptions: the same files as the source tree.
for d in workflow cwl; do
  diff <(cd "$src/$d" && find . -type f ! -path '*/__pycache__/*' ! -path '*/.snakemake/*' | sort) \
       <(cd "$prefix/share/respred/$d" && find . -type f | sort) || fail "share/respred/$d differs from $d/"
done
for f in workflow/profiles/slurm/status.sh workflow/scripts/network_list.py; do
  [ -x "$prefix/share/respred/$f" ] || fail "share/respred/$f is not executable"
done

ex="$prefix/share/respred/examples"
grep -q "^$ex/seq_1.syn 1.0\$" "$ex/nets_seq.lst" || fail "nets_seq.lst names no absolute weight file"
if grep -q '^examples/' "$ex"/nets_*.lst; then fail "a relative weight file left"; fi
mkdir "$work/elsewhere"
for run in "-a sample.act nets_seq.lst" "-p sample.prof nets_prof.lst"; do
  set -- $run
  (cd "$work/elsewhere" && "$prefix/bin/respred" -slist -pc "$1" "$ex/$2" "$ex/$3") | grep -v '^#' >"$work/installed"
  (cd "$src" && "$build/respred" -slist -pc "$1" "examples/$2" "examples/$3") | grep -v '^#' >"$work/built"
  test "$(wc -l <"$work/built")" -eq 1001
  cmp "$work/installed" "$work/built"
done
# The two cascades: level 2 reads the level-1 output (every residue, '#' lines
# removed), after the profile again in the profile cascade.
for run in "seq -a sample.act" "prof -p sample.prof"; do
  set -- $run
  (cd "$work/elsewhere" && bash "$src/tests/cascade_lines.sh" "$prefix/bin/respred" "$ex" "$@") >"$work/installed"
  (cd "$src" && bash tests/cascade_lines.sh "$build/respred" examples "$@") >"$work/built"
  test "$(wc -l <"$work/built")" -eq 1001 || fail "the $1 cascade did not predict every residue"
  cmp "$work/installed" "$work/built" || fail "the installed $1 cascade differs from the build's"
done

# The installed workflow, from another folder, on the installed examples,
# the programs from bin_dir (PATH holds neither of them); it must not write
# into its folder (no __pycache__, even where Python would write one).
if command -v snakemake >/dev/null; then
  (cd "$work/elsewhere" && env -u PYTHONDONTWRITEBYTECODE PATH=/usr/bin:/bin snakemake -s "$prefix/share/respred/workflow/Snakefile" --cores 2 \
     --config bin_dir="$prefix/bin" inputs="$ex/sample.act" networks="$ex/nets_seq.lst" shards=2 >workflow.log 2>&1) \
    || { cat "$work/elsewhere/workflow.log"; fail "the installed workflow failed"; }
  grep -v '^#' "$work/elsewhere/results/sample.out" >"$work/workflow"
  (cd "$src" && "$build/respred" -slist -pc -a examples/sample.act examples/nets_seq.lst) | grep -v '^#' >"$work/built"
  cmp "$work/workflow" "$work/built" || fail "the installed workflow's predictions differ from the build's"
  [ -z "$(find "$prefix/share/respred" -name __pycache__)" ] || fail "the workflow wrote into its installed folder"
  echo "the installed workflow ran with bin_dir $prefix/bin"
else
  echo "snakemake is not installed: the installed workflow was not run"
fi
echo "install check passed"
