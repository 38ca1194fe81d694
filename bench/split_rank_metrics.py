"""Speed of the ordinal encoder, the holdout split and the Gini scorer against
the code a user would otherwise run, on the same data in the same run.

    PYTHONPATH=src python bench/split_rank_metrics.py [--quick]

Each line prints best-of times and the ratio baseline / ours (above 1 means
zelkor_libs is faster). The encoder runs on tables of 10^6 x 10, the split
and Gini pairs at 10^4 and 10^6 rows against the strongest code giving the
same result, then weaker idioms (--quick: 10^4 rows only); the last line
gives the run time of the whole script.
"""
import sys
import time

import numpy as np
from sklearn.model_selection import ShuffleSplit, train_test_split
from sklearn.preprocessing import OrdinalEncoder

from run import best_time  # bench/run.py, next to this script
from zelkor_libs.sklearn.extra_metrics import ExtraMetrics
from zelkor_libs.sklearn.rank_coder import RankCoder
from zelkor_libs.utils.reserve_split import make_holdout_split

ROWS = 10 ** 6
SIZES = (10 ** 4, 10 ** 6)


def report(name, ours, baseline, repeat=3):
    t_ours, t_base = best_time(ours, repeat), best_time(baseline, repeat)
    print(f"{name:<52} ours {t_ours * 1e3:9.1f} ms   baseline {t_base * 1e3:9.1f} ms   "
          f"ratio {t_base / t_ours:6.2f}")


def compare(name, ours, baselines, rows):
    """Ours against each (label, baseline), the strongest first; the two
    timed in turns, so that a busy machine slows both alike."""
    repeat = 30 if rows < ROWS else 7
    ours()  # warm up
    for label, baseline in baselines:
        t_ours = t_base = float("inf")
        for _ in range(repeat):
            t_ours = min(t_ours, best_time(ours, 1))
            t_base = min(t_base, best_time(baseline, 1))
        print(f"{f'{name} {rows:.0e} rows vs {label}':<84} ours {t_ours * 1e3:8.2f} ms   "
              f"baseline {t_base * 1e3:8.2f} ms   ratio {t_base / t_ours:5.2f}")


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


def argsort_gini(actual, pred, kind=None):
    """The Gini sums over one argsort: the same result as the lexsort form
    when no two predictions tie, or with a stable sort."""
    losses = np.asarray(actual, dtype=float)[np.argsort(-np.asarray(pred, dtype=float), kind=kind)]
    return (losses.cumsum().sum() / losses.sum() - (len(losses) + 1) / 2.0) / len(losses)


def holdout_rows(x, y, test_size=0.2, random_state=33):
    """The holdout parts of train_test_split(x, y, positions): one permutation,
    and only the reserved rows taken."""
    test = next(ShuffleSplit(test_size=test_size, random_state=random_state).split(x))[1]
    return np.take(x, test, axis=0), np.take(y, test, axis=0), test.tolist()


def split_with_positions(x, y, only_holdout):
    parts = train_test_split(x, y, np.arange(len(x)), test_size=0.2, random_state=33)
    if only_holdout:
        return parts[1], parts[3], parts[5].tolist()
    return (*parts[:4], parts[4].tolist(), parts[5].tolist())


def same_parts(ours, theirs):
    return len(ours) == len(theirs) and all(
        np.array_equal(a, b) and type(a) is type(b) for a, b in zip(ours, theirs))


def holdout_pairs(rows, rng):
    x = rng.normal(size=(rows, 5))
    y = rng.integers(0, 3, size=rows)
    plain = lambda: make_holdout_split(x=x, y=y, learning_type="regression", test_size=0.2)
    assert same_parts(plain(), holdout_rows(x, y))
    assert same_parts(plain(), split_with_positions(x, y, True))
    compare("make_holdout_split plain", plain, [
        ("ShuffleSplit + take", lambda: holdout_rows(x, y)),
        ("train_test_split with positions", lambda: split_with_positions(x, y, True)),
        ("train_test_split(x, y) alone", lambda: train_test_split(
            x, y, test_size=0.2, random_state=33))], rows)
    six = lambda: make_holdout_split(x=x, y=y, learning_type="regression", test_size=0.2,
                                     return_only_holdout=False)
    assert same_parts(six(), split_with_positions(x, y, False))
    compare("make_holdout_split plain, six parts", six, [
        ("train_test_split with positions", lambda: split_with_positions(x, y, False))], rows)
    stratified = lambda: make_holdout_split(x=x, y=y, learning_type="classification",
                                            test_size=0.2)
    compare("make_holdout_split stratified", stratified, [
        ("train_test_split stratified", lambda: train_test_split(
            x, y, test_size=0.2, random_state=33, stratify=y))], rows)


def gini_pairs(rows, rng):
    actual = rng.gamma(2.0, size=rows)
    pred = actual + rng.normal(size=rows)
    ours = lambda: ExtraMetrics.normalized_gini_coefficient(actual, pred)
    expected = numpy_gini(actual, pred) / numpy_gini(actual, actual)
    assert ours() == expected == argsort_gini(actual, pred) / argsort_gini(actual, actual)
    compare("normalized_gini_coefficient", ours, [
        ("argsort + cumsum", lambda: argsort_gini(actual, pred) / argsort_gini(actual, actual)),
        ("stable argsort + cumsum", lambda: argsort_gini(actual, pred, "stable")
         / argsort_gini(actual, actual, "stable")),
        ("lexsort table", lambda: numpy_gini(actual, pred) / numpy_gini(actual, actual))], rows)
    # Predictions with ties: only the stable sort gives the same result.
    tied = np.round(pred)
    ours = lambda: ExtraMetrics.normalized_gini_coefficient(actual, tied)
    stable = lambda: argsort_gini(actual, tied, "stable") / argsort_gini(actual, actual, "stable")
    assert ours() == stable() == numpy_gini(actual, tied) / numpy_gini(actual, actual)
    compare("normalized_gini_coefficient, tied predictions", ours,
            [("stable argsort + cumsum", stable)], rows)


def main():
    start = time.perf_counter()
    sizes = (10 ** 4,) if "--quick" in sys.argv else SIZES
    for distinct in (20, 10000):
        X = category_table(sizes[-1], 10, distinct)
        ours = RankCoder().fit(X).transform(X)
        np.testing.assert_array_equal(ours, OrdinalEncoder().fit(X).transform(X))
        report(f"RankCoder fit+transform {len(X):.0e} x 10, {distinct} categories",
               lambda: RankCoder().fit(X).transform(X),
               lambda: OrdinalEncoder().fit(X).transform(X), repeat=1)
        encoder, reference = RankCoder().fit(X), OrdinalEncoder().fit(X)
        report(f"RankCoder transform {len(X):.0e} x 10, {distinct} categories",
               lambda: encoder.transform(X), lambda: reference.transform(X), repeat=2)

    rng = np.random.default_rng(1)
    for rows in sizes:
        holdout_pairs(rows, rng)
    for rows in sizes:
        gini_pairs(rows, rng)
    print(f"total run time {time.perf_counter() - start:.1f} s")


if __name__ == "__main__":
    main()
