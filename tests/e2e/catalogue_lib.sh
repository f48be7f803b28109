# The helpers of the catalogue's snippets (see catalogue.sh), sourced by the
# scripts that run its rows. Expects $RESPRED, and $W set for each row.

respred() { (exec -a respred "$RESPRED" "$@"); }

wrap_gzip() {
  local real
  real=$(command -v gzip) || return 1
  mkdir -p "$W/bin"
  printf '#!/bin/sh\n"%s" "$@"\ns=$?\nsleep 0.3\necho "$s" >"%s/gzip_done"\nexit $s\n' "$real" "$W" >"$W/bin/gzip"
  chmod 755 "$W/bin/gzip"
}

survivors() {
  local f parts
  for f in /proc/[0-9]*/cmdline; do
    mapfile -d '' -t parts 2>/dev/null <"$f" || continue
    case "${parts[*]}" in *"$W/"*) echo "${parts[*]}" ;; esac
  done
}

check_children() {
  [ -s "$W/gzip_done" ] || echo "the decompressor was not waited for" >&2
  local s
  s=$(survivors)
  [ -z "$s" ] || echo "still running: $s" >&2
}

as_user() {
  if [ "$(id -u)" != 0 ]; then
    "$@"
    return
  fi
  local drop=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  # The unprivileged user must be able to run the program here at all.
  command -v setpriv >/dev/null && "${drop[@]}" test -x "$1" -a -r . 2>/dev/null || return 77
  "${drop[@]}" "$@"
}
export -f respred wrap_gzip survivors check_children as_user
