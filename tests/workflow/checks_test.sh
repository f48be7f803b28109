#!/usr/bin/env bash
# The workflow's checks before any job: a missing program (on PATH or in
# bin_dir), network list, weight file or input stops it with one message
# naming what is missing, and no job runs (nothing is written under outdir).
# With bin_dir naming the programs' folder, and with them on PATH, it runs.
# Usage: checks_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need snakemake

mkdir bin empty
ln -s "$RESPRED" bin/respred
ln -s "$PREP" bin/respred-prep
sed 's#^examples/seq_3.syn#examples/none.syn#' examples/nets_seq.lst >missing-weight.lst
grep -q none.syn missing-weight.lst || fail "the list with a missing weight file was not made"
SNAKEMAKE=$(command -v snakemake)
base="inputs=examples/sample.act shards=2"

# name | PATH ("bare": the system's folders only, "bin": those and ./bin) | --config settings | message
while IFS='|' read -r name path settings want; do
  [ -z "$name" ] && continue
  case $path in bare) p=/usr/bin:/bin ;; bin) p=$WORK/bin:/usr/bin:/bin ;; esac
  status=0
  # shellcheck disable=SC2086
  PATH=$p "$SNAKEMAKE" -s "$SRC/workflow/Snakefile" --cores 1 --config $base outdir=out-$name $settings \
    >"$name.log" 2>&1 || status=$?
  [ $status -ne 0 ] || fail "$name: the workflow succeeded"
  grep -qF -- "$want" "$name.log" || { cat "$name.log"; fail "$name: no message [$want]"; }
  [ ! -e "out-$name" ] || fail "$name: a job ran: $(find "out-$name" | head -5)"
done <<CASES
respred_not_on_path|bare||The program respred (setting respred) is not on PATH
prep_not_on_path|bare|respred=$WORK/bin/respred|The program respred-prep (setting respred_prep) is not on PATH
respred_not_in_bin_dir|bin|bin_dir=empty|The program $WORK/empty/respred (setting respred) was not found in bin_dir empty
path_not_executable|bin|respred=./missing-weight.lst|The program ./missing-weight.lst (setting respred) was not found
missing_weight_file|bin|networks=missing-weight.lst|The weight file $WORK/examples/none.syn named in missing-weight.lst does not exist
missing_network_list|bin|networks=none.lst|Cannot read the network list none.lst
missing_input|bin|inputs=none.act|The input file none.act does not exist
CASES

# The programs from bin_dir alone (not on PATH), then from PATH alone: the
# merged output is the whole run's.
for how in "bare bin_dir=bin" "bin "; do
  set -- $how
  case $1 in bare) p=/usr/bin:/bin ;; bin) p=$WORK/bin:/usr/bin:/bin ;; esac
  out=ran-$1
  # shellcheck disable=SC2086
  PATH=$p "$SNAKEMAKE" -s "$SRC/workflow/Snakefile" --cores 2 --config $base outdir=$out ${2:-} >"$out.log" 2>&1 \
    || { cat "$out.log"; fail "$out: the workflow failed"; }
  "$RESPRED" -slist -pc -a examples/sample.act "$WORK/$out/networks.lst" >"$out.whole" || fail "$out: the whole run failed"
  cmp <(from_loading "$out.whole") <(from_loading "$out/sample.out") || fail "$out: the merged output differs"
done
echo "PASS"
