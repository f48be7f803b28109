#!/usr/bin/env python3
"""Writes a predictor output (as `respred -slist -pc -sdev 1` would, with
labels) of CHAINS chains and about RESIDUES residues in all, for the report
benchmark: chains of random length, classes in runs of helix, strand and
coil, means that mostly favour the run's class, deviations, and labels that
agree with the prediction on about three residues in four. Deterministic.

Usage: make_predictions.py CHAINS RESIDUES >FILE
"""
import random
import sys


def main():
    chains, residues = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(18)
    mean_length = residues / chains
    out = sys.stdout
    out.write("# respred -slist -pc -sdev 1 -a generated.act nets.lst\n"
              "# -slist   1                    Use synlist [Default is single synfile]\n"
              "# -pc      1                    Print predicted classification\n"
              "# -sdev    1                    Print sdev\n"
              "# Input alphabet ACDEFGHIKLMNPQRSTVWYX\n"
              "# Output alphabet HEC\n")
    letters = "ACDEFGHIKLMNPQRSTVWY"
    runs = {"H": (4, 20), "E": (3, 10), "C": (2, 12)}
    other = {"H": "EC", "E": "HC", "C": "HE"}
    done = 0
    for n in range(chains):
        left = chains - n
        length = max(30, int(rng.gauss(mean_length, mean_length / 3))) if left > 1 else residues - done
        length = max(1, min(length, residues - done - (left - 1)))
        name = "gen%05d_%s" % (n + 1, "ABCD"[n % 4])
        lines = []
        pos = 0
        while pos < length:
            cls = rng.choice("HEC")
            run = min(rng.randint(*runs[cls]), length - pos)
            label = cls if rng.random() < 0.75 else rng.choice(other[cls])
            for _ in range(run):
                pos += 1
                win = 0.45 + 0.5 * rng.random()
                rest = 1.0 - win
                a = rest * rng.random()
                means = {cls: win, other[cls][0]: a, other[cls][1]: rest - a}
                sd = [0.2 * rng.random() * rng.random() for _ in range(3)]
                lines.append("%s %s %s %d %.6f Sdev= %.6f %.6f Sdev= %.6f %.6f Sdev= %.6f %s\n" % (
                    label, rng.choice(letters), name, pos, means["H"], sd[0], means["E"], sd[1], means["C"], sd[2],
                    cls))
        out.write("".join(lines))
        done += length
    out.write("# Nlines %d processed thorugh 5 Neural Networks\n" % done)


if __name__ == "__main__":
    main()
