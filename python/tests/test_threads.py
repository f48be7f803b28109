"""Threads: the engine's threads, Python threads sharing one ensemble, and
Ctrl-C between sequences."""

import _thread
import gzip
import os
import threading
import time

import pytest

import respred
from conftest import EXAMPLES, printed


def digits(predictions):
    return [(p.name, printed(p.means), printed(p.sdev)) for p in predictions]


@pytest.mark.parametrize("threads", [1, 2, 3])
def test_any_thread_count_gives_the_same_predictions(seq_ensemble, test_chains, threads):
    one = digits(seq_ensemble.predict(test_chains[:40], sdev=True, threads=1))
    assert digits(seq_ensemble.predict(test_chains[:40], sdev=True, threads=threads)) == one
    from_file = seq_ensemble.predict_file(EXAMPLES / "test.act.gz", sdev=True, threads=threads)
    assert [d[1:] for d in digits(from_file)][:40] == [d[1:] for d in one]


def test_respred_threads_is_read_at_each_call(seq_ensemble, test_chains, monkeypatch):
    monkeypatch.setenv("RESPRED_THREADS", "many")
    with pytest.raises(respred.Error, match="RESPRED_THREADS must be a number"):
        seq_ensemble.predict(test_chains[:2])
    monkeypatch.setenv("RESPRED_THREADS", "2")
    assert len(seq_ensemble.predict(test_chains[:2])) == 2


def test_two_python_threads_share_one_ensemble(seq_ensemble, prof_ensemble, test_chains, blosum_profile):
    profiles = {r.name: r.values for r in respred.read_residues(blosum_profile)}
    jobs = [
        lambda: seq_ensemble.predict(test_chains, sdev=True, threads=1),
        lambda: seq_ensemble.predict(list(reversed(test_chains)), sdev=True, threads=2),
        lambda: prof_ensemble.predict(test_chains, profiles=profiles, sdev=True, threads=1),
        lambda: list(seq_ensemble.predict_file(EXAMPLES / "test.act.gz", sdev=True, threads=1)),
    ]
    alone = [digits(job()) for job in jobs]
    results = [None] * (2 * len(jobs))
    start = threading.Barrier(len(results))

    def run(i):
        start.wait()
        results[i] = digits(jobs[i % len(jobs)]())

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == alone + alone
    assert alone[1] == list(reversed(alone[0]))


def test_the_interpreter_runs_while_a_prediction_runs(seq_ensemble, test_chains):
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    began = time.monotonic()
    seq_ensemble.predict(test_chains * 3, threads=1)
    ended = time.monotonic()
    stop.set()
    t.join()
    assert sum(began < x < ended for x in ticks) >= 10


@pytest.mark.parametrize("how", ["strings", "file"])
def test_ctrl_c_stops_a_long_prediction_between_sequences(seq_ensemble, test_chains, tmp_path, how):
    # 100 copies of the held-out chains: 2.8 million residues, several seconds
    many = [(f"{n}_{i}", s) for i in range(100) for n, s in test_chains]
    if how == "file":
        path = tmp_path / "many.act"
        path.write_bytes(gzip.decompress((EXAMPLES / "test.act.gz").read_bytes()) * 100)
        run = lambda: list(seq_ensemble.predict_file(path, threads=1))
    else:
        run = lambda: seq_ensemble.predict(many, threads=1)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    began = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        run()
        time.sleep(30)  # the run ended first: the interrupt comes here, and the time check fails
    assert time.monotonic() - began < 2.0
    timer.join()
    # Nothing carries over: the next prediction is the usual one.
    chains = test_chains[:5]
    assert digits(seq_ensemble.predict(chains, sdev=True)) == digits(
        respred.Ensemble("examples/nets_seq.lst").predict(chains, sdev=True))
