"""Features do not change with the day the code runs. Every entry point reads
each text at the real clock and under the clock moved 400 days on and 3,000
days back (time-machine moves it inside the process, for pandas too), and
gives the same output or the same exception; a two-digit year has one
century in processes started on other days, a pickled model's included."""
import contextlib
import io
import json
import os
import pickle
import random
import re
import subprocess
import sys
import warnings
from datetime import date, datetime, timedelta

import numpy as np
import pandas as pd
import pytest
import time_machine

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations

EXTRACTORS = [value for value in vars(clock_parts).values()
              if isinstance(value, type) and value.__module__ == clock_parts.__name__]
MOVES = [timedelta(days=400), timedelta(days=-3000)]

# White space pandas skips: Unicode spaces, and the line and paragraph marks
# str.split() splits at.
UNICODE_SPACES = ["\u00a0", "\u202f", "\u2009", "\u2007", "\u3000", "\u2002", "\u2003",
                  "\u200a", "\u205f", "\u1680", "\x85", "\u2028"]
ASCII_SPACES = [" ", "  ", "\t", "\x0b", "\x0c"]

FIXED_FORMS = [
    # times of day, alone or before a date
    "11:58", "11:58:56", "9:15 PM", "12:15 am", "11:58PM", "11:58:56.25", "11:58:56,25",
    "23:59:59.123456789 \t", "11:58:56,25  ", "11:58:56+02:00", "00:30 +0530", "11:58:56Z",
    "11:58:56 UTC", "11:58 GMT", "11:58 5 March 2020", "01:02:03 2020",
    "11:58:56,25 5 March 2020", "11:58 Mar 5", "11:58 5",
    # dated texts
    "2021-06-01 10:00:00,5", "2021-06-01T10:00:00,5+02:00", "Mar 12, 2000 08:42:48,7 PM",
    "06/01/2021 10:00:00,5 +02:00", "2262-04-11T23:47:16,9Z", "March 2020", "2021-06",
    # texts that name the clock or leave the year out
    "now", "today", "March 5", "6/1 11:58", "T11:58",
    # Unicode spaces in place of or after an ASCII space
    "11:58\u202fPM", "9:15\u00a0AM", "11:58\u00a0", "11:58:56+02:00\u00a0",
    "11:58:56,25\u2009", "11:58\u30005 March 2020", "11:58\u2007+02:00", "\u00a011:58",
    "2021-06-01\u00a010:00:00,5", "2021-06-01 10:00:00,5\u00a0",
    "Mar 12, 2000 08:42:48,7\u202fPM", "2262-04-11T23:47:16,9Z\u00a0",
]

TIMES = ["11:58", "9:15", "12:15", "00:30", "11:58:56", "11:58:56.25", "11:58:56,25",
         "23:59:59.123456789"]
DATES = ["2021-06-01", "06/01/2021", "Mar 12, 2000", "5 March 2020"]
# what may follow a time: AM/PM, an offset or zone, a date
TIME_SUFFIXES = ["", "PM", "am", "+02:00", "-0530", "Z", "UTC", "GMT", "5 March 2020", "2020"]
DATED_SUFFIXES = ["", "PM", "+02:00", "Z"]


def generated_texts(spaces, count, seed):
    """`count` texts of times of day and dated times, with white space from
    `spaces` between their parts, before and after them."""
    rng = random.Random(seed)
    space = lambda: rng.choice(spaces)  # noqa: E731
    edge = lambda: rng.choice(["", "", " ", space()])  # noqa: E731
    texts = set()
    while len(texts) < count:
        time = rng.choice(TIMES)
        if rng.random() < 0.7:
            text = time
            suffix = rng.choice(TIME_SUFFIXES)
        else:
            text = rng.choice(DATES) + rng.choice(["T", " ", space()]) + time
            suffix = rng.choice(DATED_SUFFIXES)
        if suffix:
            glue = rng.choice(["", space()]) if suffix[0] in "+-Z" else space()
            text += glue + suffix
        texts.add(edge() * (rng.random() < 0.2) + text + edge())
    return sorted(texts)


def has_offset(text):
    return re.search(r":\d\d([.,]\d+)?\s*(Z|UTC|GMT|[+-]\d\d(:?\d\d)?)\s*$", text) is not None


def plain(value):
    """A value as a text that compares exactly (arrays in full, NaN equal to NaN)."""
    if isinstance(value, np.ndarray):
        value = value.tolist()
    elif isinstance(value, tuple):
        value = [plain(part) for part in value]
    return repr(value)


def outcome(call):
    """What a call gives: its result or its exception, with what it printed
    and warned."""
    printed = io.StringIO()
    with warnings.catch_warnings(record=True) as warned, contextlib.redirect_stdout(printed):
        warnings.simplefilter("always")
        try:
            result = plain(call())
        except Exception as error:  # the same refusal on any day
            result = (type(error).__name__, str(error))
    return result, printed.getvalue(), [str(w.message) for w in warned]


def detection(X):
    detector = DateDatasetDetector(X, None)
    return detector.detect(), detector.get_date_columns_indices(), detector.is_valid()


def features(x, fitted):
    """Every entry point's output for the column x; `fitted` is a
    DateTransformer fitted on x at the real clock (or the error of its fit)."""
    X = x.reshape(-1, 1)
    out = {cls.__name__: outcome(lambda: cls(0).func(x)) for cls in EXTRACTORS}
    out["apply_date_aggregations"] = outcome(
        lambda: apply_date_aggregations(X, [0], ["all"], False, ["d"], False, False))
    out["DateTransformer.fit_transform"] = outcome(
        lambda: DateTransformer(float32_processing_flag=False).fit_transform(X))
    out["fitted DateTransformer.transform"] = outcome(lambda: transform(fitted, X))
    out["DateDatasetDetector"] = outcome(lambda: detection(X))
    return out


def transform(fitted, X):
    if isinstance(fitted, Exception):
        raise fitted
    return fitted.transform(X)


def fitted_on(x):
    try:
        return DateTransformer(float32_processing_flag=False).fit(x.reshape(-1, 1))
    except Exception as error:
        return error


def batches(text):
    """The text alone and after a dated text of its kind."""
    beside = "2021-06-01 10:00" + ("-05:00" if has_offset(text) else "")
    return [np.array([text], dtype=object), np.array([beside, text], dtype=object)]


def assert_clock_moved(real_day):
    """The moved clock moves pandas' own reading of a time of day, so a test
    that reads times through the package cannot pass unless the package
    keeps the clock out."""
    day = date.today()
    assert abs(day - real_day) > timedelta(days=300)
    readings = [pd.Timestamp("11:58"), pd.to_datetime(["11:58"])[0],
                pd.to_datetime(["11:58"], format="mixed")[0],
                pd.to_datetime(["11:58\u202fPM"], format="mixed")[0]]
    assert [reading.date() for reading in readings] == [day] * len(readings)


def changes_with_the_clock(texts):
    """(text, batch, clock move, entry point, output now, output then) for
    every output that changes."""
    columns = [(text, x) for text in texts for x in batches(text)]
    fits = [fitted_on(x) for _, x in columns]
    now = [features(x, fitted) for (_, x), fitted in zip(columns, fits)]
    changed, real_day = [], date.today()
    for move in MOVES:
        with time_machine.travel(datetime.now() + move, tick=False):
            assert_clock_moved(real_day)
            for (text, x), fitted, today in zip(columns, fits, now):
                then = features(x, fitted)
                changed += [(text, len(x), move.days, name, today[name], then[name])
                            for name in today if then[name] != today[name]]
    return changed


@pytest.mark.parametrize("text", FIXED_FORMS, ids=ascii)
def test_features_of_a_text_do_not_change_with_the_day(text):
    assert changes_with_the_clock([text]) == []


@pytest.mark.parametrize("spaces, seed", [(ASCII_SPACES, "ascii"), (UNICODE_SPACES, "unicode")],
                         ids=["ascii spaces", "unicode spaces"])
def test_features_of_generated_texts_do_not_change_with_the_day(spaces, seed):
    texts = generated_texts(spaces, 120, seed)
    changed = changes_with_the_clock(texts)
    assert sorted({text for text, *_ in changed}) == [], changed[:3]


# Two-digit years: pandas and dateutil take their century from a window
# around the year they were imported in, so these are read in processes
# whose clock was moved before either was imported.
TWO_DIGIT_YEARS = {
    "day first": (["13/01/76", "31.12.75", "17-08-84 10:30", "10:30 06/10/69", "01/02/68",
                   "29/02/00"], [1976, 1975, 1984, 1969, 2068, 2000]),
    "other forms": (["Jan 5 69", "5 Mar 75", "1/2/3", "05/06/07 1230", "Mon, 06 Nov 94 08:49"],
                    [1969, 1975, 2003, 2007, 1994]),
}

READ_YEARS_AFTER_A_CLOCK_MOVE = """
import json, pickle, sys
from datetime import datetime, timedelta
sys.modules["dateutil.parser"] = None  # time_machine's import may not create dateutil's parser
import time_machine
del sys.modules["dateutil.parser"]
time_machine.travel(datetime.now() + timedelta(days=int(sys.argv[1])), tick=False).start()
import dateutil.parser
import numpy as np
assert dateutil.parser.DEFAULTPARSER.info._year == datetime.now().year  # the window moved
from zelkor_libs.quenrix.transforms.forge_addons import StringLabeler
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations
from zelkor_libs.utils import array_kit

fitted = pickle.loads(sys.stdin.buffer.read())  # fitted in a process with the real clock

def years(x):
    X = x.reshape(-1, 1)
    labeler = StringLabeler(col_names=["when"], col_dtypes=[np.dtype(object)]).fit(X, None)
    return {
        "extractor": clock_parts.YearExtractTransformer(0).func(x).tolist(),
        "aggregation": apply_date_aggregations(X, [0], ["Year"])[0][:, 1].tolist(),
        "DateTransformer": DateTransformer(["Year"]).fit_transform(X)[:, 1].tolist(),
        "StringLabeler": (labeler.transform(X)[:, 0].astype("datetime64[ns]").astype("datetime64[Y]")
                          .astype(int) + 1970).tolist(),
    }

def in_order(texts):  # the texts sorted by their true dates
    return array_kit.numpy_is_column_monotonic_increasing(np.array(texts, dtype=object))

texts, in_true_order = json.loads(sys.argv[2]), json.loads(sys.argv[3])
print(json.dumps({
    name: [years(np.array(column, dtype=object)), fitted[name].transform(
        np.array(column, dtype=object).reshape(-1, 1))[:, 1].tolist(),
        in_order(in_true_order[name])]
    for name, column in texts.items()}))
"""


@pytest.mark.parametrize("days", [0, 400, -3000, 40 * 365], ids=lambda d: f"{d:+} days")
def test_a_two_digit_year_has_one_century_in_a_process_started_on_any_day(days):
    columns = {name: texts for name, (texts, _) in TWO_DIGIT_YEARS.items()}
    in_true_order = {name: [t for _, t in sorted(zip(years, texts))]
                     for name, (texts, years) in TWO_DIGIT_YEARS.items()}
    fitted = {name: DateTransformer(["Year"]).fit(np.array(texts, dtype=object).reshape(-1, 1))
              for name, texts in columns.items()}
    done = subprocess.run([sys.executable, "-c", READ_YEARS_AFTER_A_CLOCK_MOVE, str(days),
                           json.dumps(columns), json.dumps(in_true_order)],
                          input=pickle.dumps(fitted), env=dict(os.environ), capture_output=True,
                          check=True)
    read = json.loads(done.stdout)
    for name, (texts, expected) in TWO_DIGIT_YEARS.items():
        in_child, by_fitted, ordered = read[name]
        assert in_child == {"extractor": expected, "aggregation": expected,
                            "DateTransformer": expected, "StringLabeler": expected}, name
        assert by_fitted == expected and ordered is True, name
