"""Predictions from Python are the command line's, digit for digit."""

import numpy as np
import pytest

import respred
from conftest import EXAMPLES, assert_same, parse_predictions, printed, run_cli


def test_sequences_as_strings_give_the_command_lines_predictions(seq_ensemble, test_chains, cli_seq):
    predictions = seq_ensemble.predict(dict(test_chains), sdev=True)
    assert len(predictions) == 112
    assert sum(len(p) for p in predictions) == 27629
    assert_same(predictions, cli_seq)
    p = predictions[0]
    assert p.means.dtype == np.float32 and p.means.shape == (len(p.sequence), 3)
    assert p.sdev.shape == p.means.shape and p.outputs == "HEC"
    assert set(p.labels) == {"?"}


def test_blosum_profiles_give_the_command_lines_predictions(prof_ensemble, test_chains, blosum_profile, cli_prof):
    profiles = {r.name: r.values for r in respred.read_residues(blosum_profile)}
    assert all(v.shape[1] == 20 for v in profiles.values())
    predictions = prof_ensemble.predict(test_chains, profiles=profiles, sdev=True)
    assert_same(predictions, cli_prof)


@pytest.mark.parametrize("ensemble,option,path", [
    ("examples/nets_seq.lst", "-a", EXAMPLES / "test.act.gz"),
    ("examples/nets_prof.lst", "-p", EXAMPLES / "test.prof.gz"),
])
def test_residue_files_give_the_command_lines_predictions(respred_cli, ensemble, option, path):
    out, status = run_cli(respred_cli, "-slist", "-pc", "-sdev", "1", option, path, ensemble)
    assert status == 0
    ens = respred.Ensemble(ensemble)
    kw = {"activity" if option == "-a" else "profile": path}
    predictions = list(ens.predict_file(**kw, sdev=True))
    assert_same(predictions, parse_predictions(out))
    assert "".join(p.labels for p in predictions) == "".join(
        "".join(e.labels) for e in parse_predictions(out))


def test_skipped_residues_are_left_out_as_respred_leaves_them(respred_cli, tmp_path):
    # Labels '-' (the default skip label) on some lines: those residues are
    # not predicted, and the others keep their numbers in the sequence.
    lines = (EXAMPLES / "sample.act").read_text().splitlines()
    lines = ["-" + l[1:] if i % 7 in (0, 3) else l for i, l in enumerate(lines)]
    path = tmp_path / "skips.act"
    path.write_text("\n".join(lines) + "\n")
    out, _ = run_cli(respred_cli, "-slist", "-pc", "-a", path, "examples/nets_seq.lst")
    predictions = list(respred.Ensemble("examples/nets_seq.lst").predict_file(path))
    assert_same(predictions, parse_predictions(out), sdev=False)
    assert all(p.sdev is None for p in predictions)
    assert "-" not in "".join(p.labels for p in predictions)
    kept = [i + 1 for i in range(71) if i % 7 not in (0, 3)]
    assert predictions[0].numbers.tolist() == kept and len(predictions[0]) == len(kept)


class Record:
    """Biopython's SeqRecord as predict reads it: .id and .seq (a Seq, whose str() is the letters)."""

    class Seq:
        def __init__(self, text):
            self.text = text

        def __str__(self):
            return self.text

    def __init__(self, name, text):
        self.id, self.seq = name, Record.Seq(text)


@pytest.mark.parametrize("form", [
    lambda chains: dict(chains),
    lambda chains: chains,
    lambda chains: iter([list(c) for c in chains]),
    lambda chains: [Record(n, s) for n, s in chains],
    lambda chains: ((n, s.lower()[:30] + "\n " + s[30:]) for n, s in chains),  # letters as fasta takes them
], ids=["mapping", "pairs", "iterator of lists", "records", "lower case and blanks"])
def test_every_form_of_sequences_gives_the_same_predictions(seq_ensemble, test_chains, cli_seq, form):
    chains = test_chains[:6]
    assert_same(seq_ensemble.predict(form(chains), sdev=True), cli_seq[:6])


def test_letters_outside_the_alphabets_are_predicted_as_respred_predicts_them(respred_cli, prep_cli, seq_ensemble,
                                                                               tmp_path):
    chains = [("odd_1", "MKBZUO*XJLVA"), ("odd_2", "bzu*acdefghiklmnpqrstvwy")]
    fasta = tmp_path / "odd.fasta"
    fasta.write_text("".join(f">{n}\n{s}\n" for n, s in chains))
    act = tmp_path / "odd.act"
    assert run_cli(prep_cli, "fasta", "-o", act, fasta)[1] == 0
    out, status = run_cli(respred_cli, "-slist", "-pc", "-sdev", "1", "-a", act, "examples/nets_seq.lst")
    assert status == 0
    assert_same(seq_ensemble.predict(chains, sdev=True), parse_predictions(out))


def test_activity_values_are_pasted_as_the_a_option_pastes_them(respred_cli, prof_ensemble, tmp_path):
    # A first level's means as activity values after the profile; the profile
    # ensemble does not take them, so its input count is refused the same way.
    chains = list(respred.read_residues(EXAMPLES / "sample.prof"))
    means = {c.name: np.full((len(c.letters), 3), 0.25, dtype=np.float32) for c in chains}
    act = tmp_path / "means.act"
    act.write_text("".join(f"? {l} {c.name} {i + 1} 0.25 0.25 0.25\n" for c in chains for i, l in enumerate(c.letters)))
    out, status = run_cli(respred_cli, "-slist", "-pc", "-p", EXAMPLES / "sample.prof", "-a", act,
                          "examples/nets_prof.lst")
    assert status == 1
    with pytest.raises(respred.Error) as e:
        prof_ensemble.predict([(c.name, c.letters) for c in chains], profiles={c.name: c.values for c in chains},
                              activities=means)
    assert str(e.value) == out.rstrip("\n").splitlines()[-1]


@pytest.mark.parametrize("settings,options", [
    (dict(imin=-1.0, imax=2.0), ["-imin", "-1.0", "-imax", "2.0"]),
    (dict(z=50), ["-z", "50"]),
    (dict(skip="?"), ["-s", "?"]),
])
def test_settings_act_as_the_command_lines_options(respred_cli, prep_cli, test_chains, tmp_path, settings, options):
    chains = test_chains[:5]
    fasta = tmp_path / "five.fasta"
    fasta.write_text("".join(f">{n}\n{s}\n" for n, s in chains))
    act = tmp_path / "five.act"
    assert run_cli(prep_cli, "fasta", "-o", act, fasta)[1] == 0  # labels '?'
    out, status = run_cli(respred_cli, "-slist", "-pc", "-sdev", "1", *options, "-a", act, "examples/nets_seq.lst")
    assert status == 0
    expected = parse_predictions(out)
    ens = respred.Ensemble("examples/nets_seq.lst", **settings)
    from_file = list(ens.predict_file(act, sdev=True))
    if settings.get("skip") == "?":
        # Every residue skipped: respred prints none, and each sequence's
        # prediction is empty. Strings carry no labels: every residue is
        # predicted, whatever the skip label.
        assert expected == [] and ens.settings["skip"] == "?"
        assert [(p.name, len(p), p.means.shape) for p in from_file] == [(n, 0, (0, 3)) for n, _ in chains]
        default = respred.Ensemble("examples/nets_seq.lst").predict(chains)
        assert [printed(p.means) for p in ens.predict(chains)] == [printed(p.means) for p in default]
    else:
        assert_same(from_file, expected)
        assert_same(ens.predict(chains, sdev=True), expected)


def test_two_ensembles_keep_their_own_settings(seq_ensemble, test_chains):
    chains = test_chains[:4]
    wide = respred.Ensemble("examples/nets_seq.lst", imin=-1.0, imax=2.0)
    small = respred.Ensemble("examples/nets_seq.lst", z=10)
    runs = [e.predict(chains) for e in (wide, seq_ensemble, small, wide, seq_ensemble)]
    assert [printed(p.means) for p in runs[0]] == [printed(p.means) for p in runs[3]]
    assert [printed(p.means) for p in runs[1]] == [printed(p.means) for p in runs[4]]
    assert [printed(p.means) for p in runs[0]] != [printed(p.means) for p in runs[1]]
    assert [printed(p.means) for p in runs[2]] != [printed(p.means) for p in runs[1]]


def test_an_ensemble_from_weight_files_is_the_lists(seq_ensemble, test_chains, tmp_path):
    chains = test_chains[:8]
    paths = [f"examples/seq_{i}.syn" for i in range(1, 6)]
    weights = [1.0, 0.5, 2.0, 1.0, 0.25]
    lst = tmp_path / "weighted.lst"
    lst.write_text("".join(f"{p} {w}\n" for p, w in zip(paths, weights)))
    from_list = respred.Ensemble(lst).predict(chains, sdev=True)
    from_files = respred.Ensemble.from_networks(paths, weights).predict(chains, sdev=True)
    assert [printed(p.means) + printed(p.sdev) for p in from_files] == \
        [printed(p.means) + printed(p.sdev) for p in from_list]
    unweighted = respred.Ensemble.from_networks(paths)
    assert unweighted.networks == [(p, 1.0) for p in paths]
    assert [printed(p.means) for p in unweighted.predict(chains)] == \
        [printed(p.means) for p in seq_ensemble.predict(chains)]
