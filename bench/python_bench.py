#!/usr/bin/python3
"""Python against the command line: the same chains, one thread each.

    /usr/bin/python3 bench/python_bench.py [--build build] [--copies 10] [--repeat 5]

Run from the repository's top folder, on a build configured with
-DPYTHON=ON (the package is imported from BUILD/python). The workload is the
112 held-out chains (examples/test.fasta.gz) COPIES times over, written once
as plain residue files (letters for the sequence ensemble, the BLOSUM62
profile for the profile ensemble, both by respred-prep fasta). Each case is
timed as whole runs:

  command line  respred -slist -pc [-sdev 1] -a|-p FILE LIST >/dev/null, wall time
                of the process (start, reading the networks, reading and
                parsing the file, predicting, writing)
  Python        Ensemble(LIST) and predict(strings[, profiles=arrays]) in this
                process, wall time (reading the networks, predicting, the
                numpy arrays); the interpreter and numpy already loaded, the
                strings and arrays already in memory
  Python, file  Ensemble(LIST) and list(predict_file(FILE))

RESPRED_THREADS=1 and threads=1 throughout. The best of REPEAT runs of each
counts (the machine is shared: the best is the run least disturbed), and the
runs of the two sides alternate. Prints the times and the ratios.
"""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def best(times):
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--copies", type=int, default=10)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--sdev", action="store_true", help="with -sdev 1 / sdev=True")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import respred  # noqa: E402

    os.environ["RESPRED_THREADS"] = "1"
    cli = build / "respred"
    prep = build / "apps" / "respred-prep" / "respred-prep"
    chains = []
    with gzip.open("examples/test.fasta.gz", "rt") as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                chains.append([line[1:].split()[0], ""])
            elif line:
                chains[-1][1] += line
    work = Path(tempfile.mkdtemp(prefix="respred-python-bench-"))
    fasta = work / "chains.fasta"
    with fasta.open("w") as f:
        for i in range(args.copies):
            for name, seq in chains:
                f.write(f">{name}_{i}\n{seq}\n")
    act, prof = work / "chains.act", work / "chains.prof"
    subprocess.run([prep, "fasta", "-o", act, fasta], check=True)
    subprocess.run([prep, "fasta", "--profile", "blosum62", "-o", prof, fasta], check=True)
    strings = [(c.name, c.letters) for c in respred.read_residues(act)]
    profiles = {c.name: c.values for c in respred.read_residues(prof)}
    residues = sum(len(s) for _, s in strings)
    sdev = ["-sdev", "1"] if args.sdev else []

    def run_cli(option, path, lst):
        began = time.perf_counter()
        subprocess.run([cli, "-slist", "-pc", *sdev, option, path, lst], stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - began

    def run_python(lst, with_profiles):
        began = time.perf_counter()
        ens = respred.Ensemble(lst)
        ens.predict(strings, profiles=profiles if with_profiles else None, sdev=args.sdev, threads=1)
        return time.perf_counter() - began

    def run_python_file(lst, option, path):
        began = time.perf_counter()
        ens = respred.Ensemble(lst)
        kw = {"activity" if option == "-a" else "profile": path}
        for _ in ens.predict_file(**kw, sdev=args.sdev, threads=1):
            pass
        return time.perf_counter() - began

    print(f"{len(strings)} chains, {residues} residues; best of {args.repeat} whole runs, one thread")
    print(f"{'ensemble':<10} {'command line':>13} {'Python':>9} {'ratio':>6} {'Python, file':>13} {'ratio':>6}")
    for label, lst, option, path, with_profiles in (
            ("sequence", "examples/nets_seq.lst", "-a", act, False),
            ("profile", "examples/nets_prof.lst", "-p", prof, True)):
        t_cli, t_py, t_file = [], [], []
        for _ in range(args.repeat):
            t_cli.append(run_cli(option, path, lst))
            t_py.append(run_python(lst, with_profiles))
            t_file.append(run_python_file(lst, option, path))
        c, p, fl = best(t_cli), best(t_py), best(t_file)
        print(f"{label:<10} {c * 1000:>10.1f} ms {p * 1000:>6.1f} ms {p / c:>6.2f} {fl * 1000:>10.1f} ms {fl / c:>6.2f}")
    for f in (fasta, act, prof):
        f.unlink()
    work.rmdir()


if __name__ == "__main__":
    main()
