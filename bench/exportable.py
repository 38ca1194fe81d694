"""What the estimators of zelkor_libs.transformers.exportable cost around the
scikit-learn estimator they wrap, and where the quick-start pipeline spends
its time, on the bench table of bench/run.py.

    PYTHONPATH=src python bench/exportable.py [--quick]

First part: each wrapper against the bare scikit-learn estimator built with
the same settings, fit and transform separately, on tables of 10^3 and 10^5
rows; the last column is the wrapper's extra time per call. Second part: the
fit_transform of each step of the quick-start pipeline on its own input (10^5
rows), the wrapped scikit-learn calls marked, and the whole pipeline. --quick
takes 10^4 rows in place of 10^5 and fewer repeats.
"""
import logging
import sys
from pathlib import Path

import numpy as np
from sklearn.base import clone
from sklearn.impute import SimpleImputer
from sklearn.preprocessing import OrdinalEncoder, StandardScaler

from run import MARKERS, best_time, marker_table  # bench/run.py, next to this script
from zelkor_libs.transformers.exportable import (
    CatEncoder,
    CatImputer,
    NumImputer,
    NumpyReplaceMissingValues,
    OptStandardScaler,
)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from quickstart import build_pipeline, column_kinds  # noqa: E402

REPEATS = {10 ** 3: 200, 10 ** 5: 5}  # rows: repeats
QUICK_REPEATS = {10 ** 3: 20, 10 ** 4: 3}


def wrapper_inputs(rows):
    """The text columns with markers as NaN, the same imputed, and the
    number columns as floats with NaN."""
    X = NumpyReplaceMissingValues(MARKERS + [np.nan]).transform(marker_table({"table_rows": rows}))
    texts = X[:, :5].copy()
    imputed = SimpleImputer(strategy="most_frequent").fit_transform(texts)
    numbers = X[:, 5:].astype(float)
    return texts, imputed, numbers


def compare(name, ours, bare, X, repeats):
    ours.fit(X), bare.fit(X)  # warm up
    for method in ("fit", "transform"):
        t_ours = best_time(lambda: getattr(ours, method)(X), repeats)
        t_bare = best_time(lambda: getattr(bare, method)(X), repeats)
        print(f"{name + '.' + method:<48} {t_ours * 1e3:9.3f}ms {t_bare * 1e3:9.3f}ms "
              f"{t_bare / t_ours:6.2f}x {(t_ours - t_bare) * 1e6:9.1f}us", flush=True)


def wrappers(repeats_by_rows):
    print(f"{'wrapper vs bare scikit-learn estimator':<48} {'ours':>11} {'bare':>11} "
          f"{'ratio':>7} {'extra':>11}")
    for rows, repeats in repeats_by_rows.items():
        print(f"-- {rows} rows")
        texts, imputed, numbers = wrapper_inputs(rows)
        compare("CatImputer(most_frequent)", CatImputer("most_frequent", np.nan),
                SimpleImputer(strategy="most_frequent"), texts, repeats)
        compare("CatEncoder(ordinal)", CatEncoder("ordinal", "auto", np.float64, "error"),
                OrdinalEncoder(dtype=np.float64), imputed, repeats)
        compare("NumImputer(mean)", NumImputer("mean", np.nan), SimpleImputer(strategy="mean"),
                numbers, repeats)
        compare("OptStandardScaler", OptStandardScaler(), StandardScaler(), numbers, repeats)


def pipeline_steps(rows, repeats=3):
    """Each step's fit_transform on the input the pipeline gives it."""
    X = marker_table({"table_rows": rows})
    markers = MARKERS + [np.nan]
    kinds = column_kinds(X, markers)
    pipeline = build_pipeline(kinds, markers)
    print(f"-- quick-start pipeline steps, fit_transform, {rows} rows")
    wrapped = {"impute": "SimpleImputer", "encode": "OrdinalEncoder"}
    total = 0.0

    def step(label, estimator, Z):
        nonlocal total
        run = lambda: clone(estimator).fit_transform(Z)
        t = best_time(run, repeats)
        total += t
        print(f"{label:<48} {t * 1e3:9.2f}ms", flush=True)
        return run()

    markers_step = pipeline.steps[0][1]
    Z = step("NumpyReplaceMissingValues", markers_step, X)
    by_kind = pipeline.steps[1][1]
    for branch, estimators, columns in by_kind.transformers:
        W = Z[:, columns]
        for name, estimator in estimators.steps:
            label = f"{branch}: {type(estimator).__name__}"
            if name in wrapped:
                label += f" (wraps {wrapped[name] if branch == 'categorical' else 'SimpleImputer'})"
            W = step(label, estimator, W)
    print(f"{'sum of the steps':<48} {total * 1e3:9.2f}ms")
    t = best_time(lambda: build_pipeline(kinds, markers).fit_transform(X), repeats)
    print(f"{'whole pipeline (the steps and ColumnTransformer)':<48} {t * 1e3:9.2f}ms")


if __name__ == "__main__":
    logging.getLogger().setLevel(logging.ERROR)
    quick = "--quick" in sys.argv
    wrappers(QUICK_REPEATS if quick else REPEATS)
    pipeline_steps(10 ** 4 if quick else 10 ** 5)
