"""ExtraMetrics on random lengths, dtypes and values (NaN, infinities, signed
zeros, ties, objects, lengths that lie): the Gini functions give exactly what
the numpy formulation gives, or fail as it fails (refusing NaN and infinities
as scikit-learn's metrics do); the root errors what scikit-learn's errors
give."""
import math
import random
import sys
import warnings

import numpy as np
import pytest
from sklearn.metrics import mean_squared_error, mean_squared_log_error

from zelkor_libs.sklearn.extra_metrics import ExtraMetrics


def refuse_non_finite(values):
    try:
        read = np.asarray(values, dtype=float)
    except Exception:
        return  # left to the formulation's own error
    if not np.isfinite(read).all():
        raise ValueError("Input contains NaN or infinity.")


def numpy_gini(actual, pred):
    assert len(actual) == len(pred)
    refuse_non_finite(actual)
    refuse_non_finite(pred)
    table = np.asarray(np.c_[actual, pred, np.arange(len(actual))], dtype=float)
    table = table[np.lexsort((table[:, 2], -1 * table[:, 1]))]
    gini_sum = table[:, 0].cumsum().sum() / table[:, 0].sum()
    gini_sum -= (len(actual) + 1) / 2.0
    return gini_sum / len(actual)


class Lying:
    """An array-like whose length is not its data's."""

    def __init__(self, values, length):
        self.values, self.length = values, length

    def __len__(self):
        return self.length

    def __array__(self, dtype=None, copy=None):
        return self.values


SPECIALS = [np.nan, np.inf, -np.inf, 0.0, -0.0, 1e308, -1e-308]


def random_column(rng, n):
    kind = rng.choice(["float64", "float32", "float16", "int8", "uint64", "bool", "int64",
                       "object", "list", "complex", "str", "column"])
    values = np.array([rng.choice([rng.gauss(0, 1), rng.randrange(-3, 4), *SPECIALS[:5]])
                       for _ in range(n)])
    if rng.random() < 0.3:
        values = np.round(values)
    if kind == "list":
        return values.tolist()
    if kind == "object":
        return values.astype(object)
    if kind == "str":
        return values.astype(str)
    if kind == "column":
        return values.reshape(-1, 1)
    if kind.startswith("float"):
        return values.astype(kind)
    with np.errstate(all="ignore"):
        return np.nan_to_num(values).astype(kind)


def outcome(call):
    try:
        return call()
    except Exception as error:
        return error


def same_outcome(ours, theirs):
    if isinstance(theirs, Exception):
        return type(ours) is type(theirs)
    if isinstance(ours, Exception):
        return False
    return ours == theirs or (math.isnan(ours) and math.isnan(theirs))


def turns(seed, count):
    """One random generator, handed out `count` times with warnings silenced."""
    rng = random.Random(seed)
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        for _ in range(count):
            yield rng


@pytest.mark.parametrize("seed", range(3))
def test_random_gini_calls(seed):
    calls = 0
    for rng in turns(seed, 400):
        n = rng.choice([0, 1, 2, 3, 8, 9, 129, 300])
        actual = random_column(rng, n)
        pred = random_column(rng, n if rng.random() < 0.9 else n + 1)
        if rng.random() < 0.05:
            actual = Lying(np.asarray(actual), rng.choice([n, n + 2, sys.maxsize]))
            pred = Lying(np.asarray(pred), len(actual))
        expected = outcome(lambda: numpy_gini(actual, pred))
        assert same_outcome(outcome(lambda: ExtraMetrics.gini(actual, pred)), expected)
        expected = outcome(lambda: numpy_gini(actual, pred) / numpy_gini(actual, actual))
        assert same_outcome(
            outcome(lambda: ExtraMetrics.normalized_gini_coefficient(actual, pred)),
            expected)
        calls += 2
    print(f"gini and normalized_gini_coefficient: {calls} calls")


@pytest.mark.parametrize("seed", range(2))
def test_random_root_errors(seed):
    calls = 0
    for rng in turns(seed, 150):
        n = rng.choice([1, 2, 5, 40])
        y_true, y_pred = random_column(rng, n), random_column(rng, n)
        weights = rng.choice([None, [1.0] * n, [0.0] * n])
        multioutput = rng.choice(["uniform_average", "raw_values", "bad"])
        for ours, error in ((ExtraMetrics.root_mean_squared_error, mean_squared_error),
                            (ExtraMetrics.root_mean_squared_log_error,
                             mean_squared_log_error)):
            theirs = outcome(lambda: error(y_true, y_pred, sample_weight=weights,
                                           multioutput=multioutput) ** 0.5)
            result = outcome(lambda: ours(y_true, y_pred, weights, multioutput))
            if isinstance(theirs, Exception):
                assert type(result) is type(theirs)
            else:
                assert np.array_equal(result, theirs, equal_nan=True)
            calls += 1
    print(f"root errors: {calls} calls")
