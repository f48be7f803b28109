#!/usr/bin/env bash
# The modules of src/ include one another without a cycle: each file's
# includes of our own headers are edges from its module to theirs, and
# tsort(1) finds any loop.
#
#   include_graph.sh SRC_DIR
set -u
SRC=$1
edges=$(
  for f in "$SRC"/*.h "$SRC"/*.cpp; do
    from=$(basename "$f"); from=${from%.*}
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)\.h".*/\1/p' "$f" | while read -r to; do
      [ "$to" != "$from" ] && [ -e "$SRC/$to.h" ] && echo "$from $to"
    done
  done
)
if ! out=$(tsort <<<"$edges" 2>&1 >/dev/null) || [ -n "$out" ]; then
  echo "include cycle among the modules of $SRC:"
  echo "$out"
  exit 1
fi
echo "include graph of $SRC: $(wc -l <<<"$edges") edges, no cycle"
