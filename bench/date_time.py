"""Speed of the date features against the pandas code a user would otherwise
write, on the same data in the same run.

    PYTHONPATH=src python bench/date_time.py

Each line: best-of times and the ratio baseline / ours (above 1 means
zelkor_libs is faster).
"""
import warnings

import numpy as np
import pandas as pd

from run import best_time  # bench/run.py, next to this script
from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer

EPOCH = pd.Timestamp(1970, 1, 1)


def report(name, ours, baseline, repeat=1):
    t_ours, t_base = best_time(ours, repeat), best_time(baseline, repeat)
    print(f"{name:<52} ours {t_ours:8.3f}s  baseline {t_base:8.3f}s  ratio {t_base / t_ours:6.3f}")


def date_texts(rows, seed=0):
    """Date-time texts of one format, 2000 to 2020, to the second."""
    rng = np.random.default_rng(seed)
    seconds = rng.integers(946684800, 1609459200, rows).astype("datetime64[s]")
    return np.datetime_as_string(seconds, unit="s").astype(object)


def expand_pair(rows=10 ** 6):
    dates = date_texts(rows)
    X = np.column_stack([dates, np.arange(rows)]).astype(object)
    headers = ["when", "n"]

    def ours():
        DateTransformer(column_headers_list=list(headers)).fit(X).transform(X)

    def baseline():
        # The same ten features: one parse, the dt fields, the float32 seconds.
        parsed = pd.to_datetime(X[:, 0])
        seconds = ((parsed - EPOCH).total_seconds()).astype(np.float32)
        fields = [parsed.year, parsed.month, parsed.isocalendar().week.to_numpy(np.int64),
                  parsed.day_of_year, parsed.day, parsed.day_of_week, parsed.hour,
                  parsed.minute, parsed.second]
        np.column_stack([X, seconds, *[np.asarray(f, dtype=np.int64) for f in fields]])

    report(f"DateTransformer fit+transform, {rows} dates", ours, baseline)


def mixed_table(rows=10 ** 5, columns=50, seed=1):
    """5 date columns, then words, integer texts and floats with markers."""
    rng = np.random.default_rng(seed)
    words = np.array([f"w{i}" for i in range(500)], dtype=object)
    table = np.empty((rows, columns), dtype=object)
    for j in range(columns):
        kind = j % 10
        if kind == 0:
            table[:, j] = date_texts(rows, seed + j)
        elif kind < 5:
            table[:, j] = words[rng.integers(0, len(words), rows)]
        elif kind < 8:
            table[:, j] = rng.integers(0, 1000, rows).astype(str).astype(object)
        else:
            table[:, j] = np.round(rng.random(rows) * 100, 2).astype(object)
            table[rng.integers(0, rows, rows // 50), j] = "?"
    return table


def detect_pair():
    X = mixed_table()

    def ours():
        DateDatasetDetector(X, None).detect()

    def baseline():
        # Text columns that are not numbers and that pandas reads as dates.
        found = []
        for j in range(X.shape[1]):
            column = X[:, j]
            if pd.api.types.infer_dtype(column, skipna=True) != "string":
                continue
            if pd.to_numeric(pd.Series(column), errors="coerce").notna().any():
                continue
            try:
                pd.to_datetime(column)
            except ValueError:
                continue
            found.append(j)
        assert found == list(range(0, X.shape[1], 10))

    report(f"DateDatasetDetector.detect, {X.shape[0]} x {X.shape[1]} mixed", ours, baseline,
           repeat=2)


def main():
    warnings.simplefilter("ignore")
    expand_pair()
    detect_pair()


if __name__ == "__main__":
    main()
