"""Every error is a respred.Error with the command line's message; the
interpreter goes on, and the next call gives what a fresh one gives."""

import re
import subprocess
import sys

import numpy as np
import pytest

import respred
from conftest import EXAMPLES, printed

SAMPLE = [("1adz_A", "DYKDDDDKLKPDFCFLEEDPGICRGYITRYFYNNQTKQCERFKYGGCLGNMNNFETLEECKNICEDGPNGF")]


def cli_message(exe, *args):
    """What respred or respred-prep prints for its error: standard error when
    it wrote there (without the "hint:" lines that may follow the message),
    else the last line of standard output."""
    p = subprocess.run([exe, *map(str, args)], capture_output=True, text=True)
    assert p.returncode == 1
    err = "".join(line for line in p.stderr.splitlines(keepends=True) if not line.startswith("hint:"))
    return err.rstrip("\n") if err else p.stdout.rstrip("\n").splitlines()[-1]


def fasta_message(prep, tmp_path, text):
    """respred-prep fasta's message for a FASTA text, without its file and line."""
    path = tmp_path / "in.fasta"
    path.write_text(text)
    return re.sub(r"^Error\. \S+ line \d+: ", "Error. ", cli_message(prep, "fasta", path))


@pytest.fixture
def files(tmp_path):
    bad_list = tmp_path / "bad.lst"
    bad_list.write_text("examples/seq_1.syn\n   \n")
    missing_net = tmp_path / "missing.lst"
    missing_net.write_text("examples/seq_1.syn\nexamples/nothere.syn 2.0\n")
    narrow = tmp_path / "narrow.prof"
    narrow.write_text("".join(" ".join(l.split()[:23]) + "\n" for l in (EXAMPLES / "sample.prof").open()))
    return {"bad_list": bad_list, "missing_net": missing_net, "narrow": narrow,
            "no_file": tmp_path / "nothere.act", "no_list": tmp_path / "nothere.lst"}


# (case, what Python does, the command line that fails the same way)
ENGINE_ERRORS = [
    ("missing list", lambda f: respred.Ensemble(f["no_list"]),
     lambda f: ["-slist", "-a", EXAMPLES / "sample.act", f["no_list"]]),
    ("bad list", lambda f: respred.Ensemble(f["bad_list"]),
     lambda f: ["-slist", "-a", EXAMPLES / "sample.act", f["bad_list"]]),
    ("list naming a missing network", lambda f: respred.Ensemble(f["missing_net"]),
     lambda f: ["-slist", "-a", EXAMPLES / "sample.act", f["missing_net"]]),
    ("missing network", lambda f: respred.Ensemble.from_networks(["examples/seq_1.syn", "examples/nothere.syn"]),
     lambda f: ["-slist", "-a", EXAMPLES / "sample.act", f["missing_net"]]),
    ("missing residue file", lambda f: list(respred.Ensemble("examples/nets_seq.lst").predict_file(f["no_file"])),
     lambda f: ["-slist", "-a", f["no_file"], "examples/nets_seq.lst"]),
    ("profile of the wrong width, from a file",
     lambda f: list(respred.Ensemble("examples/nets_prof.lst").predict_file(profile=f["narrow"])),
     lambda f: ["-slist", "-p", f["narrow"], "examples/nets_prof.lst"]),
    ("profile of the wrong width, from an array",
     lambda f: respred.Ensemble("examples/nets_prof.lst").predict(
         SAMPLE, profiles={"1adz_A": np.zeros((71, 19), dtype=np.float32)}),
     lambda f: ["-slist", "-p", f["narrow"], "examples/nets_prof.lst"]),
    ("sequence ensemble given a profile alone",
     lambda f: respred.Ensemble("examples/nets_seq.lst").predict(SAMPLE, profiles={"1adz_A": np.zeros((71, 20))}),
     lambda f: ["-slist", "-p", EXAMPLES / "sample.prof", "examples/nets_seq.lst"]),
    ("profile ensemble given letters alone", lambda f: respred.Ensemble("examples/nets_prof.lst").predict(SAMPLE),
     lambda f: ["-slist", "-a", EXAMPLES / "sample.act", "examples/nets_prof.lst"]),
    ("no residue file", lambda f: list(respred.Ensemble("examples/nets_seq.lst").predict_file()),
     lambda f: ["-slist", "examples/nets_seq.lst"]),
]


@pytest.mark.parametrize("case,python,cli", ENGINE_ERRORS, ids=[c[0] for c in ENGINE_ERRORS])
def test_errors_carry_the_command_lines_message(respred_cli, files, case, python, cli):
    with pytest.raises(respred.Error) as e:
        python(files)
    assert str(e.value) == cli_message(respred_cli, *cli(files))
    assert e.value.status == 1


# (case, sequences, the FASTA text that respred-prep fasta refuses the same way)
LETTER_ERRORS = [
    ("empty sequence", {"a": ""}, ">a\n\n"),
    ("blanks alone", {"a": " \t\n"}, ">a\n \t\n"),
    ("digit", [("b", "AC1D")], ">b\nAC1D\n"),
    ("gap", [("b", "AC-D")], ">b\nAC-D\n"),
    ("control character", [("b", "AC\x01D")], ">b\nAC\x01D\n"),
    ("letter outside ASCII", [("b", "ACÉD")], ">b\nACÉD\n"),
    ("only a stop", {"a": "*"}, ">a\n*\n"),
]


@pytest.mark.parametrize("case,sequences,fasta", LETTER_ERRORS, ids=[c[0] for c in LETTER_ERRORS])
def test_letters_are_refused_as_respred_prep_fasta_refuses_them(seq_ensemble, prep_cli, tmp_path, case, sequences,
                                                                 fasta):
    with pytest.raises(respred.Error) as e:
        seq_ensemble.predict(sequences)
    assert str(e.value) == fasta_message(prep_cli, tmp_path, fasta)


def test_one_stop_at_the_end_is_dropped_as_respred_prep_fasta_drops_it(seq_ensemble):
    stop, plain, two = seq_ensemble.predict({"a": "ACDEF*", "b": "ACDEF", "c": "ACDEF**"})
    assert stop.sequence == "ACDEF" and two.sequence == "ACDEF*"
    assert (stop.means == plain.means).all()


ARGUMENT_ERRORS = [
    ("non-string sequence", dict(sequences={"a": 42}), respred.InputTypeError, "Error. the sequence of a is not a string but int"),
    ("bytes sequence", dict(sequences=[("a", b"ACD")]), respred.InputTypeError, "Error. the sequence of a is not a string but bytes"),
    ("one string", dict(sequences="ACDEF"), respred.InputTypeError, None),
    ("neither pair nor record", dict(sequences=[("a", "AC", "D")]), respred.InputTypeError, None),
    ("non-string name", dict(sequences=[(7, "ACD")]), respred.InputTypeError, "Error. the name of sequence 1 is not a string"),
    ("name with a blank", dict(sequences={"my chain": "ACD"}), respred.Error,
     "Error. sequence 1: the chain name holds white space (0x20 at byte 3)"),
    ("missing profile", dict(sequences={"a": "ACD"}, profiles={"b": np.zeros((3, 20))}), respred.Error,
     "Error. no profile for a"),
    ("profile rows", dict(sequences={"a": "ACD"}, profiles={"a": np.zeros((4, 20))}), respred.Error,
     "Error. the profile of a has 4 rows for 3 residues"),
    ("profile of one dimension", dict(sequences={"a": "ACD"}, profiles={"a": np.zeros(3)}), respred.Error,
     "Error. the profile of a has 1 dimensions; it needs two (residues x values)"),
    ("profile of text", dict(sequences={"a": "ACD"}, profiles={"a": np.array([["x"] * 20] * 3)}),
     respred.InputTypeError, "Error. the profile of a is not an array of numbers"),
    ("threads zero", dict(sequences={"a": "ACD"}, threads=0), respred.Error,
     "Error. threads must be a number from 1 to 1024, not 0"),
    ("threads text", dict(sequences={"a": "ACD"}, threads="2"), respred.InputTypeError,
     "Error. threads must be a whole number"),
]


@pytest.mark.parametrize("case,kwargs,error,message", ARGUMENT_ERRORS, ids=[c[0] for c in ARGUMENT_ERRORS])
def test_arguments_of_the_wrong_kind_are_refused(seq_ensemble, case, kwargs, error, message):
    with pytest.raises(error) as e:
        seq_ensemble.predict(**kwargs)
    assert isinstance(e.value, respred.Error)
    if error is respred.InputTypeError:
        assert isinstance(e.value, TypeError)
    if message is not None:
        assert str(e.value) == message


@pytest.mark.parametrize("kwargs,message", [
    (dict(skip="--"), "Error. skip must be one (ASCII) character, not '--'"),
    (dict(z="5"), "Error. z must be a whole number, not str"),
    (dict(imin=None), "Error. imin must be a number, not NoneType"),
])
def test_settings_are_checked(kwargs, message):
    with pytest.raises(respred.Error, match=re.escape(message)):
        respred.Ensemble("examples/nets_seq.lst", **kwargs)


def test_a_call_after_an_error_gives_what_a_fresh_interpreter_gives(seq_ensemble, files, test_chains):
    chains = test_chains[:10]
    before = [printed(p.means) for p in seq_ensemble.predict(chains)]
    for _, python, _ in ENGINE_ERRORS:
        with pytest.raises(respred.Error):
            python(files)
    for bad in ({"a": ""}, [("b", "AC1D")], {"a": 42}):
        with pytest.raises(respred.Error):
            seq_ensemble.predict(bad)
    after = [printed(p.means) for p in seq_ensemble.predict(chains)]
    script = ("import respred, sys\n"
              "from conftest import read_fasta, printed, EXAMPLES\n"
              "chains = read_fasta(EXAMPLES / 'test.fasta.gz')[:10]\n"
              "print(repr([printed(p.means) for p in respred.Ensemble('examples/nets_seq.lst').predict(chains)]))\n")
    fresh = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                           env=dict(__import__("os").environ, PYTHONPATH=":".join(sys.path)))
    assert before == after == eval(fresh.stdout)
