# Prints a residue label that no line of the residue files read carries, for
# respred's skip option (-s) in the levels of a cascade before the last: with
# it, every residue is predicted and printed. Exits with 1 when each of the
# labels tried is taken.
# Usage: awk -f free_label.awk RESIDUEFILE...
{ taken[substr($1, 1, 1)] = 1 }
END {
  n = split("~ ^ ` | @ ! % & = _", tried, " ")
  for (i = 1; i <= n; i++)
    if (!(tried[i] in taken)) { print tried[i]; exit 0 }
  print "Error. Every label tried as the skip label is a residue's label" > "/dev/stderr"
  exit 1
}
