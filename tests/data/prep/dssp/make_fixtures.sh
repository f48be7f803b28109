#!/usr/bin/env bash
# Remakes the DSSP fixtures of this folder with the real mkdssp (Debian
# package dssp, 4.2) from a real structure that a Debian package ships: 1TII
# (heat-labile enterotoxin IIb) from pymol-data's demo folder.
#
#   1tii_ac.dssp, 1tii_ac.cif.gz  chains A and C of 1TII with their disulfide
#       (SSBOND A 185 - C 197): two chains, a break inside chain A (residue 47
#       has no coordinates), the bridge partners written as lowercase letters
#       in the classic format. Classic format plain, mmCIF gzip-compressed.
#   1tii_c_gap.dssp.gz, 1tii_c_gap.cif.gz  chain C alone with the O atom of
#       residue 210 removed: mkdssp leaves that residue out of its classic
#       output (a break) while the mmCIF still lists it in
#       _pdbx_poly_seq_scheme.
#
# The input is cut down to the records mkdssp 4.2 accepts from this old PDB
# file (HEADER, SSBOND, CRYST1, ATOM, TER), columns 1-80. Needs apt-get
# (download only), dpkg-deb, mkdssp and gzip. Usage: make_fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download pymol-data >/dev/null 2>&1
dpkg-deb -x pymol-data_*.deb pkg
pdb=pkg/usr/share/pymol/data/demo/1tii.pdb

# chains A and C
{
  grep -E '^HEADER' "$pdb"
  grep -E '^SSBOND   6 CYS A  185    CYS C  197' "$pdb"
  grep -E '^CRYST1' "$pdb"
  awk '/^(ATOM|TER)/ && (substr($0,22,1)=="A" || substr($0,22,1)=="C")' "$pdb"
  echo END
} | cut -c1-80 >1tii_ac.pdb
# chain C, without the carbonyl O of residue 210
{
  grep -E '^(HEADER|CRYST1)' "$pdb"
  awk '/^(ATOM|TER)/ && substr($0,22,1)=="C" && !(substr($0,23,4)+0==210 && substr($0,13,4)==" O  ")' "$pdb"
  echo END
} | cut -c1-80 >1tii_c_gap.pdb

for s in 1tii_ac 1tii_c_gap; do
  mkdssp --output-format dssp "$s.pdb" "$s.dssp"
  mkdssp --output-format mmcif "$s.pdb" "$s.cif"
done
cp 1tii_ac.dssp "$here/"
gzip -9 -n -c 1tii_ac.cif >"$here/1tii_ac.cif.gz"
gzip -9 -n -c 1tii_c_gap.dssp >"$here/1tii_c_gap.dssp.gz"
gzip -9 -n -c 1tii_c_gap.cif >"$here/1tii_c_gap.cif.gz"
