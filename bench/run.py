"""Speed of zelkor_libs against the numpy / pandas code a user would otherwise
write, on the same data in the same run.

    python bench/run.py [pair-name-substring ...]

Each pair is one function registered with @pair: it receives the shared data
and returns (ours, baseline), two callables without arguments. Every pair
prints one line: best-of times and the ratio baseline / ours (above 1 means
zelkor_libs is faster). Add a pair by writing one more decorated function.
"""
import logging
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd
from sklearn.compose import ColumnTransformer
from sklearn.impute import SimpleImputer
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import OrdinalEncoder

from zelkor_libs.transformers.exportable import (
    CatImputer,
    CompressStrings,
    FloatStr2Float,
    NumpyReplaceMissingValues,
    NumpyReplaceUnknownValues,
)
from zelkor_libs.utils import array_kit as ak

ROWS = 10 ** 6
MARKERS = ["?", "", "-"]
PAIRS = []


def pair(name):
    def register(function):
        PAIRS.append((name, function))
        return function
    return register


def mixed_column(rows, seed=0):
    """An object column mixing texts (some with spaces), ints, floats, NaN,
    None and the markers "?", "" and "-"."""
    rng = np.random.default_rng(seed)
    words = np.array([f"w{i}" for i in range(1000)] + [f"two w{i}" for i in range(200)],
                     dtype=object)
    kind = rng.integers(0, 100, rows)
    column = np.empty(rows, dtype=object)
    texts = kind < 45
    column[texts] = words[rng.integers(0, len(words), texts.sum())]
    for low, marker in zip((45, 50, 55), MARKERS):
        column[(kind >= low) & (kind < low + 5)] = marker
    ints = (kind >= 60) & (kind < 75)
    column[ints] = [int(v) for v in rng.integers(0, 1000, ints.sum())]
    floats = (kind >= 75) & (kind < 90)
    column[floats] = [float(v) for v in np.round(rng.random(floats.sum()) * 1000, 2)]
    column[(kind >= 90) & (kind < 96)] = np.nan
    column[kind >= 96] = None
    return column


def make_data(rows=ROWS):
    column = mixed_column(rows)
    texts = column[np.array([isinstance(v, str) for v in column])]
    numbers = column.copy()
    is_word = np.array([isinstance(v, str) and v not in MARKERS for v in numbers])
    numbers[is_word] = [str(v) for v in np.round(np.random.default_rng(1).random(is_word.sum()) * 100, 1)]
    return {"mixed": column, "texts": texts, "numbers": numbers}


@pair("numpy_isin vs np.isin | pd.isna")
def isin_vs_numpy(data):
    X = data["mixed"]
    return (lambda: ak.numpy_isin(X, MARKERS + [np.nan]),
            lambda: np.isin(X, MARKERS) | pd.isna(X))


@pair("numpy_isin vs pd.Series.isin | pd.isna")
def isin_vs_pandas(data):
    X = data["mixed"]
    return (lambda: ak.numpy_isin(X, MARKERS + [np.nan]),
            lambda: pd.Series(X).isin(MARKERS).to_numpy() | pd.isna(X))


@pair("numpy_compute_missing_indicator vs pd.Series.isin | pd.isna")
def missing_indicator_vs_pandas(data):
    X = data["mixed"]

    def baseline():
        series = pd.Series(X)
        masks = [series.isin([m]).to_numpy() for m in MARKERS] + [pd.isna(X)]
        return np.logical_or.reduce(masks), masks

    return lambda: ak.numpy_compute_missing_indicator(X, MARKERS + [np.nan]), baseline


@pair("numpy_replace_values vs pd.DataFrame.replace")
def replace_vs_replace(data):
    X = data["mixed"].reshape(-1, 1)
    return (lambda: ak.numpy_replace_values(X, np.nan, MARKERS + [np.nan]),
            lambda: pd.DataFrame(X).replace(MARKERS + [None], np.nan).to_numpy())


@pair("numpy_replace_values vs pd.DataFrame.mask")
def replace_vs_mask(data):
    X = data["mixed"].reshape(-1, 1)

    def baseline():
        frame = pd.DataFrame(X)
        return frame.mask(frame.isin(MARKERS) | frame.isna(), np.nan).to_numpy()

    return lambda: ak.numpy_replace_values(X, np.nan, MARKERS + [np.nan]), baseline


@pair("numpy_whatis vs infer_dtype + pd.unique")
def whatis_vs_pandas(data):
    X = data["mixed"]
    return (lambda: ak.numpy_whatis(X, MARKERS + [np.nan]),
            lambda: (pd.api.types.infer_dtype(X, skipna=True), pd.unique(X)))


@pair("get_unique_values (texts) vs np.unique")
def unique_texts_vs_numpy(data):
    X = data["texts"]
    return lambda: ak.get_unique_values(X, MARKERS), lambda: np.unique(X[~np.isin(X, MARKERS)])


@pair("get_unique_values (mixed) vs np.unique of astype(str)")
def unique_mixed_vs_numpy(data):
    X = data["mixed"]
    return (lambda: ak.get_unique_values(X, MARKERS + [np.nan]),
            lambda: np.unique(X[~(np.isin(X, MARKERS) | pd.isna(X))].astype(str)))


@pair("numpy_floatstr2float vs pd.to_numeric(errors='coerce')")
def floatstr2float_vs_pandas(data):
    X = data["numbers"]
    markers = MARKERS + [np.nan, None]
    return (lambda: ak.numpy_floatstr2float(X, markers),
            lambda: pd.to_numeric(pd.Series(X), errors="coerce").to_numpy())


@pair("compress_str_column vs pd.Series.str.replace")
def compress_vs_pandas(data):
    X = data["texts"]
    return (lambda: ak.compress_str_column(X.copy(), MARKERS),
            lambda: pd.Series(X.copy()).str.replace(r"\s+", "", regex=True).to_numpy())


# Estimators of zelkor_libs.transformers.exportable on a wide object table.

TEXT_VALUES = np.array(["New York", "Los Angeles", "san  francisco", "Boston", "a b c", "Paris",
                        "Rome", "x-y z", "Oslo", "Lima"], dtype=object)


def marker_table(data, rows=ROWS):
    """A rows x 10 object table, built once per run: five text columns (some
    values with spaces) and five columns of numbers written as text, each with
    about 5% of the markers "?", "", "-" and NaN."""
    if "table" not in data:
        rng = np.random.default_rng(2)
        markers = np.array(MARKERS + [np.nan], dtype=object)
        table = np.empty((rows, 10), dtype=object)
        for j in range(10):
            if j < 5:
                column = TEXT_VALUES[rng.integers(0, len(TEXT_VALUES), rows)]
            else:
                column = np.array([f"{v:.2f}" for v in rng.normal(100, 20, rows)], dtype=object)
            marked = rng.random(rows) < 0.05
            column[marked] = markers[rng.integers(0, len(markers), marked.sum())]
            table[:, j] = column
        data["table"] = table
    return data["table"]


TABLE_KINDS = ["char_str"] * 5 + ["float_str"] * 5


@pair("CatImputer vs SimpleImputer(strategy='most_frequent')")
def cat_imputer_vs_sklearn(data):
    X = marker_table(data)
    return (lambda: CatImputer("most_frequent", np.nan).fit_transform(X),
            lambda: SimpleImputer(strategy="most_frequent", missing_values=np.nan).fit_transform(X))


@pair("CompressStrings vs pd.Series.str.replace")
def compress_strings_vs_pandas(data):
    X = marker_table(data)
    estimator = CompressStrings("string", TABLE_KINDS, [MARKERS] * 10)

    def baseline():
        Y = X.copy()
        for j, kind in enumerate(TABLE_KINDS):
            if kind == "char_str":
                Y[:, j] = pd.Series(Y[:, j]).str.replace(r"\s+", "", regex=True).to_numpy()
        return Y

    return lambda: estimator.transform(X.copy()), baseline  # "string" mode writes into X


@pair("FloatStr2Float vs pd.to_numeric(errors='coerce')")
def floatstr2float_estimator_vs_pandas(data):
    X = marker_table(data)
    estimator = FloatStr2Float(TABLE_KINDS)

    def baseline():
        return np.column_stack([pd.to_numeric(X[:, j], errors="coerce") if kind == "float_str"
                                else X[:, j] for j, kind in enumerate(TABLE_KINDS)])

    return lambda: estimator.transform(X), baseline


@pair("quick-start pipeline vs SimpleImputer+OrdinalEncoder pipeline")
def quickstart_vs_sklearn(data):
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
    from quickstart import build_pipeline, column_kinds

    X = marker_table(data)
    markers = MARKERS + [np.nan]
    kinds = column_kinds(X, markers)
    text = [j for j, kind in enumerate(kinds) if kind == "char_str"]
    numbers = [j for j, kind in enumerate(kinds) if kind != "char_str"]

    def baseline():
        # SimpleImputer takes one missing value: every marker becomes "?" first.
        unify = [(f"marker{i}", SimpleImputer(missing_values=m, strategy="constant",
                                              fill_value="?"))
                 for i, m in enumerate([np.nan, *MARKERS[1:]])]
        categorical = Pipeline([("impute", SimpleImputer(missing_values="?",
                                                         strategy="most_frequent")),
                                ("encode", OrdinalEncoder())])
        numeric = Pipeline([("nan", SimpleImputer(missing_values="?", strategy="constant",
                                                  fill_value=np.nan, keep_empty_features=True)),
                            ("impute", SimpleImputer(strategy="mean"))])
        return Pipeline(unify + [("by_kind", ColumnTransformer([
            ("categorical", categorical, text), ("numeric", numeric, numbers)]))]).fit_transform(X)

    return lambda: build_pipeline(kinds, markers).fit_transform(X), baseline


@pair("NumpyReplaceMissingValues vs pd.DataFrame.replace")
def replace_missing_vs_pandas(data):
    X = marker_table(data)
    estimator = NumpyReplaceMissingValues(MARKERS + [np.nan])
    return (lambda: estimator.transform(X),
            lambda: pd.DataFrame(X).replace(MARKERS + [None], np.nan).to_numpy())


@pair("NumpyReplaceUnknownValues vs OrdinalEncoder(use_encoded_value)")
def replace_unknown_vs_sklearn(data):
    X = marker_table(data)
    train, test = X[: len(X) // 2], X[len(X) // 2:]  # learn on one half, clean the other

    def ours():
        return NumpyReplaceUnknownValues().fit(train).transform(test)

    def baseline():
        encoder = OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=np.nan)
        return encoder.fit(train).transform(test)

    return ours, baseline


# The column checks of FCplus.

def kinds_table(rows=10 ** 5, columns=20, seed=3):
    """A rows x columns object table whose columns cycle through five kinds:
    a dozen words, unique ids, small ints, floats and integers written as
    text; about 1% of each column is the marker "?"."""
    rng = np.random.default_rng(seed)
    words = np.array([f"w{i}" for i in range(12)], dtype=object)
    kinds = [
        lambda: words[rng.integers(0, len(words), rows)],
        lambda: np.array([f"id{i}" for i in rng.permutation(rows)], dtype=object),
        lambda: rng.integers(0, 50, rows).astype(object),
        lambda: rng.normal(size=rows).astype(object),
        lambda: np.array([str(v) for v in rng.integers(0, 8, rows)], dtype=object),
    ]
    table = np.empty((rows, columns), dtype=object)
    for j in range(columns):
        column = kinds[j % len(kinds)]()
        column[rng.random(rows) < 0.01] = "?"
        table[:, j] = column
    return table


@pair("FCplus.find_categorical_columns vs pd.DataFrame.nunique loop")
def categorical_columns_vs_nunique(data):
    X = kinds_table()

    def baseline():
        frame = pd.DataFrame(X)
        return [j for j in frame.columns if frame[j].nunique() < 0.1 * len(frame)]

    return lambda: ak.FCplus.find_categorical_columns(X), baseline


def best_time(function, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def main(patterns):
    logging.getLogger().setLevel(logging.ERROR)  # the mixed columns warn once per call
    data = make_data()
    print(f"{'pair':<62} {'ours':>9} {'baseline':>9} {'ratio':>7}")
    for name, function in PAIRS:
        if patterns and not any(p in name for p in patterns):
            continue
        ours, baseline = function(data)
        ours()  # warm up
        t_ours, t_base = best_time(ours, 5), best_time(baseline, 5)
        print(f"{name:<62} {t_ours * 1e3:7.1f}ms {t_base * 1e3:7.1f}ms {t_base / t_ours:6.1f}x",
              flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
