"""Speed of candidate_forge against the code an expert would write for the
same result, measured in the same run.

    PYTHONPATH=src python bench/candidate_forge.py

Each line: best-of times and the ratio baseline / ours (above 1 means
candidate_forge is faster).
"""
import itertools
import random

import numpy as np

from run import best_time  # bench/run.py, next to this script
from zelkor_libs.quenrix.transforms.candidate_forge import TA2, CandidatesSpaceDescriptor, DataUtils
from zelkor_libs.quenrix.transforms.estimator_bridge import QuenrixTransformer
from zelkor_libs.utils import column_predicates as cp

REPEATS = 5
DRAWN = 100


class Graph:
    """A transform graph with a plain dict as predicate cache."""

    multiprocessing = False
    max_feature_generate_one_node = None

    def __init__(self):
        self.cache = {}

    def fcache_contains_key(self, fc, col):
        return (fc, col) in self.cache

    def does_col_satisfy_fc(self, fc, col):
        return self.cache[(fc, col)]

    def add_to_fc_cache(self, fc, col, result):
        self.cache[(fc, col)] = result


def space(ids_per_position):
    desc = CandidatesSpaceDescriptor()
    for ids in ids_per_position:
        desc.add_dimension_spec(ids)
    return desc


def sampling():
    reducer = QuenrixTransformer()
    big_ids = list(range(10001))
    big = space([big_ids, big_ids])
    small_ids = list(range(300))
    small = space([small_ids, small_ids])

    def ours_big():
        return reducer.reduce_count_of_candidates_from_search_space_descriptor(big, DRAWN)

    def ours_small():
        return reducer.reduce_count_of_candidates_from_search_space_descriptor(small, DRAWN)

    def reference_small():
        every = [t for t in itertools.product(small_ids, small_ids) if t[0] != t[1]]
        return random.sample(every, DRAWN)

    assert len(ours_big()) == DRAWN and big.get_size() == 10001 * 10000
    t_big = best_time(ours_big, REPEATS)
    t_small, t_ref = best_time(ours_small, REPEATS), best_time(reference_small, REPEATS)
    print(f"{'sample 100 of 10^8 candidates (descriptor)':<52} {t_big * 1e3:8.1f}ms")
    print(f"{'sample 100 of 89700: descriptor vs product+sample':<52} {t_small * 1e3:8.1f}ms "
          f"{t_ref * 1e3:8.1f}ms {t_ref / t_small:7.2f}x")


def enumeration():
    rng = np.random.default_rng(0)
    n = 200
    X = rng.normal(size=(500, n))
    X[:, ::10] = rng.integers(0, 3, size=(500, n // 10))  # categorical columns
    names = [f"c{i}" for i in range(n)]
    dtypes = [X.dtype] * n

    def ours():
        t = TA2(np.subtract, "diff", ["numeric"], [cp.is_not_categorical],
                ["numeric"], [cp.is_not_categorical], tgraph=Graph())
        return t.get_candidates(X, names, dtypes)

    def baseline():
        numeric = set(DataUtils.NumericDataTypes())
        mask = [str(d) in numeric and cp.is_not_categorical(X[:, i]) for i, d in enumerate(dtypes)]
        return [(i, j) for i, j in itertools.permutations(range(n), 2) if mask[i] and mask[j]]

    assert ours() == baseline()
    t_ours, t_base = best_time(ours, REPEATS), best_time(baseline, REPEATS)
    print(f"{'TA2 candidates, 200 columns vs permutations+mask':<52} {t_ours * 1e3:8.1f}ms "
          f"{t_base * 1e3:8.1f}ms {t_base / t_ours:7.2f}x")


def cleaning():
    rng = np.random.default_rng(0)
    clean = rng.normal(size=(10 ** 6, 1))
    dirty = clean.copy()
    dirty[::100] = np.nan
    dirty[1::100] = np.inf
    dirty[2::100] = -np.inf
    for label, data in [("clean", clean), ("1% non-finite", dirty)]:
        ours_copy, base_copy = data.copy(), data.copy()

        def ours():
            ours_copy[:] = data
            return DataUtils.replace_nan_and_inf(ours_copy)

        def baseline():
            base_copy[:] = data
            return np.nan_to_num(base_copy, copy=False, nan=0.0, posinf=0.0, neginf=0.0)

        assert np.array_equal(ours(), baseline())
        t_ours, t_base = best_time(ours, REPEATS), best_time(baseline, REPEATS)
        name = f"replace_nan_and_inf 10^6 {label} vs nan_to_num"
        print(f"{name:<52} {t_ours * 1e3:8.1f}ms {t_base * 1e3:8.1f}ms {t_base / t_ours:7.2f}x")


def main():
    print(f"{'pair':<52} {'ours':>10} {'baseline':>10} {'ratio':>7}")
    sampling()
    enumeration()
    cleaning()


if __name__ == "__main__":
    main()
