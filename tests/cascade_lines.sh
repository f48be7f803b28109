#!/usr/bin/env bash
# The prediction lines ('#' lines removed) of an example cascade: the level-1
# list EXAMPLES/nets_STEM.lst on INPUT, every residue printed (-s '~'), then
# EXAMPLES/nets_STEM_level2.lst on that output (after the profile again when
# the input is a profile). Run by the install and package checks.
# Usage: cascade_lines.sh RESPRED EXAMPLES STEM -a|-p INPUT
set -euo pipefail
respred=$1 ex=$2 stem=$3 opt=$4 input=$5
level1=$(mktemp)
trap 'rm -f "$level1"' EXIT
again=()
if [ "$opt" = -p ]; then again=(-p "$ex/$input"); fi
"$respred" -slist -s '~' "$opt" "$ex/$input" "$ex/nets_$stem.lst" | grep -v '^#' >"$level1"
"$respred" -slist -pc "${again[@]}" -a "$level1" "$ex/nets_${stem}_level2.lst" | grep -v '^#'
