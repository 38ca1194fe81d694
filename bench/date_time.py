"""Speed of the date features against the strongest pandas code a user would
write for the same result, on the same data in the same run.

    PYTHONPATH=src python bench/date_time.py [--quick]

Every pair runs at 10^4 and 10^6 rows (--quick: 10^4 only), on ISO date-time
texts and on month-first texts "%m/%d/%Y". Each text is read by itself, so
the baselines parse with format="ISO8601" where every text is ISO and with
format="mixed" (each text by itself, month first) otherwise, the same result
as ours. DateTransformer on ISO texts runs at 10^5 rows too (the goal: a
ratio of at least 0.9). The last two lines time DateTransformer on ISO texts
with UTC offsets (one, then two as daylight saving gives) against the same
texts without one, at 10^5 rows (--quick: 10^4): the goal is at most 1.5
times the offset-free time, a ratio of at least 0.67. Then DateTransformer
on distinct dates as mail and web headers write them, with an offset
("Sat, 01 Jan 2000 00:37:00 +0000"), with a zone name ("... GMT") and
with an offset and a comment after it, as mail archives write them ("...
-0700 (PDT)"), at 10^5 rows (--quick: 10^4), against pandas' reading of
each text by itself (format="mixed"): the goal is a ratio of at least 0.9. Each line: best-of
times and the ratio baseline / ours (above 1 means zelkor_libs is faster);
the last line gives the total run time.
"""
import sys
import time
import warnings

import numpy as np
import pandas as pd

from run import best_time  # bench/run.py, next to this script
from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.clock_parts import (
    DateToSecondsTransformer,
    YearExtractTransformer,
)

EPOCH = pd.Timestamp(1970, 1, 1)
FORMATS = {"ISO": "ISO8601", "m/d/Y": "mixed"}


def report(name, ours, baseline, repeat):
    t_ours, t_base = best_time(ours, repeat), best_time(baseline, repeat)
    print(f"{name:<58} ours {t_ours:8.3f}s  baseline {t_base:8.3f}s  ratio {t_base / t_ours:6.3f}",
          flush=True)


def date_texts(rows, kind, seed=0):
    """ISO: date-times 2000 to 2020 to the second (nearly all distinct);
    m/d/Y: days of the same years (a few thousand distinct)."""
    rng = np.random.default_rng(seed)
    seconds = rng.integers(946684800, 1609459200, rows).astype("datetime64[s]")
    if kind == "ISO":
        return np.datetime_as_string(seconds, unit="s").astype(object)
    return pd.DatetimeIndex(seconds).strftime("%m/%d/%Y").to_numpy(dtype=object)


def parse(texts, kind):
    return pd.to_datetime(texts, format=FORMATS[kind])


def fields(parsed, instants=None):
    """The ten columns of DateTransformer's default options, as it orders them:
    the seconds of the instants (the dates themselves where none are given),
    the fields of the dates."""
    since = (parsed if instants is None else instants) - EPOCH
    seconds = since.total_seconds().to_numpy().astype(np.float32)
    ints = [parsed.year, parsed.month, parsed.isocalendar().week.to_numpy(np.int64),
            parsed.day_of_year, parsed.day, parsed.day_of_week, parsed.hour, parsed.minute,
            parsed.second]
    return [seconds] + [np.asarray(f, dtype=np.int64) for f in ints]


def expand_pair(rows, kind, repeat):
    X = np.column_stack([date_texts(rows, kind), np.arange(rows)]).astype(object)
    headers = ["when", "n"]

    def baseline():
        # One parse, the fields, the constant ones dropped, appended to X.
        new = [f for f in fields(parse(X[:, 0], kind)) if f.min() != f.max()]
        return np.column_stack([X, *new])

    def fit_transform():
        return DateTransformer(column_headers_list=list(headers)).fit_transform(X)

    def fit_then_transform():
        return DateTransformer(column_headers_list=list(headers)).fit(X).transform(X)

    assert fit_transform().tolist() == baseline().tolist()
    report(f"DateTransformer fit_transform, {rows} {kind}", fit_transform, baseline, repeat)
    report(f"DateTransformer fit + transform, {rows} {kind}", fit_then_transform, baseline,
           repeat)


def year_pair(rows, kind, repeat):
    X = date_texts(rows, kind).reshape(-1, 1)

    def ours():
        return YearExtractTransformer(0).transform(X)

    def baseline():
        return np.column_stack([X, parse(X[:, 0], kind).year.to_numpy(np.int64)])

    assert ours().tolist() == baseline().tolist()
    report(f"YearExtractTransformer, {rows} {kind}", ours, baseline, repeat)


def seconds_pair(rows, kind, repeat):
    X = date_texts(rows, kind).reshape(-1, 1)

    def ours():
        return DateToSecondsTransformer(0).transform(X)

    def baseline():
        return np.column_stack([X, (parse(X[:, 0], kind) - EPOCH).total_seconds().to_numpy()])

    assert ours().tolist() == baseline().tolist()  # whole seconds: exact either way
    report(f"DateToSecondsTransformer, {rows} {kind}", ours, baseline, repeat)


def mixed_table(rows, kind, seed=1):
    """Seven columns: dates, words, integer texts, floats with "?", dates
    with a word among them, numbers, dates."""
    rng = np.random.default_rng(seed)
    words = np.array([f"w{i}" for i in range(500)], dtype=object)
    floats = np.round(rng.random(rows) * 100, 2).astype(object)
    floats[rng.integers(0, rows, rows // 50)] = "?"
    spoilt = date_texts(rows, kind, seed + 1).copy()
    spoilt[rows // 2] = "soon"
    return np.column_stack([
        date_texts(rows, kind, seed), words[rng.integers(0, len(words), rows)],
        rng.integers(0, 1000, rows).astype(str).astype(object), floats, spoilt,
        rng.integers(0, 1000, rows).astype(object), date_texts(rows, kind, seed + 2),
    ]).astype(object)


def detect_pair(rows, kind, repeat):
    X = mixed_table(rows, kind)

    def ours():
        detector = DateDatasetDetector(X, None)
        detector.detect()
        return detector.get_date_columns_indices()

    def baseline():
        # Text columns that are not numbers and that parse as dates.
        found = []
        for j in range(X.shape[1]):
            column = X[:, j]
            if pd.api.types.infer_dtype(column, skipna=True) != "string":
                continue
            if pd.to_numeric(pd.Series(column), errors="coerce").notna().any():
                continue
            try:
                parse(column, kind)
            except ValueError:
                continue
            found.append(j)
        return found

    assert ours() == baseline() == [0, 6]
    report(f"DateDatasetDetector.detect, {rows} x {X.shape[1]} {kind}", ours, baseline, repeat)


def with_offsets(texts, offsets):
    """ISO texts given UTC offsets in turn: one offset, or local time that
    changes its offset (daylight saving)."""
    return np.array([t + offsets[i % len(offsets)] for i, t in enumerate(texts)], dtype=object)


def offset_pair(rows, offsets, repeat):
    """DateTransformer on texts with UTC offsets against the same texts
    without one: the goal is at most 1.5 times the offset-free time (ratio
    at least 0.67)."""
    texts = date_texts(rows, "ISO")
    headers = ["when", "n"]

    def table(column):
        return np.column_stack([column, np.arange(rows)]).astype(object)

    zoned, plain = table(with_offsets(texts, offsets)), table(texts)

    def ours():
        return DateTransformer(column_headers_list=list(headers)).fit_transform(zoned)

    def offset_free():
        return DateTransformer(column_headers_list=list(headers)).fit_transform(plain)

    report(f"DateTransformer fit_transform, {rows} ISO {' '.join(offsets)} vs none",
           ours, offset_free, repeat)


def header_pair(rows, zone, repeat):
    """DateTransformer on dates as mail and web headers write them (each
    date distinct, to the second, one zone, perhaps with a comment after
    it) against the features of pandas' own reading of each text: fields
    of its wall clock, seconds of its instant."""
    seconds = date_texts(rows, "ISO").astype("datetime64[s]")
    texts = pd.DatetimeIndex(seconds).strftime(f"%a, %d %b %Y %H:%M:%S {zone}")
    X = np.column_stack([texts.to_numpy(dtype=object), np.arange(rows)]).astype(object)
    headers = ["when", "n"]

    def baseline():
        parsed = pd.to_datetime(X[:, 0], format="mixed")
        new = [f for f in fields(parsed.tz_localize(None), parsed.tz_convert(None))
               if f.min() != f.max()]
        return np.column_stack([X, *new])

    def ours():
        return DateTransformer(column_headers_list=list(headers)).fit_transform(X)

    assert ours().tolist() == baseline().tolist()
    report(f"DateTransformer fit_transform, {rows} 'Sat, 01 Jan 2000 00:37:00 {zone}'", ours,
           baseline, repeat)


def main():
    start = time.perf_counter()
    warnings.simplefilter("ignore")
    sizes = [10 ** 4] if "--quick" in sys.argv else [10 ** 4, 10 ** 6]
    for rows in sizes:
        repeat = 5 if rows <= 10 ** 4 else 1
        for kind in FORMATS:
            expand_pair(rows, kind, repeat)
            year_pair(rows, kind, repeat)
            seconds_pair(rows, kind, repeat)
            detect_pair(rows, kind, repeat)
    rows = 10 ** 4 if "--quick" in sys.argv else 10 ** 5
    if rows not in sizes:
        expand_pair(rows, "ISO", 5)
    for offsets in (["+05:30"], ["-04:00", "-05:00"]):
        offset_pair(rows, offsets, 3)
    for zone in ("+0000", "GMT", "-0700 (PDT)"):
        header_pair(rows, zone, 3 if rows <= 10 ** 4 else 1)
    print(f"total run time {time.perf_counter() - start:.1f}s")


if __name__ == "__main__":
    main()
