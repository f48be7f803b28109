#!/usr/bin/python3
"""Predicts the chains of a FASTA file with an ensemble and prints, for
each chain, its name, length and predicted classes; --svg DIR also writes
each chain's picture, --csv FILE a table of every residue (pandas).

    python3 python/examples/predict.py examples/sample.fasta
    python3 python/examples/predict.py --list examples/nets_seq.lst --svg /tmp/pictures examples/test.fasta.gz

Run from the repository's top folder (the example lists name their weight
files relative to it), with the package installed or on PYTHONPATH
(build/python after a build with -DPYTHON=ON).
"""

import argparse
import gzip
import os

import respred


def read_fasta(path):
    """(name, sequence) pairs; the name is the header's first word."""
    name, lines = None, []
    with (gzip.open(path, "rt") if path.endswith(".gz") else open(path)) as f:
        for line in f:
            if line.startswith(">"):
                if name is not None:
                    yield name, "".join(lines)
                name, lines = line[1:].split()[0], []
            else:
                lines.append(line.strip())
    if name is not None:
        yield name, "".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("fasta")
    ap.add_argument("--list", default="examples/nets_seq.lst", help="the ensemble's list file")
    ap.add_argument("--svg", metavar="DIR", help="write NAME.svg pictures into DIR")
    ap.add_argument("--csv", metavar="FILE", help="write every residue's means (needs pandas)")
    args = ap.parse_args()

    ensemble = respred.Ensemble(args.list)
    try:
        predictions = ensemble.predict(read_fasta(args.fasta), sdev=True)
    except respred.Error as e:
        raise SystemExit(str(e))
    for p in predictions:
        print(f"{p.name}\t{len(p)}\t{p.classes}")
    if args.svg:
        os.makedirs(args.svg, exist_ok=True)
        for p in predictions:
            with open(os.path.join(args.svg, p.name + ".svg"), "w") as f:
                f.write(p.svg())
    if args.csv:
        respred.to_frame(predictions).to_csv(args.csv, index=False)


if __name__ == "__main__":
    main()
