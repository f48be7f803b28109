#!/usr/bin/env bash
# The Debian package: built from BUILD (default build) with CPack, installed
# with dpkg -i (its version the project's; the programs, the licence, the
# workflow and the CWL descriptions in place), its respred run on its
# installed examples from another folder (the predictions must match the
# build's own run from the source tree), its manual pages read with man
# (titled with the version), then removed. Needs root, dpkg-dev, file and
# man-db. Usage: .ci/package.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=$(cd "${1:-build}" && pwd)

rm -f "$build"/respred_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
debs=("$build"/respred_*.deb)
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Depends Recommends
# The package's version is the project's (project() in CMakeLists.txt).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] && [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] \
  || { echo "the package's version is not the project's ($version)" >&2; exit 1; }

work=$(mktemp -d)
include=/etc/dpkg/dpkg.cfg.d/zz-respred-man
cleanup() {
  rm -rf "$work"
  rm -f "$include"
  if dpkg -s respred >/dev/null 2>&1; then dpkg -r respred >/dev/null; fi
}
trap cleanup EXIT
# Minimal images tell dpkg to leave manual pages out; let this package's in.
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo 'path-include=/usr/share/man/man1/respred*' >"$include"
fi

dpkg -i "$deb" >/dev/null
test -x /usr/bin/respred && test -x /usr/bin/respred-prep
if [ -x "$build/apps/respred-train/respred-train" ]; then test -x /usr/bin/respred-train; fi
# The licence, the workflow and the CWL descriptions.
grep -q '^License: Expat' /usr/share/doc/respred/copyright
test -f /usr/share/respred/workflow/Snakefile && test -x /usr/share/respred/workflow/profiles/slurm/status.sh
test -f /usr/share/respred/cwl/respred.cwl

# The installed ensembles from another folder, against the build's own runs.
ex=/usr/share/respred/examples
check() {  # INPUT-OPTION INPUT LIST
  (cd "$work" && respred -slist -pc "$1" "$ex/$2" "$ex/$3") | grep -v '^#' >"$work/installed"
  (cd "$src" && "$build/respred" -slist -pc "$1" "examples/$2" "examples/$3") | grep -v '^#' >"$work/built"
  test -s "$work/built"
  cmp "$work/installed" "$work/built"
  echo "installed respred on $2 with $3: $(wc -l <"$work/installed") lines, same as the build's"
}
check -a sample.act nets_seq.lst
check -p test.prof.gz nets_prof.lst
# The cascades: each level-2 list on the output of its level-1 list.
for run in "seq -a sample.act" "prof -p test.prof.gz"; do
  set -- $run
  (cd "$work" && bash "$src/tests/cascade_lines.sh" respred "$ex" "$@") >"$work/installed"
  (cd "$src" && bash tests/cascade_lines.sh "$build/respred" examples "$@") >"$work/built"
  test -s "$work/built"
  cmp "$work/installed" "$work/built"
  echo "installed $1 cascade: $(wc -l <"$work/installed") lines, same as the build's"
done

# The manual pages (man-db may stand behind a minimal image's stub).
man=man
if [ -x /usr/bin/man.REAL ]; then man=/usr/bin/man.REAL; fi
MANPAGER=cat MANWIDTH=80 "$man" respred >"$work/man1"
MANPAGER=cat MANWIDTH=80 "$man" respred-prep >"$work/man2"
grep -q 'RESPRED_ISA' "$work/man1"
grep -q 'HGI:H,EB:E' "$work/man2"
grep -q "respred $version" "$work/man1"
echo "man respred, man respred-prep: found"

dpkg -r respred >/dev/null
if [ -e /usr/bin/respred ] || [ -e "$ex" ] || [ -e /usr/share/respred ] || [ -e /usr/share/doc/respred ]; then
  echo "dpkg -r left files behind" >&2
  exit 1
fi
echo "package installed, run and removed"
