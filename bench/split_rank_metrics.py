"""Speed of the ordinal encoder, the holdout split and the Gini scorer against
the code a user would otherwise run, on the same data in the same run.

    PYTHONPATH=src python bench/split_rank_metrics.py

Each line prints best-of times and the ratio baseline / ours (above 1 means
zelkor_libs is faster).
"""

import numpy as np
from sklearn.model_selection import train_test_split
from sklearn.preprocessing import OrdinalEncoder

from run import best_time  # bench/run.py, next to this script
from zelkor_libs.sklearn.extra_metrics import ExtraMetrics
from zelkor_libs.sklearn.rank_coder import RankCoder
from zelkor_libs.utils.reserve_split import make_holdout_split

ROWS = 10 ** 6


def report(name, ours, baseline, repeat=3):
    t_ours, t_base = best_time(ours, repeat), best_time(baseline, repeat)
    print(f"{name:<52} ours {t_ours * 1e3:9.1f} ms   baseline {t_base * 1e3:9.1f} ms   "
          f"ratio {t_base / t_ours:6.2f}")


def category_table(rows, columns, distinct, seed=0):
    rng = np.random.default_rng(seed)
    words = np.array([f"category_{i}" for i in range(distinct)], dtype=object)
    return words[rng.integers(0, distinct, size=(rows, columns))]


def numpy_gini(actual, pred):
    table = np.asarray(np.c_[actual, pred, np.arange(len(actual))], dtype=float)
    table = table[np.lexsort((table[:, 2], -1 * table[:, 1]))]
    gini_sum = table[:, 0].cumsum().sum() / table[:, 0].sum()
    gini_sum -= (len(actual) + 1) / 2.0
    return gini_sum / len(actual)


def main():
    for distinct in (20, 10000):
        X = category_table(ROWS, 10, distinct)
        ours = RankCoder().fit(X).transform(X)
        np.testing.assert_array_equal(ours, OrdinalEncoder().fit(X).transform(X))
        report(f"RankCoder fit+transform 10^6 x 10, {distinct} categories",
               lambda: RankCoder().fit(X).transform(X),
               lambda: OrdinalEncoder().fit(X).transform(X), repeat=1)
        encoder, reference = RankCoder().fit(X), OrdinalEncoder().fit(X)
        report(f"RankCoder transform 10^6 x 10, {distinct} categories",
               lambda: encoder.transform(X), lambda: reference.transform(X), repeat=2)

    rng = np.random.default_rng(1)
    x = rng.normal(size=(ROWS, 5))
    y = rng.integers(0, 3, size=ROWS)
    report("make_holdout_split 10^6 rows, stratified",
           lambda: make_holdout_split(x=x, y=y, learning_type="classification", test_size=0.2),
           lambda: train_test_split(x, y, test_size=0.2, random_state=33, stratify=y))
    report("make_holdout_split 10^6 rows, plain",
           lambda: make_holdout_split(x=x, y=y, learning_type="regression", test_size=0.2),
           lambda: train_test_split(x, y, test_size=0.2, random_state=33))

    actual = rng.gamma(2.0, size=ROWS)
    pred = actual + rng.normal(size=ROWS)
    assert ExtraMetrics.normalized_gini_coefficient(actual, pred) == (
        numpy_gini(actual, pred) / numpy_gini(actual, actual))
    report("normalized_gini_coefficient 10^6 predictions",
           lambda: ExtraMetrics.normalized_gini_coefficient(actual, pred),
           lambda: numpy_gini(actual, pred) / numpy_gini(actual, actual))


if __name__ == "__main__":
    main()
