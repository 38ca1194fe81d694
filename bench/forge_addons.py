"""Speed of the forge_addons transforms against the same computation written
directly in pandas, on the same data in the same run.

    PYTHONPATH=src python bench/forge_addons.py

Each line: best-of times of fit+transform and the ratio baseline / ours
(above 1 means forge_addons is faster). The driver hands the transforms
numpy arrays, so both sides start from the same arrays.
"""

import numpy as np
import pandas as pd

from run import best_time  # bench/run.py, next to this script
from zelkor_libs.quenrix.transforms.forge_addons import Frequency, GroupByMean

ROWS = 10 ** 6
KEYS = 10 ** 3
REPEATS = 5


def main():
    rng = np.random.default_rng(0)
    keys = rng.integers(0, KEYS, ROWS)
    values = rng.normal(size=ROWS)
    pair = np.column_stack([keys, values])  # what the driver passes: key, value
    single = keys[:, None]

    def group_by_mean():
        return GroupByMean().fit(pair).transform(pair)

    def group_by_mean_pandas():
        return pd.Series(pair[:, 1]).groupby(pair[:, 0]).transform("mean")

    def frequency():
        return Frequency().fit(single).transform(single)

    def frequency_pandas():
        column = pd.Series(single[:, 0])
        return column.map(column.value_counts())

    np.testing.assert_allclose(group_by_mean().to_numpy(), group_by_mean_pandas().to_numpy())
    np.testing.assert_array_equal(frequency().to_numpy(), frequency_pandas().to_numpy())

    print(f"{ROWS} rows, {KEYS} keys, pandas {pd.__version__}")
    print(f"{'pair':<44} {'ours':>9} {'baseline':>9} {'ratio':>7}")
    for name, ours, baseline in [
        ("GroupByMean fit+transform vs groupby.transform", group_by_mean, group_by_mean_pandas),
        ("Frequency fit+transform vs map(value_counts)", frequency, frequency_pandas),
    ]:
        t_ours, t_base = best_time(ours, REPEATS), best_time(baseline, REPEATS)
        print(f"{name:<44} {t_ours * 1e3:7.1f}ms {t_base * 1e3:7.1f}ms {t_base / t_ours:6.2f}x")


if __name__ == "__main__":
    main()
