"""Fixtures of the package's tests: the programs of the build (RESPRED,
RESPRED_PREP; run_pytest.sh sets them), the example chains and the command
line's own predictions of them. The tests run from the repository's top
folder, where the example lists name their weight files."""

import gzip
import os
import subprocess
from pathlib import Path

import pytest

import respred

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def program(var, default):
    path = os.environ.get(var, str(ROOT / default))
    if not os.access(path, os.X_OK):
        pytest.skip(f"{path} is not built ({var})")
    return path


@pytest.fixture(scope="session", autouse=True)
def top_folder():
    os.chdir(ROOT)


@pytest.fixture(scope="session")
def respred_cli():
    return program("RESPRED", "build/respred")


@pytest.fixture(scope="session")
def prep_cli():
    return program("RESPRED_PREP", "build/apps/respred-prep/respred-prep")


def run_cli(exe, *args, env=None):
    """(stdout, exit status) of a program run with RESPRED_THREADS=1 unless `env` says otherwise."""
    full = dict(os.environ, RESPRED_THREADS="1", **(env or {}))
    p = subprocess.run([exe, *map(str, args)], capture_output=True, text=True, env=full)
    return p.stdout, p.returncode


class Printed:
    """One sequence as respred prints it: letters, labels, residue numbers,
    each residue's means and deviations as printed (text) and its class."""

    def __init__(self, name):
        self.name = name
        self.letters, self.labels, self.classes = [], [], []
        self.numbers, self.means, self.sdev = [], [], []


def parse_predictions(text):
    """The prediction lines of respred -pc [-sdev 1] output, per sequence in order."""
    seqs = []
    last = None
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        f = line.split()
        number = int(f[3])
        if last is None or f[2] != last.name or number <= last.numbers[-1]:
            last = Printed(f[2])
            seqs.append(last)
        vals = f[4:-1]
        last.labels.append(f[0])
        last.letters.append(f[1])
        last.numbers.append(number)
        last.classes.append(f[-1])
        if "Sdev=" in vals:
            last.means.append(vals[0::3])
            last.sdev.append(vals[2::3])
        else:
            last.means.append(vals)
    return seqs


def printed(values):
    """An array's values as respred prints them (%f), row by row."""
    return [["%f" % v for v in row] for row in values.tolist()]


def assert_same(predictions, expected, sdev=True):
    assert [p.name for p in predictions] == [e.name for e in expected]
    for p, e in zip(predictions, expected):
        assert p.sequence == "".join(e.letters), p.name
        assert p.classes == "".join(e.classes), p.name
        assert p.numbers.tolist() == e.numbers, p.name
        assert printed(p.means) == e.means, p.name
        if sdev:
            assert printed(p.sdev) == e.sdev, p.name


def read_fasta(path):
    records, name = [], None
    with gzip.open(path, "rt") if str(path).endswith(".gz") else open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(">"):
                name = line[1:].split()[0]
                records.append([name, ""])
            elif line:
                records[-1][1] += line
    return [tuple(r) for r in records]


@pytest.fixture(scope="session")
def test_chains():
    """The 112 held-out chains: (name, sequence) pairs."""
    return read_fasta(EXAMPLES / "test.fasta.gz")


@pytest.fixture(scope="session")
def blosum_profile(tmp_path_factory, prep_cli):
    """respred-prep fasta --profile blosum62 of the held-out chains: the file."""
    out = tmp_path_factory.mktemp("prof") / "test.prof"
    _, status = run_cli(prep_cli, "fasta", "--profile", "blosum62", "-o", out, EXAMPLES / "test.fasta.gz")
    assert status == 0
    return out


@pytest.fixture(scope="session")
def seq_ensemble():
    return respred.Ensemble("examples/nets_seq.lst")


@pytest.fixture(scope="session")
def prof_ensemble():
    return respred.Ensemble("examples/nets_prof.lst")


@pytest.fixture(scope="session")
def cli_seq(respred_cli):
    out, status = run_cli(respred_cli, "-slist", "-pc", "-sdev", "1", "-a", EXAMPLES / "test.act.gz",
                          "examples/nets_seq.lst")
    assert status == 0
    return parse_predictions(out)


@pytest.fixture(scope="session")
def cli_prof(respred_cli, blosum_profile):
    out, status = run_cli(respred_cli, "-slist", "-pc", "-sdev", "1", "-p", blosum_profile, "examples/nets_prof.lst")
    assert status == 0
    return parse_predictions(out)
