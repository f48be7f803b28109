#!/usr/bin/env bash
# The workflow on the 112 example chains, cut into 5 shards (then 3): the
# merged output equals one whole respred run from the first network-loading
# line on; a shard that fails fails the workflow and leaves no merged file,
# and the next run redoes it alone; respred's own error fails its shard the
# same way.
# Usage: workflow_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need snakemake

{ programs_config; printf 'inputs: [examples/test.act.gz]\nshards: 5\noptions: "-pc"\n'; } >good.yaml
workflow --configfile good.yaml --cores 2 >run.log 2>&1 || { cat run.log; fail "the workflow failed"; }
[ "$(ls results/test/shards)" = "$(printf 'shard-00%d.act\n' 1 2 3 4 5)" ] || fail "not 5 shards: $(ls results/test/shards)"
"$RESPRED" -slist -pc -a examples/test.act.gz "$WORK/results/networks.lst" >whole.out || fail "the whole run failed"
cmp <(from_loading whole.out) <(from_loading results/test.out) || fail "merged output differs from the whole run"
grep -q "^# $RESPRED -slist -pc -a results/test/shards/shard-001.act " results/test.out \
  || fail "the run header is not the first shard's: $(head -1 results/test.out)"

# Fewer shards: the input is cut again and the merge takes the new shards
# only, not the predictions left from the five.
sed 's/^shards: 5$/shards: 3/' good.yaml >three.yaml
workflow --configfile three.yaml --cores 2 >three.log 2>&1 || { cat three.log; fail "the run with 3 shards failed"; }
[ "$(ls results/test/shards | wc -l)" -eq 3 ] || fail "not cut again into 3 shards: $(ls results/test/shards)"
cmp <(from_loading whole.out) <(from_loading results/test.out) || fail "merged output from 3 shards differs"

# A shard that fails once: the workflow fails without a merged file, and
# the next run redoes that shard alone (and the merge).
cat >flaky-respred <<FLAKY
#!/usr/bin/env bash
case "\$*" in *shard-003*) [ -e fail-once ] && { echo "Error. injected"; exit 1; } ;; esac
exec "$RESPRED" "\$@"
FLAKY
chmod +x flaky-respred
touch fail-once
{ programs_config; printf 'respred: ./flaky-respred\ninputs: [examples/test.act.gz]\nshards: 5\noutdir: flaky\n'; } >flaky.yaml
if workflow --configfile flaky.yaml --cores 2 --keep-going >flaky.log 2>&1; then fail "the workflow with a failing shard succeeded"; fi
[ ! -e flaky/test.out ] || fail "a merged file was left after a failed shard"
[ "$(ls flaky/test/predictions)" = "$(printf 'shard-00%d.out\n' 1 2 4 5)" ] \
  || fail "predictions after one failed shard: $(ls flaky/test/predictions)"
rm fail-once
workflow --configfile flaky.yaml --cores 2 -n >dry.log 2>&1 || { cat dry.log; fail "the dry run failed"; }
jobs=$(awk '/^Job stats:/ {on = 1; next} on && /^(predict|merge|split|fasta|network_list) / {print $1, $2}' dry.log | sort -u)
[ "$jobs" = "$(printf 'merge 1\npredict 1')" ] || { cat dry.log; fail "rerun jobs: $jobs"; }
workflow --configfile flaky.yaml --cores 2 >rerun.log 2>&1 || { cat rerun.log; fail "the rerun failed"; }
"$RESPRED" -slist -pc -a examples/test.act.gz "$WORK/flaky/networks.lst" >whole-flaky.out || fail "the whole run failed"
cmp <(from_loading whole-flaky.out) <(from_loading flaky/test.out) || fail "merged output after the rerun differs"

# A bad line in the middle shard (values where the other lines have none).
gzip -dc examples/test.act.gz | awk 'NR == 15000 {print $1, $2, $3, $4, "0.5"; next} {print}' >bad.act
{ programs_config; printf 'inputs: [bad.act]\nshards: 5\noutdir: badrun\n'; } >bad.yaml
if workflow --configfile bad.yaml --cores 2 >bad.log 2>&1; then fail "the workflow with a bad shard succeeded"; fi
[ ! -e badrun/bad.out ] || fail "a merged file was left after a failed shard"
[ ! -e badrun/bad/predictions/shard-003.out ] && [ ! -e badrun/bad/predictions/shard-003.out.part ] \
  || fail "the failed shard left a prediction: $(ls badrun/bad/predictions)"
grep -q "Error. na 1 not equal in all lines. First na -99" badrun/bad/logs/predict-003.log \
  || fail "the failed shard's log lacks respred's message: $(cat badrun/bad/logs/predict-003.log)"
echo "PASS"
