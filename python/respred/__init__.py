"""Per-residue predictions of a respred network ensemble, from Python.

The values are respred's own: the same library computes them, and formatted
with ``%f`` they print the digits that ``respred -slist -pc -sdev 1`` prints
for the same residues.

    >>> import respred
    >>> ens = respred.Ensemble("examples/nets_seq.lst")   # as respred -slist reads it
    >>> [p] = ens.predict({"1adz_A": "DYKDDDDKLKPDFCFLEEDPGICRGYITRYFYNNQTKQCERFKYGG"})
    >>> p.classes[:10], p.means.shape, p.outputs
    ('CCCCCCCCCC', (46, 3), 'HEC')

Contents:

``Ensemble(path, *, imin=0.0, imax=1.0, z=1000, skip='-')``
    An ensemble from a network list file, its weight files named as
    ``respred -slist`` resolves them (relative to the working folder).
``Ensemble.from_networks(paths, weights=None, ...)``
    An ensemble from weight files, each with its weight (1.0 by default).
``Ensemble.predict(sequences, *, profiles=None, activities=None, sdev=False, threads=None)``
    Predictions of sequences held in memory, a list in input order.
``Ensemble.predict_file(activity=None, profile=None, *, sdev=False, threads=None)``
    Predictions of residue files (``-a``, ``-p``), one sequence at a time.
``Prediction``
    One sequence's predictions: ``name``, ``sequence``, ``means``, ``sdev``,
    ``classes``, ``outputs`` (and ``labels``, ``numbers``); in a notebook it
    shows as the picture of ``respred-prep plot``.
``read_residues(path)``
    The chains of a residue file, one at a time.
``to_frame(predictions)``
    A pandas DataFrame, one row per residue.
``Error``
    Raised for every error, with the command line's message.

Threads: a prediction runs on ``RESPRED_THREADS`` threads (by default one
per core), or on ``threads`` when given, with Python's interpreter lock
released, so other Python threads run meanwhile (one ensemble may predict on
several threads at once). Ctrl-C (KeyboardInterrupt) stops a prediction
between two sequences.
"""

import collections.abc as _abc
import os as _os
from typing import NamedTuple as _NamedTuple

import numpy as _np

from . import _respred
from ._respred import Error, InputTypeError, __version__

__all__ = ["Ensemble", "Prediction", "Residues", "read_residues", "to_frame", "Error", "InputTypeError",
           "__version__"]


def _path(p, what):
    try:
        path = _os.fspath(p)
    except TypeError:
        raise InputTypeError(f"Error. {what} must be a file name, not {type(p).__name__}") from None
    if isinstance(path, bytes):
        path = _os.fsdecode(path)
    return path


def _settings(imin, imax, z, skip):
    for name, v in (("imin", imin), ("imax", imax)):
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            raise InputTypeError(f"Error. {name} must be a number, not {type(v).__name__}")
    if isinstance(z, bool) or not isinstance(z, int):
        raise InputTypeError(f"Error. z must be a whole number, not {type(z).__name__}")
    if not isinstance(skip, str):
        raise InputTypeError(f"Error. skip must be a one-character string, not {type(skip).__name__}")
    if len(skip.encode("utf-8")) != 1:
        raise Error(f"Error. skip must be one (ASCII) character, not {skip!r}")
    if not -2**31 <= z < 2**31:
        raise Error(f"Error. z {z} is out of range")
    return dict(imin=float(imin), imax=float(imax), z=int(z), skip=skip)


def _entries(sequences):
    """(name, sequence) pairs of a mapping, of pairs, or of records with .id and .seq."""
    if isinstance(sequences, (str, bytes)):
        raise InputTypeError("Error. sequences must be a mapping of names to sequences, (name, sequence) pairs "
                             "or records with .id and .seq, not one string")
    if isinstance(sequences, _abc.Mapping):
        return list(sequences.items())
    try:
        items = iter(sequences)
    except TypeError:
        raise InputTypeError(f"Error. sequences must be a mapping or an iterable, not "
                             f"{type(sequences).__name__}") from None
    entries = []
    for item in items:
        if hasattr(item, "id") and hasattr(item, "seq"):  # a Biopython SeqRecord, or alike
            seq = item.seq
            entries.append((item.id, seq if isinstance(seq, str) else str(seq)))
        elif isinstance(item, (tuple, list)) and len(item) == 2:
            entries.append((item[0], item[1]))
        else:
            raise InputTypeError(f"Error. a sequence must be a (name, sequence) pair or a record with .id and "
                                 f".seq, not {type(item).__name__}")
    return entries


def _per_name(values, names, what):
    if values is None:
        return [None] * len(names)
    if not isinstance(values, _abc.Mapping):
        raise InputTypeError(f"Error. {what} must map names to arrays, not {type(values).__name__}")
    out = []
    for name in names:
        try:
            out.append(values[name])
        except KeyError:
            raise Error(f"Error. no {what[:-1] if what.endswith('s') else what} for {name}") from None
    return out


class Prediction:
    """One sequence's predictions.

    name      the sequence's name
    sequence  the letters of the residues predicted (upper-case)
    means     numpy float32 array, residues x outputs: the ensemble's means
    sdev      the same shape: their deviations (None unless sdev=True)
    classes   one class letter per residue: the output alphabet's letter of
              the largest mean (the first of equal ones), as respred -pc prints
    outputs   the output alphabet, e.g. "HEC"
    labels    the label of each residue (from a residue file; "?" for strings)
    numbers   numpy int32 array: each residue's number as respred prints it,
              counted from 1 over the whole sequence (skipped residues too)

    In a notebook a Prediction shows as the picture ``respred-prep plot``
    draws (``svg()`` gives it as text).
    """

    __slots__ = ("name", "sequence", "labels", "classes", "numbers", "means", "sdev", "outputs")

    def __init__(self, name, sequence, labels, classes, numbers, means, sdev, outputs):
        self.name = name
        self.sequence = sequence
        self.labels = labels
        self.classes = classes
        self.numbers = numbers
        self.means = means
        self.sdev = sdev
        self.outputs = outputs

    def __len__(self):
        return len(self.sequence)

    def __repr__(self):
        return (f"Prediction(name={self.name!r}, residues={len(self.sequence)}, outputs={self.outputs!r}, "
                f"sdev={'yes' if self.sdev is not None else 'no'})")

    def svg(self, width=100):
        """The picture of ``respred-prep plot`` (SVG text), ``width`` residues a row."""
        return _respred.picture(self.name, self.sequence, self.classes, self.labels, self.means, self.sdev,
                                self.outputs, int(width))

    def _repr_svg_(self):
        return self.svg()


class Residues(_NamedTuple):
    """One chain of a residue file."""

    name: str
    letters: str
    labels: str
    positions: _np.ndarray  # int32, the position column
    values: _np.ndarray     # float32, residues x values (no columns for lines without values)


def read_residues(path):
    """Yields the chains of a residue file ("LABEL LETTER NAME POS [values...]"
    lines; plain, gzip or compress) as ``Residues`` (name, letters, labels,
    positions, values), one chain at a time, read as respred reads ``-a``/``-p``."""
    reader = _respred.ResidueReader(_path(path, "path"))
    yield from (Residues(*t) for t in reader)


class Ensemble:
    """A network ensemble with the run's settings.

    ``Ensemble(path)`` reads the network list ``path`` as ``respred -slist``
    does (weight files named relative to the working folder, ``$`` references
    expanded). The settings are the command line's options: ``imin`` and
    ``imax`` (the input encoding's low and high values), ``z`` (divisor of the
    relative size) and ``skip`` (residues with this label are not predicted).
    """

    def __init__(self, path, *, imin=0.0, imax=1.0, z=1000, skip="-"):
        self._model = _respred.Model.from_list(_path(path, "path"), **_settings(imin, imax, z, skip))

    @classmethod
    def from_networks(cls, paths, weights=None, *, imin=0.0, imax=1.0, z=1000, skip="-"):
        """An ensemble of the weight files ``paths``, in that order, each with
        its weight (``weights``; 1.0 each when None), as a list file naming
        them would give."""
        if isinstance(paths, (str, bytes, _os.PathLike)):
            paths = [paths]
        paths = [_path(p, "a network") for p in paths]
        if weights is None:
            weights = [1.0] * len(paths)
        weights = list(weights)
        for w in weights:
            if isinstance(w, bool) or not isinstance(w, (int, float, _np.floating, _np.integer)):
                raise InputTypeError(f"Error. a weight must be a number, not {type(w).__name__}")
        self = cls.__new__(cls)
        self._model = _respred.Model.from_networks(paths, [float(w) for w in weights],
                                                   **_settings(imin, imax, z, skip))
        return self

    @property
    def outputs(self):
        """The output alphabet, e.g. "HEC"."""
        return self._model.alphabet

    @property
    def input_alphabet(self):
        return self._model.input_alphabet

    @property
    def networks(self):
        """(weight file, weight) of each network, in order."""
        return self._model.networks

    @property
    def settings(self):
        """imin, imax, z and skip as the ensemble runs them."""
        return self._model.settings

    def __repr__(self):
        return f"Ensemble({self._model.source!r}, networks={len(self.networks)}, outputs={self.outputs!r})"

    def predict(self, sequences, *, profiles=None, activities=None, sdev=False, threads=None):
        """Predicts every residue of every sequence; returns a list of
        ``Prediction`` in input order.

        sequences   a mapping of names to sequence strings, an iterable of
                    (name, sequence) pairs, or of records with ``.id`` and
                    ``.seq`` (Biopython's SeqRecord). Letters are taken as
                    ``respred-prep fasta`` takes them: upper-cased, blanks
                    and line ends dropped, '*' kept, any other character an
                    error; so is an empty sequence. Letters outside the
                    networks' alphabet are predicted as respred predicts them.
        profiles    a mapping of names to arrays (residues x values): the
                    profile input, as ``-p`` gives it
        activities  the same for the activity values (``-a``), e.g. a first
                    level's means; without profiles and activities each
                    sequence is an activity block of letters alone (as
                    ``respred-prep fasta`` writes it)
        sdev        also the deviations (``Prediction.sdev``)
        threads     threads that evaluate (default: RESPRED_THREADS)
        """
        entries = _entries(sequences)
        names = [e[0] for e in entries]
        seqs = [e[1] for e in entries]
        return self._wrap(self._model.predict(names, seqs, _per_name(profiles, names, "profiles"),
                                              _per_name(activities, names, "activities"), bool(sdev), threads))

    def predict_file(self, activity=None, profile=None, *, sdev=False, threads=None):
        """Yields the ``Prediction`` of each sequence of the residue files
        ``activity`` (``-a``) and ``profile`` (``-p``), read in step as
        respred reads them, one sequence at a time (memory holds a few
        sequences, not the files). Residues with the skip label are not
        predicted: the arrays hold the residues respred prints."""
        act = "" if activity is None else _path(activity, "activity")
        prof = "" if profile is None else _path(profile, "profile")
        run = self._model.stream(prof, act, bool(sdev), threads)
        alphabet = self._model.alphabet
        try:
            for t in run:
                yield Prediction(*t, alphabet)
        finally:
            run.close()

    def _wrap(self, results):
        alphabet = self._model.alphabet
        return [Prediction(*t, alphabet) for t in results]


def _output_name(outputs, j):
    return outputs[j] if j < len(outputs) else f"output {j + 1}"


def to_frame(predictions):
    """A pandas DataFrame of predictions (one Prediction or an iterable of
    them), one row per residue: name, number, letter, label, class, then one
    column per output mean named by its class letter, and ``sdev_X`` for the
    deviations when they are there."""
    try:
        import pandas as pd
    except ImportError as e:
        raise ImportError("respred.to_frame needs pandas (Debian: apt-get install python3-pandas; "
                          "or pip install pandas)") from e
    if isinstance(predictions, Prediction):
        predictions = [predictions]
    predictions = list(predictions)
    if not predictions:
        return pd.DataFrame({c: [] for c in ("name", "number", "letter", "label", "class")})
    K = predictions[0].means.shape[1]
    outputs = predictions[0].outputs
    with_sdev = all(p.sdev is not None for p in predictions)
    cols = {
        "name": _np.concatenate([_np.full(len(p.sequence), p.name, dtype=object) for p in predictions]),
        "number": _np.concatenate([p.numbers for p in predictions]),
        "letter": _np.concatenate([_np.array(list(p.sequence), dtype=object) for p in predictions]),
        "label": _np.concatenate([_np.array(list(p.labels), dtype=object) for p in predictions]),
        "class": _np.concatenate([_np.array(list(p.classes), dtype=object) for p in predictions]),
    }
    means = _np.concatenate([p.means for p in predictions])
    for j in range(K):
        cols[_output_name(outputs, j)] = means[:, j]
    if with_sdev:
        sdev = _np.concatenate([p.sdev for p in predictions])
        for j in range(K):
            cols["sdev_" + _output_name(outputs, j)] = sdev[:, j]
    return pd.DataFrame(cols)
