#!/usr/bin/env bash
# The modules of src/ include one another without a cycle, and its folders
# include one way. A module is a header and its .cpp file, in one of the
# folders; each file's includes of our own headers (bare names, found in any
# folder) are edges from its module to theirs, and tsort(1) finds any loop.
# The folders are declared lowest first (FOLDERS below, the order of
# src/README.md): a file includes only headers of its own folder or of a
# folder before it. Every file of src/ must sit in a declared folder.
#
# The checker is first tried on small planted trees (a wrong-way include, a
# cycle, an undeclared folder, a file outside the folders each must fail),
# then run on SRC_DIR.
#
#   include_graph.sh SRC_DIR [FOLDER...]   (FOLDERs lowest first; default FOLDERS)
set -u
FOLDERS=(base io utils eval run app)

# check DIR FOLDER...: prints what is wrong with DIR's includes and fails, or
# prints a summary.
check() {
  local src=$1; shift
  local -A rank=() home=()
  local bad=0 i=0 d f name from to
  for d in "$@"; do rank[$d]=$((i++)); done
  for f in "$src"/*; do
    name=$(basename "$f")
    if [ -d "$f" ]; then
      [ -n "${rank[$name]+x}" ] || { echo "$f: a folder not in the folder order ($*)"; bad=1; }
    elif [[ $name == *.h || $name == *.cpp ]]; then
      echo "$f: a module outside the folders"; bad=1
    fi
  done
  for d in "$@"; do
    for f in "$src/$d"/*.h; do
      [ -e "$f" ] || continue
      name=$(basename "$f" .h)
      if [ -n "${home[$name]+x}" ]; then
        echo "$f: the header name is also in ${home[$name]} (includes name headers bare)"; bad=1
      fi
      home[$name]=$d
    done
  done
  local edges="" line
  for d in "$@"; do
    for f in "$src/$d"/*.h "$src/$d"/*.cpp; do
      [ -e "$f" ] || continue
      from=$(basename "$f"); from=${from%.*}
      while read -r to; do
        [ -n "${home[$to]+x}" ] || continue
        if [ "${rank[${home[$to]}]}" -gt "${rank[$d]}" ]; then
          line=$(grep -n "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$to\.h\"" "$f" | head -n 1 | cut -d: -f1)
          echo "$f:$line: #include \"$to.h\" reaches up from $d to ${home[$to]}"
          bad=1
        fi
        [ "$to" != "$from" ] && edges+="$from $to"$'\n'
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)\.h".*/\1/p' "$f")
    done
  done
  local out
  if ! out=$(tsort <<<"$edges" 2>&1 >/dev/null) || [ -n "$out" ]; then
    echo "include cycle among the modules of $src:"
    echo "$out"
    bad=1
  fi
  [ "$bad" = 0 ] || return 1
  echo "include graph of $src: $(grep -c . <<<"$edges") edges, no cycle, folders one way ($*)"
}

# The planted trees: folders lo and hi, a.h in lo, b.h (including a.h) in
# hi. Each case adds files ("PATH:LINE" pairs, ; between them) and names the
# message that must come out.
self_test() {
  local cases=(
    "||include graph of"
    "wrong way|lo/a.cpp:#include \"b.h\"|lo/a.cpp:1: #include \"b.h\" reaches up from lo to hi"
    "header wrong way|lo/c.h:#include \"a.h\";lo/c.h:#include \"b.h\"|lo/c.h:2: #include \"b.h\" reaches up"
    "cycle in a folder|hi/c.h:#include \"b.h\";hi/b.cpp:#include \"c.h\"|include cycle"
    "undeclared folder|mid/m.h:#include \"a.h\"|mid: a folder not in the folder order"
    "file outside|top.cpp:#include \"a.h\"|top.cpp: a module outside the folders"
    "name twice|hi/a.h:|hi/a.h: the header name is also in lo"
  )
  local tmp c label plants want p out status
  tmp=$(mktemp -d) || return 1
  for c in "${cases[@]}"; do
    IFS='|' read -r label plants want <<<"$c"
    rm -rf "${tmp:?}"/*
    mkdir -p "$tmp/lo" "$tmp/hi"
    : >"$tmp/lo/a.h"
    echo '#include "a.h"' >"$tmp/hi/b.h"
    IFS=';' read -ra p <<<"$plants"
    for plant in "${p[@]}"; do
      mkdir -p "$(dirname "$tmp/${plant%%:*}")"
      echo "${plant#*:}" >>"$tmp/${plant%%:*}"
    done
    out=$(check "$tmp" lo hi); status=$?
    if [ -z "$label" ]; then
      [ $status = 0 ] && [[ $out == *"$want"* ]] && continue
      echo "checker self-test: the plain tree did not pass: $out"
    else
      [ $status != 0 ] && [[ $out == *"$want"* ]] && continue
      echo "checker self-test, $label: expected a failure with \"$want\", got status $status: $out"
    fi
    rm -rf "$tmp"; return 1
  done
  rm -rf "$tmp"
}

self_test || exit 1
SRC=$1; shift
[ $# -gt 0 ] && FOLDERS=("$@")
check "$SRC" "${FOLDERS[@]}"
