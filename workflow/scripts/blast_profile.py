#!/usr/bin/env python3
"""Profile lines for respred from PSI-BLAST searches.

Every chain of a FASTA file (read by respred-prep fasta, so chain names and
letters follow its rules) is searched on its own by psiblast against a
protein database, and the ASCII PSSM psiblast writes becomes the chain's
profile lines (respred-prep pssm --scale SCALE, checked against the chain's
letters). The chains' lines are written to OUT in the file's order.

psiblast writes no PSSM for a chain without a hit. Such a chain gets its
BLOSUM62 rows (respred-prep fasta --profile blosum62, brought to the scale of
the PSSM values) and a warning on standard error, or, with --no-hits error,
fails the run. NOHITS lists those chains, one name a line (empty when every
chain had a hit).

Usage: blast_profile.py --psiblast PROGRAM --prep PROGRAM --db DB
           [--options OPTIONS] [--threads N] [--scale logistic|half]
           [--no-hits blosum62|error] [--log FILE] FASTA OUT NOHITS
"""
import argparse
import math
import os
import shlex
import subprocess
import sys
import tempfile


class ProfileError(Exception):
    pass


def chains(residue_file):
    """(name, letters) of every chain of respred-prep fasta's residue lines,
    in order."""
    found = []
    with open(residue_file, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            words = line.split()
            if len(words) < 4:
                continue
            if not found or found[-1][0] != words[2]:
                found.append((words[2], []))
            found[-1][1].append(words[1])
    return [(name, "".join(letters)) for name, letters in found]


def rescale(line, scale):
    """A respred-prep fasta BLOSUM62 line (each score s as 1/(1+e^(-s/2)) with
    4 decimals) with its values on respred-prep pssm's SCALE."""
    if scale == "half":
        return line
    words = line.split()
    values = []
    for w in words[4:]:
        v = float(w)
        score = round(-2.0 * math.log(1.0 / v - 1.0))  # whole scores: 4 decimals keep them apart
        values.append(" %.4f" % (1.0 / (1.0 + math.exp(-score))))
    return " ".join(words[:4]) + "".join(values) + "\n"


def run(argv, log):
    log.flush()
    done = subprocess.run(argv, stdout=log, stderr=log)
    if done.returncode != 0:
        raise ProfileError(f"{os.path.basename(argv[0])} ended with status {done.returncode}: {shlex.join(argv)}")


def profile(a, log, warn):
    no_hits = []
    with tempfile.TemporaryDirectory(prefix="blast_profile.") as tmp:
        residues = os.path.join(tmp, "residues.res")
        run([a.prep, "fasta", "-o", residues, a.fasta], log)
        with open(a.out + ".part", "w", encoding="utf-8", errors="surrogateescape") as out:
            for k, (name, letters) in enumerate(chains(residues), start=1):
                query = os.path.join(tmp, f"chain-{k}.fasta")
                pssm = os.path.join(tmp, f"chain-{k}.pssm")
                lines = os.path.join(tmp, f"chain-{k}.prof")
                with open(query, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(f">{name}\n{letters}\n")
                run([a.psiblast, "-query", query, "-db", a.db, "-out_ascii_pssm", pssm, "-out", os.devnull,
                     "-num_threads", str(a.threads)] + shlex.split(a.options), log)
                if os.path.exists(pssm):
                    run([a.prep, "pssm", "--scale", a.scale, "--name", name, "--fasta", query, "-o", lines, pssm], log)
                    with open(lines, encoding="utf-8", errors="surrogateescape") as f:
                        out.writelines(f)
                    continue
                if a.no_hits == "error":
                    raise ProfileError(f"The chain {name} of {a.fasta} has no PSI-BLAST hit in {a.db}, so no PSSM "
                                       f"(no_hits: error; no_hits: blosum62 gives it BLOSUM62 rows)")
                warn(f"Warning. The chain {name} of {a.fasta} has no PSI-BLAST hit in {a.db}: "
                     f"its profile is its BLOSUM62 rows")
                no_hits.append(name)
                run([a.prep, "fasta", "--profile", "blosum62", "-o", lines, query], log)
                with open(lines, encoding="utf-8", errors="surrogateescape") as f:
                    out.writelines(rescale(line, a.scale) for line in f)
    with open(a.nohits + ".part", "w", encoding="utf-8", errors="surrogateescape") as f:
        f.writelines(name + "\n" for name in no_hits)
    os.replace(a.nohits + ".part", a.nohits)
    os.replace(a.out + ".part", a.out)


def main(argv):
    p = argparse.ArgumentParser(description="Profile lines from PSI-BLAST searches, one a chain.")
    p.add_argument("--psiblast", default="psiblast")
    p.add_argument("--prep", default="respred-prep")
    p.add_argument("--db", required=True, help="the protein database (makeblastdb -dbtype prot)")
    p.add_argument("--options", default="", help="further psiblast options, one string")
    p.add_argument("--threads", type=int, default=1, help="psiblast -num_threads")
    p.add_argument("--scale", choices=("logistic", "half"), default="logistic")
    p.add_argument("--no-hits", choices=("blosum62", "error"), default="blosum62")
    p.add_argument("--log", help="where the programs' messages go (default: standard error)")
    p.add_argument("fasta")
    p.add_argument("out")
    p.add_argument("nohits")
    a = p.parse_args(argv)
    with open(a.log, "w", encoding="utf-8") if a.log else open(sys.stderr.fileno(), "w", closefd=False) as log:

        def warn(text):
            """A line for the log and, when that is a file, standard error too."""
            print(text, file=log, flush=True)
            if a.log:
                print(text, file=sys.stderr, flush=True)

        try:
            profile(a, log, warn)
        except (ProfileError, OSError) as e:
            for part in (a.out + ".part", a.nohits + ".part"):
                if os.path.exists(part):
                    os.remove(part)
            warn(f"Error. {e}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
