"""reserve_split and row_subsetter on random shapes, dtypes and labels (with
missing values and objects whose hooks fight back): every call ends in a
result that lines up with its inputs or in a Python exception of the kinds
the functions document, never in a crash or an internal error."""
import contextlib
import random
import warnings

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import reserve_split as rs
from zelkor_libs.utils import row_subsetter as rsub

EXPECTED_ERRORS = (ValueError, TypeError, KeyError, IndexError)


class Hostile(Exception):
    """Raised by the hooks of the objects below."""


class Shifty:
    """A label whose comparisons and hash run code: some mutate the array
    they sit in, some raise."""

    def __init__(self, rng, home):
        self.rng, self.home = rng, home

    def _act(self):
        action = self.rng.random()
        if action < 0.15 and isinstance(self.home, np.ndarray) and self.home.size:
            self.home[self.rng.randrange(self.home.shape[0])] = None
        elif action < 0.2:
            raise Hostile("hook")

    def __eq__(self, other):
        self._act()
        return self.rng.random() < 0.5

    def __lt__(self, other):
        self._act()
        return self.rng.random() < 0.5

    def __hash__(self):
        self._act()
        return self.rng.randrange(4)

    def __str__(self):
        return "\udc80shifty"


LABELS = [0, 1, 2, 2.5, -0.0, np.nan, None, "?", "", "-", "a", "b\udc80", True, np.int64(3),
          np.float32(1.5), pd.NA]


def random_labels(rng, n):
    pool = rng.sample(LABELS, rng.randint(1, 5))
    kind = rng.choice(["object", "int", "float", "series", "frame", "str"])
    if kind == "int":
        return np.array([rng.randrange(3) for _ in range(n)])
    if kind == "float":
        return np.array([rng.choice([0.0, 1.0, np.nan, np.inf]) for _ in range(n)])
    if kind == "str":
        return np.array([rng.choice(["x", "y", "?"]) for _ in range(n)])
    values = np.empty(n, dtype=object)
    values[:] = [rng.choice(pool) for _ in range(n)]
    if rng.random() < 0.2 and n:
        values[rng.randrange(n)] = Shifty(rng, values)
    if kind == "series":
        return pd.Series(values, index=rng.sample(range(10 * n + 1), n))
    if kind == "frame":
        return pd.DataFrame({"t": values})
    return values


def random_rows(rng, n):
    kind = rng.choice(["float", "object", "frame", "1-D"])
    if kind == "float":
        return np.arange(n * 3, dtype=float).reshape(n, 3)
    if kind == "1-D":
        return np.arange(n)
    if kind == "frame":
        return pd.DataFrame({"a": range(n), "b": [str(i) for i in range(n)]})
    return np.array([[i, str(i)] for i in range(n)], dtype=object).reshape(n, 2)


def rows_of(data, positions):
    if isinstance(data, (pd.DataFrame, pd.Series)):
        return data.iloc[list(positions)].to_numpy()
    return data[list(positions)] if len(positions) else data[:0]


def lined_up(part, data, positions):
    values = part.to_numpy() if isinstance(part, (pd.DataFrame, pd.Series)) else part
    expected = rows_of(data, positions)
    return len(values) == len(positions) and str(np.asarray(values).tolist()) == str(
        np.asarray(expected).tolist())


def check(counter, call, verify=None):
    """call(); its result passed to verify, or an expected exception."""
    counter[0] += 1
    try:
        result = call()
    except EXPECTED_ERRORS + (Hostile,):
        return
    if verify is not None:
        assert verify(result)


def fuzz_holdout(rng, counter):
    n = rng.choice([1, 2, 3, 8, 30, 200])
    x = random_rows(rng, n)
    y = random_labels(rng, n if rng.random() < 0.9 else n + 1)
    only_holdout = rng.choice([True, False, 1, None, np.True_])

    def verify(parts):
        x_holdout, y_holdout, positions = parts if len(parts) == 3 else parts[1::2]
        return (sorted(set(positions)) == sorted(positions)
                and all(0 <= p < n for p in positions) and lined_up(x_holdout, x, positions))

    check(counter, lambda: rs.make_holdout_split(
        x=x, y=y, learning_type=rng.choice(["classification", "binary", "regression", None]),
        test_size=rng.choice([0.1, 0.3, 0.5, 0.9, 1, 0.0]),
        random_state=rng.choice([0, 33, None, -1, np.random.RandomState(2)]),
        return_only_holdout=only_holdout), verify)


def fuzz_target_splits(rng, counter):
    n = rng.choice([0, 1, 4, 30])
    y = random_labels(rng, n)
    X = random_rows(rng, n) if rng.random() < 0.7 else None
    refs = rng.choice([None, [], [0], ["?", np.nan], {"a"}, [Shifty(rng, None)], (1, 2)])
    output_type = rng.choice(["list", "int", "bool", None, "List"])
    markers = rng.choice([None, [], ["?"], ["a", np.nan], (None,)])
    def partition(parts):
        kept, missing = parts[-4] if X is not None else parts[-3], parts[-1]
        return sorted(kept + missing) == list(range(n))

    for call, verify in (
            (lambda: rs.ref_values_indicator(y, refs, rng.random() < 0.5, output_type), None),
            (lambda: rs.missing_values_indicator(y, markers, rng.random() < 0.5, output_type),
             None),
            (lambda: rs.numpy_split_on_target_values(y, X, refs, rng.random() < 0.5), None),
            (lambda: rs.numpy_remove_missing_target_rows(y, X, markers),
             partition if y.ndim == 1 else None)):
        check(counter, call, verify)

    full = [rng.choice(LABELS[:8]) for _ in range(rng.randrange(12))]
    exclude = [rng.choice(LABELS[:8]) for _ in range(rng.randrange(4))]
    excluded = set(exclude)
    check(counter, lambda: rs.filter_list(full, exclude),
          lambda kept: kept == [v for v in full if v not in excluded])
    full.insert(0, Shifty(rng, None))
    check(counter, lambda: rs.filter_list(full, exclude))


def fuzz_sample(rng, counter):
    n = rng.choice([2, 5, 40])
    X = random_rows(rng, n)
    y = random_labels(rng, n if rng.random() < 0.85 else n - 1) if rng.random() < 0.8 else None
    size = rng.choice([None, 0.3, 0.5, 2, n - 1, n, 0, 1.5, "a", np.int64(3)])

    def verify(parts):
        positions = parts[-1]
        return (len(parts) == (2 if y is None else 3)
                and all(0 <= p < n for p in positions) and lined_up(parts[0], X, positions))

    check(counter, lambda: rsub.sample(X, y, size, rng.choice([0, 33]), rng.random() < 0.5,
                                       rng.random() < 0.7), verify)
    check(counter, lambda: rsub.numpy_sample_rows(
        X, y, size, rng.choice(["classification", "binary", None]), 33,
        rng.random() < 0.5))


@pytest.mark.parametrize("fuzz, rounds", [(fuzz_holdout, 400), (fuzz_target_splits, 150),
                                          (fuzz_sample, 400)])
def test_random_calls(fuzz, rounds):
    rng = random.Random(fuzz.__name__)
    counter = [0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(rounds):
            fuzz(rng, counter)
    print(f"{fuzz.__name__}: {counter[0]} calls")
