"""The date modules on random tables: random shapes, dtypes, missing-value
markers, date texts of several formats and hostile objects. Every call ends
in a result or a Python exception, never a crash; each module runs about a
second."""
import random
import time
import warnings

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations

SECONDS = 1.0
EXTRACTORS = [name for name, value in vars(clock_parts).items()
              if isinstance(value, type) and value.__module__ == clock_parts.__name__]
OPTIONS = ["all", "Datetime", "DateToFloatTimestamp", "DateToTimestamp", "Timestamp",
           "FloatTimestamp", "Year", "Month", "Week", "DayOfYear", "DayOfMonth", "DayOfWeek",
           "Hour", "Minute", "Second", "nonsense"]


class Raising:
    """Every comparison, hash and text of it raises."""

    def __eq__(self, other):
        raise RuntimeError("eq")

    def __hash__(self):
        raise RuntimeError("hash")

    def __str__(self):
        raise RuntimeError("str")

    __repr__ = __str__


class Odd(str):
    """A text equal to everything, with a constant hash."""

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


VALUES = ["2020-01-31", "2021-12-01 10:20:30", "01/02/2020", "13/01/2020", "13.01.2012",
          "Jan 5 2020", "2020-01-01T00:00:00.5", "2020-01-01 10:00+01:00", "1969-12-31",
          "3000-01-01", "?", "", "-", "word", "12", "2.5", None, np.nan, 7, 2.5, 2 ** 70, True,
          pd.NaT, np.datetime64("2020-01-01"), Raising(), Odd("2020-02-02"), "\udcff"]
MARKERS = [["?", "", "-", np.nan], [], ["word"], [Raising()], [Odd("x")]]


def random_table(rng):
    rows, columns = rng.choice([0, 1, 2, 5, 30]), rng.choice([1, 2, 3, 6])
    pool = rng.sample(VALUES, rng.randint(1, 6))
    cells = [[rng.choice(pool) for _ in range(columns)] for _ in range(rows)]
    X = np.empty((rows, columns), dtype=object)
    for r, row in enumerate(cells):
        for c, value in enumerate(row):
            X[r, c] = value
    kind = rng.random()
    if kind < 0.1:
        return X.ravel()
    if kind < 0.2:
        try:
            return X.astype(str)
        except Exception:
            return X
    if kind < 0.25:
        return np.arange(rows * columns, dtype=float).reshape(rows, columns)
    return X


def random_indices(rng, X):
    width = X.shape[1] if X.ndim == 2 else 1
    return rng.choice([[], [0], list(range(width)), [width], [-1], [0, 0], None, (0,),
                       [np.int64(0)], [1.5]])


def call(function, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            function(*args, **kwargs)
        except Exception:
            pass


def extractor_calls(rng, X):
    cls = getattr(clock_parts, rng.choice(EXTRACTORS))
    t = cls(random_indices(rng, X) or [0], delete_source_columns=rng.random() < 0.3)
    method = rng.choice(["transform", "fit_transform", "is_valid"])
    call(getattr(t, method), X)


def aggregation_calls(rng, X):
    width = X.shape[1] if X.ndim == 2 else 1
    call(apply_date_aggregations, X, random_indices(rng, X), rng.sample(OPTIONS, rng.randint(0, 3)),
         rng.random() < 0.5, rng.choice([None, [], [f"h{i}" for i in range(width)]]),
         rng.random() < 0.5, rng.random() < 0.5)


def detector_calls(rng, X):
    try:
        d = DateDatasetDetector(X, None, missing_values_reference_list=rng.choice(MARKERS))
    except Exception:
        return
    for method in rng.sample(["detect", "get_date_columns", "is_valid"], 2):
        call(getattr(d, method))


def transformer_calls(rng, X):
    width = X.shape[1] if X.ndim == 2 else 1
    t = DateTransformer(rng.choice([None, ["all"], ["Year", "Week"], ["nonsense"]]),
                        rng.random() < 0.3, rng.choice([None, [f"h{i}" for i in range(width)]]),
                        rng.choice(MARKERS + [None]))
    if rng.random() < 0.5:
        call(t.fit_transform, X)
    else:
        call(t.fit, X)
        call(t.transform, random_table(rng))


MODULES = {"clock_parts": extractor_calls, "calendar_rollup": aggregation_calls,
           "calendar_sniffer": detector_calls, "calendar_expander": transformer_calls}


@pytest.mark.parametrize("module", list(MODULES))
def test_random_calls_end_in_python(module, capsys):
    rng, calls, end = random.Random(module), 0, time.monotonic() + SECONDS
    while time.monotonic() < end:
        MODULES[module](rng, random_table(rng))
        calls += 1
    with capsys.disabled():
        print(f"\n{module}: {calls} fuzzed calls")
    assert calls > 0
