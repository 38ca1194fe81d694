"""Speed of TGen's capped candidate choice and of FS1's fit, each against a
baseline measured in the same run.

    PYTHONPATH=src python bench/candidate_forge_fitted.py [--quick]

FS1 fits a table of 10^5 x 200 (--quick: 10^4 x 200). Each line prints
best-of times and the ratio baseline / ours (above 1 means zelkor_libs is
faster; for FS1 a ratio near 1 means the wrapper costs little).
"""
import random
import sys
from functools import partial

import numpy as np
from sklearn.feature_selection import SelectKBest, f_regression

from candidate_forge import Graph  # bench/candidate_forge.py: a graph with a dict cache
from run import best_time  # bench/run.py
from zelkor_libs.quenrix.transforms.candidate_forge import FS1, TGen

COLUMNS = 10 ** 3
CAP = 100


def report(name, ours, baseline):
    print(f"{name:<58} ours {ours:8.3f}s  baseline {baseline:8.3f}s  ratio {baseline / ours:6.1f}")


def is_spread(dfc):
    return bool(dfc.max() > dfc.min())


def plain_enumeration(X, names, dtypes, cap):
    """The enumeration as the documentation describes it, in Python: the
    qualifying columns of each position, every ordered pair of distinct
    columns, then cap-many drawn by random.sample. Predicate answers are
    cached by (predicate name, column name), as the graph would."""
    cache = {}

    def qualifies(c):
        if str(dtypes[c]) not in ("float16", "float32", "float64"):
            return False
        key = (is_spread.__name__, names[c])
        if key not in cache:
            cache[key] = is_spread(X[:, c])
        return cache[key] is not False

    tuples = [(c,) for c in range(X.shape[1]) if qualifies(c)]
    second = [c for c in range(X.shape[1]) if qualifies(c)]
    pairs = [t + (c,) for t in tuples for c in second if c not in t]
    picked = sorted(random.sample(range(len(pairs)), cap))
    return [pairs[i] for i in picked]


def tgen_capped_candidates():
    rng = np.random.default_rng(0)
    X = rng.random((50, COLUMNS))
    names = [f"c{j}" for j in range(COLUMNS)]
    dtypes = [X.dtype] * COLUMNS

    def ours():
        graph = Graph()
        graph.max_feature_generate_one_node = CAP
        t = TGen(np.add, "sum", 2, [["float"], ["float"]], [[is_spread], [is_spread]],
                 tgraph=graph)
        return t.fit(X, None, names, dtypes).candidates_

    chosen, reference = ours(), plain_enumeration(X, names, dtypes, CAP)
    ours_time = best_time(ours, 3)
    base_time = best_time(lambda: plain_enumeration(X, names, dtypes, CAP), 3)
    assert len(chosen) == len(reference) == CAP and len(set(chosen)) == CAP
    report(f"TGen fit, cap {CAP}, {COLUMNS} columns ({COLUMNS * (COLUMNS - 1)} pairs)",
           ours_time, base_time)


def fs1_fit(rows):
    rng = np.random.default_rng(1)
    X = rng.random((rows, 200))
    y = X[:, :20] @ rng.random(20) + rng.random(rows)

    score = partial(f_regression, force_finite=False)  # the scorer FS1 uses
    selector = FS1([0], 20, "regression").fit(X, y)
    plain = SelectKBest(score, k="all").fit(X, y)
    ours_time = best_time(lambda: FS1([0], 20, "regression").fit(X, y), 5)
    base_time = best_time(lambda: SelectKBest(score, k="all").fit(X, y), 5)
    top = [0] + [j for j in np.argsort(-plain.scores_, kind="stable") if j != 0][:20]
    assert selector.cols_to_keep_final_ == sorted(top)
    report(f"FS1 fit, {rows} x 200, against SelectKBest(k='all') alone", ours_time, base_time)


if __name__ == "__main__":
    tgen_capped_candidates()
    fs1_fit(10 ** 4 if "--quick" in sys.argv else 10 ** 5)
