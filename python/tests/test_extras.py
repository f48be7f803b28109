"""Residue files read chain by chain, streaming, frames and pictures."""

import gzip
import itertools
import sys
import threading
import time

import numpy as np
import pytest

import respred
from conftest import EXAMPLES, run_cli


def test_read_residues_gives_the_chains_of_a_residue_file():
    chains = list(respred.read_residues(EXAMPLES / "sample.prof"))
    lines = [l.split() for l in (EXAMPLES / "sample.prof").read_text().splitlines()]
    assert [c.name for c in chains] == ["1adz_A", "4at1_B", "1cs4_B", "2v6b_A", "1llc_A"]
    assert "".join(c.letters for c in chains) == "".join(l[1] for l in lines)
    assert "".join(c.labels for c in chains) == "".join(l[0] for l in lines)
    assert np.concatenate([c.positions for c in chains]).tolist() == [int(l[3]) for l in lines]
    values = np.concatenate([c.values for c in chains])
    assert values.dtype == np.float32
    assert values.tolist() == np.array([[float(v) for v in l[4:]] for l in lines], dtype=np.float32).tolist()
    letters_only = next(respred.read_residues(EXAMPLES / "test.act.gz"))
    assert letters_only.values.shape == (len(letters_only.letters), 0)


def test_predict_file_streams_a_sequence_at_a_time(seq_ensemble, test_chains, tmp_path):
    # 100 copies of the held-out chains (2.8 million residues) take seconds
    # to predict; the first prediction comes at once, and leaving the stream
    # stops the run.
    path = tmp_path / "many.act"
    path.write_bytes(gzip.decompress((EXAMPLES / "test.act.gz").read_bytes()) * 100)
    began = time.monotonic()
    stream = seq_ensemble.predict_file(path, threads=1)
    first = next(stream)
    assert first.name == test_chains[0][0] and first.sequence == test_chains[0][1]
    assert [p.name for p in itertools.islice(stream, 3)] == [n for n, _ in test_chains[1:4]]
    stream.close()
    assert time.monotonic() - began < 1.0


def test_a_stream_left_early_stops_its_run(seq_ensemble, tmp_path):
    path = tmp_path / "many.act"
    path.write_bytes(gzip.decompress((EXAMPLES / "test.act.gz").read_bytes()) * 20)
    before = threading.active_count()
    for p in seq_ensemble.predict_file(path, threads=2):
        break
    stream = seq_ensemble.predict_file(path)
    next(stream)
    stream.close()
    assert threading.active_count() == before


def test_to_frame_has_a_row_per_residue(seq_ensemble, test_chains):
    pd = pytest.importorskip("pandas")
    predictions = seq_ensemble.predict(test_chains[:3], sdev=True)
    frame = respred.to_frame(predictions)
    assert isinstance(frame, pd.DataFrame)
    assert list(frame.columns) == ["name", "number", "letter", "label", "class", "H", "E", "C",
                                   "sdev_H", "sdev_E", "sdev_C"]
    assert len(frame) == sum(len(p) for p in predictions)
    last = predictions[2]
    rows = frame[frame.name == last.name]
    assert "".join(rows.letter) == last.sequence and "".join(rows["class"]) == last.classes
    assert rows[["H", "E", "C"]].to_numpy().tolist() == last.means.tolist()
    assert list(respred.to_frame(seq_ensemble.predict(test_chains[:1])).columns)[-1] == "C"


def test_to_frame_without_pandas_says_what_it_needs(seq_ensemble, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="to_frame needs pandas"):
        respred.to_frame(seq_ensemble.predict({"a": "ACDEFGHIK"}))


def test_the_picture_is_respred_prep_plots(respred_cli, prep_cli, tmp_path):
    out, status = run_cli(respred_cli, "-slist", "-pc", "-sdev", "1", "-a", EXAMPLES / "sample.act",
                          "examples/nets_seq.lst")
    assert status == 0
    (tmp_path / "pred.txt").write_text(out)
    _, status = run_cli(prep_cli, "plot", "-o", tmp_path / "svg", tmp_path / "pred.txt")
    assert status == 0
    predictions = list(respred.Ensemble("examples/nets_seq.lst").predict_file(EXAMPLES / "sample.act", sdev=True))
    for p in predictions:
        assert p._repr_svg_() == (tmp_path / "svg" / f"{p.name}.svg").read_text(), p.name
    out, _ = run_cli(respred_cli, "-slist", "-pc", "-a", EXAMPLES / "sample.act", "examples/nets_seq.lst")
    (tmp_path / "pred2.txt").write_text(out)
    run_cli(prep_cli, "plot", "-w", "60", "-o", tmp_path / "svg2", tmp_path / "pred2.txt")
    p = next(respred.Ensemble("examples/nets_seq.lst").predict_file(EXAMPLES / "sample.act"))
    assert p.svg(width=60) == (tmp_path / "svg2" / f"{p.name}.svg").read_text()


def test_the_examples_of_the_package_documentation_run():
    import doctest
    assert doctest.testmod(respred).failed == 0
