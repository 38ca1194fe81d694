"""Fixed cost of numpy_whatis on small columns (10 to 1000 cells), against
infer_dtype + pd.unique on the same columns, where a per-call cost weighs
most (the column checks call numpy_whatis once per column).

    PYTHONPATH=src python bench/whatis_small.py [--quick]

Each line: best-of times per call and the ratio baseline / ours (above 1
means zelkor_libs is faster). --quick times a tenth of the calls.
"""
import logging
import sys
import timeit

import numpy as np
import pandas as pd

from run import MARKERS, mixed_column  # bench/run.py, next to this script
from zelkor_libs.utils import array_kit as ak


def per_call(function, calls):
    return min(timeit.repeat(function, number=calls, repeat=5)) / calls


def main():
    logging.getLogger().setLevel(logging.ERROR)  # the mixed columns warn once per call
    markers = MARKERS + [np.nan]
    cells_per_timing = 20000 if "--quick" in sys.argv else 200000
    for cardinality, distinct in (("low", 20), ("high", 1000)):
        for rows in (10, 100, 1000):
            X = mixed_column(rows, min(distinct, rows))
            calls = cells_per_timing // rows
            ours = per_call(lambda: ak.numpy_whatis(X, markers), calls)
            base = per_call(lambda: (pd.api.types.infer_dtype(X, skipna=True), pd.unique(X)), calls)
            print(f"numpy_whatis, {rows:4d} cells, {cardinality:<4} cardinality "
                  f"{ours * 1e6:9.1f}us {base * 1e6:9.1f}us {base / ours:6.1f}x", flush=True)


if __name__ == "__main__":
    main()
