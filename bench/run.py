"""Speed of zelkor_libs against the strongest numpy / pandas code a user would
write for the same result, on the same data in the same run.

    python bench/run.py [--quick] [pair-name-substring ...]

Column pairs run on object columns of 10^3, 10^5 and 10^6 values (--quick:
10^3 and 10^5), each with few distinct values (low) and with mostly distinct
values (high); table pairs run once on a table of 10^5 rows (--quick: 10^4).
A pair is one decorated function: it receives the data and returns a dict of
callables without arguments, ours first, then the baselines, the strongest
first (the weaker idioms follow as extra lines). Every line prints best-of
times and the ratio baseline / ours (above 1 means zelkor_libs is faster).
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

MARKERS = ["?", "", "-"]
COLUMN_PAIRS, TABLE_PAIRS = [], []


def column_pair(name):
    def register(function):
        COLUMN_PAIRS.append((name, function))
        return function
    return register


def pair(name):
    def register(function):
        TABLE_PAIRS.append((name, function))
        return function
    return register


def mixed_column(rows, distinct, seed=0):
    """An object column mixing texts (some with spaces), ints, floats, NaN,
    None and the markers "?", "" and "-", with about `distinct` distinct
    texts, ints and floats each."""
    rng = np.random.default_rng(seed)
    words = np.array([f"w{i}" for i in range(distinct)] +
                     [f"two w{i}" for i in range(max(distinct // 5, 1))], dtype=object)
    kind = rng.integers(0, 100, rows)
    column = np.empty(rows, dtype=object)
    texts = kind < 45
    column[texts] = words[rng.integers(0, len(words), texts.sum())]
    for low, marker in zip((45, 50, 55), MARKERS):
        column[(kind >= low) & (kind < low + 5)] = marker
    ints = (kind >= 60) & (kind < 75)
    column[ints] = [int(v) for v in rng.integers(0, distinct, ints.sum())]
    floats = (kind >= 75) & (kind < 90)
    column[floats] = [float(v) / 4 for v in rng.integers(0, 4 * distinct, floats.sum())]
    column[(kind >= 90) & (kind < 96)] = np.nan
    column[kind >= 96] = None
    return column


def make_data(rows, distinct):
    column = mixed_column(rows, distinct)
    texts = column[np.array([isinstance(v, str) for v in column])]
    numbers = column.copy()
    is_word = np.array([isinstance(v, str) and v not in MARKERS for v in numbers])
    rng = np.random.default_rng(1)
    numbers[is_word] = [f"{v / 10:.1f}" for v in rng.integers(0, 10 * distinct, is_word.sum())]
    return {"mixed": column, "texts": texts, "numbers": numbers}


def isin_mask(X, values):
    return pd.Series(X, copy=False).isin(values).to_numpy()


@column_pair("numpy_isin")
def isin_pair(data):
    X = data["mixed"]
    return {"ours": lambda: ak.numpy_isin(X, MARKERS + [np.nan]),
            "pd.Series.isin (NaN, None listed)": lambda: isin_mask(X, MARKERS + [np.nan, None]),
            "np.isin | pd.isna": lambda: np.isin(X, MARKERS) | pd.isna(X)}


@column_pair("numpy_compute_missing_indicator")
def missing_indicator_pair(data):
    X = data["mixed"]

    def factorized():
        codes, uniques = pd.factorize(X, use_na_sentinel=True)
        masks = []
        for marker in MARKERS:
            at = np.flatnonzero(uniques == marker)
            masks.append(codes == at[0] if len(at) else np.zeros(len(X), dtype=bool))
        masks.append(codes < 0)
        return np.logical_or.reduce(masks), masks

    def per_marker_isin():
        masks = [isin_mask(X, [m]) for m in MARKERS] + [pd.isna(X)]
        return np.logical_or.reduce(masks), masks

    return {"ours": lambda: ak.numpy_compute_missing_indicator(X, MARKERS + [np.nan]),
            "pd.factorize + code masks": factorized,
            "pd.Series.isin per marker": per_marker_isin}


@column_pair("numpy_replace_values")
def replace_pair(data):
    X = data["mixed"]

    def copy_and_mask():
        Y = X.copy()
        Y[isin_mask(X, MARKERS + [np.nan, None])] = np.nan
        return Y

    return {"ours": lambda: ak.numpy_replace_values(X, np.nan, MARKERS + [np.nan]),
            "copy + pd.Series.isin mask": copy_and_mask,
            "pd.Series.replace": lambda: pd.Series(X).replace(MARKERS + [None], np.nan).to_numpy()}


@column_pair("numpy_whatis")
def whatis_pair(data):
    X = data["mixed"]
    return {"ours": lambda: ak.numpy_whatis(X, MARKERS + [np.nan]),
            "infer_dtype + pd.unique": lambda: (pd.api.types.infer_dtype(X, skipna=True),
                                                pd.unique(X))}


@column_pair("get_unique_values (texts)")
def unique_texts_pair(data):
    X = data["texts"]
    return {"ours": lambda: ak.get_unique_values(X, MARKERS),
            "np.sort(pd.unique) of kept": lambda: np.sort(pd.unique(X[~isin_mask(X, MARKERS)])),
            "np.unique of kept": lambda: np.unique(X[~np.isin(X, MARKERS)])}


@column_pair("get_unique_values (mixed)")
def unique_mixed_pair(data):
    X = data["mixed"]

    def distinct_first():
        kept = X[~isin_mask(X, MARKERS + [np.nan, None])]
        return np.unique(pd.unique(kept).astype(str))

    return {"ours": lambda: ak.get_unique_values(X, MARKERS + [np.nan]),
            "pd.unique, then np.unique of astype(str)": distinct_first,
            "np.unique of astype(str)":
                lambda: np.unique(X[~(np.isin(X, MARKERS) | pd.isna(X))].astype(str))}


@column_pair("numpy_get_categories (texts)")
def categories_pair(data):
    X = data["texts"]

    def distinct_first():
        kept = X[~isin_mask(X, MARKERS)]
        return [["".join(v.split()) for v in np.sort(pd.unique(kept))]]

    return {"ours": lambda: ak.numpy_get_categories(X, [0], MARKERS),
            "np.sort(pd.unique) of kept, whitespace removed": distinct_first}


@column_pair("numpy_floatstr2float")
def floatstr2float_pair(data):
    X = data["numbers"]
    markers = MARKERS + [np.nan, None]

    def factorized():
        codes, uniques = pd.factorize(X)
        values = np.asarray(pd.to_numeric(uniques, errors="coerce"), dtype=float)  # a new array
        values[isin_mask(uniques, markers)] = np.nan
        return np.where(codes < 0, np.nan, values[codes])

    return {"ours": lambda: ak.numpy_floatstr2float(X, markers),
            "pd.factorize + pd.to_numeric of distinct": factorized,
            "pd.to_numeric(errors='coerce')":
                lambda: pd.to_numeric(pd.Series(X), errors="coerce").to_numpy()}


@column_pair("compress_str_column")
def compress_pair(data):
    X = data["texts"]

    def factorized():
        codes, uniques = pd.factorize(X)
        return np.array(["".join(s.split()) for s in uniques], dtype=object)[codes]

    return {"ours": lambda: ak.compress_str_column(X.copy(), MARKERS),
            "pd.factorize + compress distinct": factorized,
            "list comprehension": lambda: np.array(["".join(s.split()) for s in X], dtype=object),
            "pd.Series.str.replace":
                lambda: pd.Series(X.copy()).str.replace(r"\s+", "", regex=True).to_numpy()}


# Estimators of zelkor_libs.transformers.exportable on a wide object table.

TEXT_VALUES = np.array(["New York", "Los Angeles", "san  francisco", "Boston", "a b c", "Paris",
                        "Rome", "x-y z", "Oslo", "Lima"], dtype=object)


def marker_table(data):
    """A rows x 10 object table, built once per run: five text columns (some
    values with spaces) and five columns of numbers written as text, each with
    about 5% of the markers "?", "", "-" and NaN."""
    if "table" not in data:
        rows = data["table_rows"]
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

    return lambda: estimator.transform(X), baseline


@pair("FloatStr2Float vs pd.to_numeric(errors='coerce')")
def floatstr2float_estimator_vs_pandas(data):
    X = marker_table(data)
    estimator = FloatStr2Float(TABLE_KINDS)

    def baseline():
        return np.column_stack([pd.to_numeric(X[:, j], errors="coerce") if kind == "float_str"
                                else X[:, j] for j, kind in enumerate(TABLE_KINDS)])

    return lambda: estimator.transform(X), baseline


def quickstart_job(data):
    """The bench table, the quick start's pipeline builder and the column
    indices of its text and number columns."""
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
    from quickstart import build_pipeline, column_kinds

    X = marker_table(data)
    markers = MARKERS + [np.nan]
    kinds = column_kinds(X, markers)
    text = [j for j, kind in enumerate(kinds) if kind == "char_str"]
    numbers = [j for j, kind in enumerate(kinds) if kind != "char_str"]
    return X, lambda: build_pipeline(kinds, markers).fit_transform(X), text, numbers


@pair("quick-start pipeline vs sklearn pipeline with pandas steps")
def quickstart_vs_sklearn(data):
    """The same job written as a scikit-learn pipeline whose own steps are
    the fastest pandas/numpy code for them: one isin mask for the markers,
    whitespace removed on the distinct labels only (pd.factorize), one float
    conversion of the number texts. Same matrix as ours from fit_transform
    (on new data its encoder would refuse labels unseen in fit, where ours
    imputes them)."""
    from sklearn.preprocessing import FunctionTransformer

    X, ours, text, numbers = quickstart_job(data)

    def markers_to_nan(Z):
        Y = Z.copy()
        Y[pd.DataFrame(Z).isin(MARKERS).to_numpy()] = np.nan
        return Y

    def compress_labels(Z):
        Y = np.empty_like(Z)
        for j in range(Z.shape[1]):
            codes, uniques = pd.factorize(Z[:, j])
            labels = np.array(["".join(s.split()) for s in uniques] + [np.nan], dtype=object)
            Y[:, j] = labels[codes]  # code -1 (NaN) takes the last entry
        return Y

    def numbers_to_float(Z):  # unreadable texts become NaN, as in ours
        return np.column_stack([pd.to_numeric(Z[:, j], errors="coerce")
                                for j in range(Z.shape[1])])

    def baseline():
        categorical = Pipeline([("compress", FunctionTransformer(compress_labels)),
                                ("impute", SimpleImputer(strategy="most_frequent")),
                                ("encode", OrdinalEncoder())])
        numeric = Pipeline([("to_float", FunctionTransformer(numbers_to_float)),
                            ("impute", SimpleImputer(strategy="mean"))])
        return Pipeline([("markers", FunctionTransformer(markers_to_nan)),
                         ("by_kind", ColumnTransformer([("categorical", categorical, text),
                                                        ("numeric", numeric, numbers)]))
                         ]).fit_transform(X)

    return ours, baseline


@pair("quick-start pipeline vs sklearn-only pipeline (imputer per marker)")
def quickstart_vs_sklearn_only(data):
    X, ours, text, numbers = quickstart_job(data)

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

    return ours, baseline


@pair("NumpyReplaceMissingValues vs copy + pd.DataFrame.isin mask")
def replace_missing_vs_pandas(data):
    X = marker_table(data)
    estimator = NumpyReplaceMissingValues(MARKERS + [np.nan])

    def baseline():
        Y = X.copy()
        Y[pd.DataFrame(X).isin(MARKERS).to_numpy() | pd.isna(X)] = np.nan
        return Y

    return lambda: estimator.transform(X), baseline


@pair("NumpyReplaceMissingValues vs pd.DataFrame.replace")
def replace_missing_vs_pandas_replace(data):
    X = marker_table(data)
    estimator = NumpyReplaceMissingValues(MARKERS + [np.nan])
    return (lambda: estimator.transform(X),
            lambda: pd.DataFrame(X).replace(MARKERS + [None], np.nan).to_numpy())


def known_values_halves(data):
    X = marker_table(data)
    return X[: len(X) // 2], X[len(X) // 2:]  # learn on one half, clean the other


@pair("NumpyReplaceUnknownValues vs pd.unique + pd.Series.isin per column")
def replace_unknown_vs_pandas(data):
    train, test = known_values_halves(data)

    def baseline():
        # The same result: labels learnt without their markers (and, in text
        # columns, without whitespace); every other value becomes NaN.
        Y = test.copy()
        for j, kind in enumerate(TABLE_KINDS):
            known = pd.unique(train[:, j])
            known = known[~(pd.Series(known).isin(MARKERS) | pd.isna(known)).to_numpy()]
            if kind == "char_str":
                known = ["".join(s.split()) for s in known]
            Y[~pd.Series(test[:, j]).isin(known).to_numpy(), j] = np.nan
        return Y

    return lambda: NumpyReplaceUnknownValues().fit(train).transform(test), baseline


@pair("NumpyReplaceUnknownValues vs OrdinalEncoder(use_encoded_value)")
def replace_unknown_vs_sklearn(data):
    train, test = known_values_halves(data)

    def ours():
        return NumpyReplaceUnknownValues().fit(train).transform(test)

    def baseline():
        encoder = OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=np.nan)
        return encoder.fit(train).transform(test)

    return ours, baseline


# The column checks of FCplus.

def kinds_table(rows, columns=20, seed=3):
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
    X = kinds_table(data["table_rows"])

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


def report(name, callables, repeats):
    """Ours and the strongest baseline best of `repeats`; the weaker idioms,
    slow on large columns, best of fewer."""
    ours = callables["ours"]
    ours()  # warm up
    t_ours = best_time(ours, repeats)
    for rank, (label, baseline) in enumerate(list(callables.items())[1:]):
        t_base = best_time(baseline, repeats if rank == 0 else max(repeats // 2, 1))
        print(f"{name + ' vs ' + label:<74} {t_ours * 1e3:9.2f}ms {t_base * 1e3:9.2f}ms "
              f"{t_base / t_ours:6.1f}x", flush=True)


def main(argv):
    quick = "--quick" in argv
    patterns = [a for a in argv if a != "--quick"]
    wanted = lambda name: not patterns or any(p in name for p in patterns)
    logging.getLogger().setLevel(logging.ERROR)  # the mixed columns warn once per call
    sizes = [10 ** 3, 10 ** 5] if quick else [10 ** 3, 10 ** 5, 10 ** 6]
    print(f"{'pair':<74} {'ours':>11} {'baseline':>11} {'ratio':>7}")
    for rows in sizes:
        for cardinality, distinct in (("low", 200), ("high", rows)):
            columns = [(n, f) for n, f in COLUMN_PAIRS if wanted(n)]
            if not columns:
                continue
            print(f"-- {rows} rows, {cardinality} cardinality")
            data = make_data(rows, distinct)
            repeats = 5 if rows < 10 ** 6 else 2
            for name, function in columns:
                report(name, function(data), repeats)
    tables = [(n, f) for n, f in TABLE_PAIRS if wanted(n)]
    if tables:
        rows = 10 ** 4 if quick else 10 ** 5
        print(f"-- tables of {rows} rows")
        data = {"table_rows": rows}
        for name, function in tables:
            ours, baseline = function(data)
            ours_name, label = name.split(" vs ", 1)
            report(ours_name, {"ours": ours, label: baseline}, 3)


if __name__ == "__main__":
    main(sys.argv[1:])
