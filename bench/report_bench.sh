#!/usr/bin/env bash
# The report and the pictures of a whole proteome: a generated prediction of
# 20,000 chains and 6 million residues (make_predictions.py, with deviations
# and labels), the time and peak memory of `respred-prep report` and `plot`,
# the size of the page, and its load time in headless Chromium as the page
# measures it (report_load_time.py; needs chromium, chromium-driver and
# python3-selenium).
# Usage: bash bench/report_bench.sh [BUILD_DIR] [WORK_DIR] [CHAINS] [RESIDUES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/respred-report-bench}
chains=${3:-20000}
residues=${4:-6000000}
prep=$build/apps/respred-prep/respred-prep
mkdir -p "$work"
cd "$work"

if [ ! -s predictions.txt ] || [ "$(cat predictions.count 2>/dev/null)" != "$chains $residues" ]; then
  python3 "$here/make_predictions.py" "$chains" "$residues" >predictions.txt
  echo "$chains $residues" >predictions.count
fi
echo "input: $chains chains, $residues residues, $(stat -c %s predictions.txt) bytes"

/usr/bin/time -f "%e %M" -o report.time "$prep" report predictions.txt -o report.html
read -r seconds kb <report.time
echo "report: ${seconds} s, peak memory $((kb / 1024)) MiB, page $(stat -c %s report.html) bytes"

rm -rf pictures
/usr/bin/time -f "%e %M" -o plot.time "$prep" plot predictions.txt -o pictures
read -r seconds kb <plot.time
echo "plot: ${seconds} s, peak memory $((kb / 1024)) MiB, $(find pictures -name '*.svg' | wc -l) pictures," \
  "$(du -sm pictures | cut -f1) MiB"

if [ -x /usr/bin/python3 ] && command -v chromium >/dev/null; then
  /usr/bin/python3 "$here/report_load_time.py" report.html 3
else
  echo "page load: skipped (needs chromium, chromium-driver and python3-selenium)"
fi
