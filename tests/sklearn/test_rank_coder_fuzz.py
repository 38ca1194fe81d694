"""RankCoder and its encoding functions on random columns: OrdinalEncoder's
answers (or the functions' rules written in Python) wherever those are
defined, and a Python result or exception whatever hostile objects do."""
import math
import numbers
import random

import numpy as np
import pandas as pd
import pytest
from sklearn.preprocessing import OrdinalEncoder

from zelkor_libs.sklearn.rank_coder import (
    RankCoder,
    _fast_encode,
    _fast_encode_python,
    _original_encode_check_unknown,
    _original_encode_numpy,
)

TEXTS = ["a", "b", "ab", "", "?", "-", "a much longer category text", "é", "\udc80"]
NUMBERS = [0, 1, -3, 2.5, -0.0, 1e20, 2 ** 70, True, np.int64(4), np.float64(0.5)]
MISSING = [None, np.nan, float("nan"), np.float64("nan"), np.float32("nan")]
KINDS = ["texts", "numbers", "mixed", "U", "S", "int", "float"]


class Hostile:
    """An element whose hash, comparisons and conversion to float run
    `action` (which frees or resizes what a walk reads) or raise."""

    def __init__(self, rng, action, key):
        self.rng, self.action, self.key = rng, action, key

    def _act(self):
        if self.rng.random() < 0.1:
            raise ValueError("hostile")
        self.action()

    def __hash__(self):
        self._act()
        return hash(self.key)

    def __eq__(self, other):
        self._act()
        return other == self.key

    def __lt__(self, other):
        self._act()
        return self.rng.random() < 0.5

    def __float__(self):
        self._act()
        return float("nan")


numbers.Real.register(Hostile)


def is_missing(v):
    return v is None or (isinstance(v, numbers.Real) and not isinstance(v, numbers.Integral)
                         and math.isnan(v))


def random_values(rng, kind, n):
    """n values of a column kind, as a list."""
    if kind in ("texts", "U", "S"):
        pool = rng.sample(TEXTS, rng.randint(1, 5))
        if kind == "S":
            pool = [t.encode("utf-8", "surrogateescape") for t in pool]
    elif kind in ("numbers", "int"):
        pool = rng.sample(NUMBERS if kind == "numbers" else [0, 1, -3, 7, 2 ** 40], 3)
    elif kind == "float":
        pool = [0.5, -1.0, 3.0, np.nan]
    else:
        pool = rng.sample(TEXTS, 2) + rng.sample(NUMBERS, 2)
    if kind in ("texts", "numbers", "mixed") and rng.random() < 0.6:
        pool += rng.sample(MISSING, rng.randint(1, 3))
    return [rng.choice(pool) for _ in range(n)]


def column(rng, kind, n):
    values = random_values(rng, kind, n)
    if kind in ("U", "S"):
        return np.array(values)
    if kind == "int":
        return np.array(values, dtype=np.int64)
    if kind == "float":
        return np.array(values, dtype=float)
    out = np.empty(n, dtype=object)
    out[:] = values
    return out


def outcome(call):
    try:
        return call()
    except Exception as error:
        return error


def same(a, b):
    """Equal results, or errors of one type."""
    if isinstance(a, Exception) or isinstance(b, Exception):
        assert type(a) is type(b), (a, b)
        return
    a, b = np.asarray(a), np.asarray(b)
    assert a.shape == b.shape
    assert [repr(v) for v in a.ravel().tolist()] == [repr(v) for v in b.ravel().tolist()]


# The encoding functions against their rules written in Python

def check_unknown_rule(values, uniques):
    """The sorted texts of the unknown values and the valid mask."""
    if values.dtype != object:
        known = np.isin(values, uniques)
        if values.dtype.kind in "fc" and np.asarray(uniques).dtype.kind in "fc" and \
                np.isnan(uniques).any():
            known |= np.isnan(values)
        return sorted({repr(v) for v in values[~known].tolist()}), known.tolist()
    plain = {u for u in uniques.tolist() if not is_missing(u)}
    none_known = any(u is None for u in uniques)
    nan_known = any(is_missing(u) and u is not None for u in uniques)

    def known(v):
        if v is None:
            return none_known
        if is_missing(v):
            return nan_known
        return v in plain

    mask = [known(v) for v in values]
    unknown = {v for v, k in zip(values, mask) if not k and not is_missing(v)}
    missing = {repr(None) if v is None else repr(np.nan)
               for v, k in zip(values, mask) if not k and is_missing(v)}
    return sorted({repr(v) for v in unknown} | missing), mask


def categories_of(values):
    """The categories scikit-learn's encoders find: sorted, missing values
    last (None if any objects do not sort together)."""
    if values.dtype != object:
        return np.unique(values)
    present = [v for v in values if not is_missing(v)]
    try:
        ordered = sorted(set(present))
    except TypeError:
        return None
    ordered += [None] * any(v is None for v in values)
    ordered += [np.nan] * (len(present) + values.tolist().count(None) < len(values))
    return np.array(ordered, dtype=object)


def codes_rule(values, uniques, table):
    if values.dtype != object:
        return np.searchsorted(uniques, values)
    nan_code = next((code for key, code in table.items() if is_missing(key) and key is not None),
                    None)
    return [table[v] if v in table or not is_missing(v) or v is None else nan_code
            for v in values]


def fuzz_functions(rng):
    kind = rng.choice(KINDS)
    values = column(rng, kind, rng.choice([0, 1, 3, 20, 200]))
    others = column(rng, kind, 5)
    uniques = categories_of(np.concatenate([values, others]))
    if uniques is None:  # texts and numbers do not sort together
        return
    if values.dtype == object:
        reference = outcome(lambda: np.array(sorted(set(values)), dtype=object))
        same(outcome(lambda: _fast_encode_python(values)), reference)
    else:
        same(_original_encode_numpy(values), np.unique(values))

    unknown, mask = _original_encode_check_unknown(values, uniques, return_mask=True)
    assert not unknown and mask.all()
    some = categories_of(others) if rng.random() < 0.5 else uniques[: len(uniques) // 2]
    unknown, mask = _original_encode_check_unknown(values, some, True)
    expected_unknown, expected_mask = check_unknown_rule(values, some)
    assert sorted(repr(v) for v in unknown) == expected_unknown
    assert mask.tolist() == expected_mask

    table = {u: rng.choice([i, i + 2 ** 70, float(i)]) if rng.random() < 0.1 else i
             for i, u in enumerate(uniques.tolist())}
    uniques_back, codes = _fast_encode(values, uniques, True, table=table)
    assert uniques_back is uniques
    same(codes, codes_rule(values, uniques, table))
    if values.dtype != object and not all(expected_mask):
        assert isinstance(outcome(lambda: _fast_encode(values, some, True)), ValueError)


def fuzz_hostile_functions(rng):
    n = rng.choice([1, 5, 50, 3000])
    values = column(rng, rng.choice(["texts", "numbers"]), n)
    table = {v: i for i, v in enumerate(set(values.tolist()) - {None})}

    def resize():
        if rng.random() < 0.3:
            values.resize(rng.randint(0, n + 5), refcheck=False)

    def rewrite():
        if len(values):
            values[rng.randrange(len(values))] = rng.choice(TEXTS + MISSING)

    def clear_table():
        table.clear()
        table[Hostile(rng, resize, "a")] = 1

    for _ in range(rng.randint(1, 4)):
        action = rng.choice([resize, rewrite, clear_table])
        values[rng.randrange(n)] = Hostile(rng, action, rng.choice(TEXTS))
    call = rng.choice([
        lambda: _fast_encode(values, encode=True),
        lambda: _fast_encode(values, np.array(list(table), dtype=object), True, table=table),
        lambda: _fast_encode_python(values, None, True, table),
        lambda: _original_encode_check_unknown(values, np.array(TEXTS[:4], dtype=object), True),
    ])
    result = outcome(call)
    assert isinstance(result, (tuple, np.ndarray, Exception)), result


# RankCoder against OrdinalEncoder

def random_table(rng, n):
    """Training data: one numpy array of a kind, or a frame of mixed kinds."""
    if rng.random() < 0.5:
        kind = rng.choice(KINDS)
        width = rng.randint(1, 3)
        return np.stack([column(rng, kind, n) for _ in range(width)], axis=1)
    frame = {}
    for i in range(rng.randint(1, 3)):
        kind = rng.choice(["texts", "numbers", "int", "float", "str"])
        if kind == "str":
            values = random_values(rng, "texts", n)
            frame[f"c{i}"] = pd.Series([v if v is None or isinstance(v, str) else np.nan
                                        for v in values], dtype=pd.StringDtype(na_value=np.nan))
        else:
            frame[f"c{i}"] = column(rng, kind, n)
    return pd.DataFrame(frame)


def later_rows(rng, X, n):
    """Rows of X in another order, some holding values never seen."""
    rows = [rng.randrange(len(X)) for _ in range(n)] if len(X) else []
    later = X.iloc[rows].reset_index(drop=True) if isinstance(X, pd.DataFrame) else X[rows]
    if isinstance(later, np.ndarray) and later.dtype == object and n and rng.random() < 0.5:
        later = later.copy()
        later[rng.randrange(n), rng.randrange(later.shape[1])] = rng.choice(
            ["never seen", -99, None, np.nan])
    return later


def settings(rng, X):
    out = {"handle_unknown": "error"}
    if rng.random() < 0.3:
        categories = outcome(lambda: OrdinalEncoder().fit(X).categories_)
        if not isinstance(categories, Exception):
            given = [list(c) for c in categories]
            for c in given:
                if c and isinstance(c[0], (str, bytes)):
                    rng.shuffle(c)
            out["categories"] = given
    if rng.random() < 0.5:
        out["handle_unknown"] = "use_encoded_value"
        out["unknown_value"] = rng.choice([-1, np.nan])
    if rng.random() < 0.3:
        out["encoded_missing_value"] = -2
    return out


def fuzz_estimator(rng, hostile):
    X = random_table(rng, rng.choice([1, 4, 30]))
    if hostile and isinstance(X, np.ndarray):
        X = X.astype(object)

        def rewrite():
            X[rng.randrange(len(X)), 0] = rng.choice(TEXTS + MISSING)

        X[rng.randrange(len(X)), 0] = Hostile(rng, rewrite, rng.choice(TEXTS))
    options = settings(rng, X)
    reference = OrdinalEncoder(**options)
    ours = RankCoder(**{k: options[k] for k in ("categories", "handle_unknown") if k in options})
    for name in ("unknown_value", "encoded_missing_value"):
        if name in options:
            setattr(ours, name, options[name])
    later = later_rows(rng, X, rng.choice([1, 5, 40]))
    ours_fit = outcome(lambda: ours.fit(X))
    codes = outcome(lambda: ours.transform(later))
    if isinstance(codes, np.ndarray):
        outcome(lambda: ours.inverse_transform(codes.copy()))
    if hostile:
        return
    reference_fit = outcome(lambda: reference.fit(X))
    same(ours_fit if isinstance(ours_fit, Exception) else 0,
         reference_fit if isinstance(reference_fit, Exception) else 0)
    expected = outcome(lambda: reference.transform(later))
    same(codes, expected)
    if isinstance(codes, ValueError):
        assert str(codes).split("[")[0] == str(expected).split("[")[0]
    else:
        same(outcome(lambda: ours.inverse_transform(codes.copy())),
             outcome(lambda: reference.inverse_transform(expected.copy())))


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("seed", range(24))
def test_random_columns_and_hostile_objects(seed):
    rng = random.Random(seed)
    for _ in range(30):
        fuzz_functions(rng)
    for _ in range(10):
        fuzz_hostile_functions(rng)
    for _ in range(12):
        fuzz_estimator(rng, hostile=rng.random() < 0.2)
