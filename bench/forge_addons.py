"""Speed of the forge_addons group-by and frequency transforms against the
same computation written directly in pandas and numpy, on the same data in
the same run.

    PYTHONPATH=src python bench/forge_addons.py [--quick]

The driver hands the transforms numpy arrays (a key column and a value
column cut from one float matrix, or one column of it), so every side starts
from the same arrays: 10^4 and 10^6 rows (--quick: 10^4 only, fewer
repeats), 10^3 distinct whole-number keys; the "missing keys" lines have
NaN in a tenth of the key cells, which give NaN on both sides.
Each line: best-of times of fit+transform and the ratio baseline / ours
(above 1 means forge_addons is faster). The first baseline of a transform
gives its values exactly; "bincount" lines are the strongest numpy form,
whose means and deviations may differ in the last bits (no compensated
summation). The last line is the run time of the whole script.
"""
import sys
import time

import numpy as np
import pandas as pd

from zelkor_libs.quenrix.transforms import forge_addons as fa

KEYS = 10 ** 3
SIZES = [(10 ** 4, 200), (10 ** 6, 15)]  # rows, repeats
QUICK_SIZES = [(10 ** 4, 5)]
GROUP_BY = [("GroupByMean", "mean"), ("GroupByStd", "std"), ("GroupByMedian", "median"),
            ("GroupByMin", "min"), ("GroupByMax", "max")]


def best_times(functions, repeats):
    """Best-of times of each function, their calls taken in turns, so that
    a busy machine slows every side alike."""
    best = [float("inf")] * len(functions)
    for _ in range(repeats):
        for i, function in enumerate(functions):
            start = time.perf_counter()
            function()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def factorized(keys):
    """The codes of the keys and their counts, as numpy code would get them."""
    codes, _ = pd.factorize(keys)
    return codes, np.bincount(codes)


def bincount_mean(keys, values):
    codes, counts = factorized(keys)
    return (np.bincount(codes, weights=values) / counts)[codes]


def bincount_std(keys, values):
    codes, counts = factorized(keys)
    mean = np.bincount(codes, weights=values) / counts
    squares = np.bincount(codes, weights=(values - mean[codes]) ** 2)
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.sqrt(squares / (counts - 1))[codes]


def bincount_frequency(keys):
    codes, counts = factorized(keys)
    return counts[codes]


def pairs(rows):
    """(name, ours, exact baseline, strongest numpy baseline or None)."""
    rng = np.random.default_rng(0)
    matrix = np.column_stack([rng.integers(0, KEYS, rows), rng.normal(size=rows)])
    keys, values = matrix[:, 0], matrix[:, 1]
    int_column = rng.integers(0, KEYS, rows)[:, None]
    numpy_forms = {"mean": bincount_mean, "std": bincount_std}
    for name, aggregate in GROUP_BY:
        cls = getattr(fa, name)
        yield (f"{name} vs groupby.transform({aggregate!r})",
               lambda cls=cls: cls().fit(matrix).transform(matrix),
               lambda a=aggregate: pd.Series(values).groupby(keys).transform(a),
               numpy_forms.get(aggregate) and (lambda f=numpy_forms[aggregate]: f(keys, values)))
    holes = matrix.copy()
    holes[rng.random(rows) < 0.1, 0] = np.nan
    yield ("GroupByMean (10% missing keys) vs groupby.transform",
           lambda: fa.GroupByMean().fit(holes).transform(holes),
           lambda: pd.Series(holes[:, 1]).groupby(holes[:, 0]).transform("mean"), None)
    for label, column in (("float", matrix[:, :1]), ("int", int_column),
                          ("10% missing", holes[:, :1])):
        def baseline(column=column):
            series = pd.Series(column[:, 0])
            return series.map(series.value_counts())
        numpy_form = None if label.endswith("missing") else (
            lambda column=column: bincount_frequency(column[:, 0]))
        yield (f"Frequency ({label} keys) vs map(value_counts)",
               lambda column=column: fa.Frequency().fit(column).transform(column),
               baseline, numpy_form)


def main():
    start = time.perf_counter()
    print(f"pandas {pd.__version__}, {KEYS} keys")
    print(f"{'rows':>8} {'pair':<52} {'ours':>9} {'baseline':>9} {'ratio':>7}")
    for rows, repeats in QUICK_SIZES if "--quick" in sys.argv else SIZES:
        for name, ours, exact, numpy_form in pairs(rows):
            np.testing.assert_allclose(ours().to_numpy(), exact().to_numpy(), rtol=1e-12)
            functions = [ours, exact]
            if numpy_form:
                np.testing.assert_allclose(ours().to_numpy(), numpy_form(), rtol=1e-9)
                functions.append(numpy_form)
            t_ours, *t_bases = best_times(functions, repeats)
            labels = [name, "  vs factorize + bincount"]
            for label, t_base in zip(labels, t_bases):
                print(f"{rows:>8} {label:<52} {t_ours * 1e3:7.2f}ms {t_base * 1e3:7.2f}ms "
                      f"{t_base / t_ours:6.2f}x")
    print(f"run time {time.perf_counter() - start:.1f}s")


if __name__ == "__main__":
    main()
