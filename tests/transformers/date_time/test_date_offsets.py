"""Dates written with a UTC offset: calendar fields are those of each text's
own wall clock (what pd.Timestamp(text) gives), seconds and nanoseconds since
1970 measure the instant (its UTC time), and "Datetime" keeps each text's own
offset-aware Timestamp, whatever offsets the other rows hold; dates with and
without an offset in one column are refused: detection names such a column
in a warning, and a fitted transform refuses a date of the other kind than
its column had at fit in any batch. A datetime object whose offset is no
timedelta within a day, or whose utcoffset() disagrees with its tzinfo, is
refused in every batch; a missing date stacks as None whatever the zones of
its column. No notice of pandas reaches the caller."""
import decimal
import logging
import pickle
import re
import warnings
from datetime import datetime, timedelta, timezone, tzinfo

import dateutil.parser
import numpy as np
import pandas as pd
import pytest

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.quenrix.transforms import formula_bank
from zelkor_libs.quenrix.transforms.forge_addons import StringLabeler
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations
from zelkor_libs.utils import array_kit, column_predicates

# wall-clock times whose UTC time falls on another day, month or year for
# some offset, one missing date, a fraction of a second, a leap day
WALL_CLOCK = ["2020-12-31T23:30:15", "2021-01-01T00:10:00.5", None, "1969-12-31T22:00:00",
              "2016-02-29T12:00:00"]
# the offsets given to the rows in turn: one for the column, or several (local
# time with daylight saving, or mixed sources)
OFFSETS = [["Z"], ["+05:30"], ["-08:00"], ["+01:00", "+02:00"], ["-05:00", "+05:45", "Z"]]

FIELDS = {  # option name: extractor, pandas field of the offset-aware dates
    "Year": ("YearExtractTransformer", "year"),
    "Month": ("MonthExtractTransformer", "month"),
    "Week": ("WeekExtractTransformer", "week"),
    "DayOfYear": ("DayOfYearExtractTransformer", "day_of_year"),
    "DayOfMonth": ("DayExtractTransformer", "day"),
    "DayOfWeek": ("DayOfWeekExtractTransformer", "day_of_week"),
    "Hour": ("HourExtractTransformer", "hour"),
    "Minute": ("MinuteExtractTransformer", "minute"),
    "Second": ("SecondExtractTransformer", "second"),
}


def offset_column(offsets, wall_clock=WALL_CLOCK):
    return np.array([t if t is None else t + offsets[i % len(offsets)]
                     for i, t in enumerate(wall_clock)], dtype=object)


def pandas_reading(x):
    """What pandas reads of each text by itself: its offset-aware Timestamp
    and its UTC nanoseconds."""
    aware = [pd.NaT if t is None else pd.Timestamp(t) for t in x]
    return aware, np.array([ts.value for ts in aware], dtype=np.int64)


def field(aware, name):
    if name == "week":
        return np.array([np.nan if ts is pd.NaT else ts.isocalendar()[1] for ts in aware])
    return np.array([np.nan if ts is pd.NaT else getattr(ts, name) for ts in aware])


def expected_columns(x):
    """Each option's column as pandas computes it per text: int64 nanoseconds
    (the missing date the smallest int64), float seconds (NaN), fields (NaN)."""
    aware, utc = pandas_reading(x)
    missing = utc == np.iinfo(np.int64).min
    seconds = np.where(missing, np.nan, utc / 1e9)
    columns = {"Datetime": aware, "Timestamp": utc, "DateToTimestamp": utc,
               "FloatTimestamp": utc.astype(float), "DateToFloatTimestamp": utc.astype(float),
               "Seconds": seconds, "FloatTimestamp32": seconds.astype(np.float32)}
    for option, (_, name) in FIELDS.items():
        columns[option] = field(aware, name)
    return columns


def comparable(values):
    return ["NaN" if v is pd.NaT or (isinstance(v, float) and v != v) else v
            for v in np.asarray(values, dtype=object).tolist()]


@pytest.fixture(autouse=True)
def no_notice():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


TIMESTAMPS = [("DatetimeExtractTransformer", "Datetime"),
              ("TimestampExtractTransformer", "Timestamp"),
              ("DateToTimestampTransformer", "DateToTimestamp"),
              ("FloatTimestampExtractTransformer", "FloatTimestamp"),
              ("DateToFloatTimestampTransformer", "DateToFloatTimestamp"),
              ("DateToSecondsTransformer", "Seconds"),
              ("FloatTimestampExtractTransformer32", "FloatTimestamp32")]


@pytest.mark.parametrize("offset", OFFSETS)
@pytest.mark.parametrize("name, column", TIMESTAMPS + [(e, o) for o, (e, _) in FIELDS.items()])
def test_each_extractor_reads_wall_clock_fields_and_utc_instants(offset, name, column):
    x = offset_column(offset)
    values = getattr(clock_parts, name)(0).func(x)
    expected = expected_columns(x)[column]
    if column == "Datetime":  # one zone: its dtype; several: objects
        zones = {str(ts.tz) for ts in expected if ts is not pd.NaT}
        assert str(values.dtype) == (f"datetime64[ns, {zones.pop()}]" if len(zones) == 1
                                     else "object")
    else:
        assert np.asarray(values).dtype == np.asarray(expected).dtype
    assert comparable(values) == comparable(expected)


def test_instants_and_fields_of_one_offset():
    x = offset_column(["-08:00"])[:1]  # 2020-12-31 23:30:15 at -08:00 is 2021-01-01 07:30:15 UTC
    assert clock_parts.TimestampExtractTransformer(0).func(x).tolist() == [1609486215 * 10 ** 9]
    assert clock_parts.DateToSecondsTransformer(0).func(x).tolist() == [1609486215.0]
    assert clock_parts.YearExtractTransformer(0).func(x).tolist() == [2020]
    assert clock_parts.HourExtractTransformer(0).func(x).tolist() == [23]


DEFAULT_OPTIONS = ["FloatTimestamp32"] + list(FIELDS)
ALL_OPTIONS = ["Datetime", "DateToFloatTimestamp", "DateToTimestamp", "Timestamp",
               "FloatTimestamp32"] + list(FIELDS)


@pytest.mark.parametrize("offset", OFFSETS)
def test_date_transformer_with_default_options(offset):
    x = offset_column(offset)
    X = np.column_stack([x, np.arange(len(x))]).astype(object)
    expected = expected_columns(x)
    Y = DateTransformer().fit_transform(X)
    assert Y.shape == (len(x), 2 + len(DEFAULT_OPTIONS))
    for j, option in enumerate(DEFAULT_OPTIONS):
        assert comparable(Y[:, 2 + j]) == comparable(expected[option]), option
    assert comparable(DateTransformer().fit(X).transform(X).ravel()) == comparable(Y.ravel())


@pytest.mark.parametrize("offset", OFFSETS)
def test_all_aggregations(offset):
    x = offset_column(offset)
    X = np.column_stack([np.arange(len(x)), x]).astype(object)
    expected = expected_columns(x)
    Y, headers = apply_date_aggregations(X, [1], ["all"], column_headers_list=["n", "when"],
                                         one_timestamp_type_flag=False)
    expected["Datetime"] = [None if ts is pd.NaT else ts for ts in expected["Datetime"]]  # stacked
    assert len(headers) == Y.shape[1] == 2 + len(ALL_OPTIONS)
    for j, option in enumerate(ALL_OPTIONS):
        assert comparable(Y[:, 2 + j]) == comparable(expected[option]), option


SUMMER = "2020-07-10T10:00:00-04:00"  # New York in summer
WINTER = "2020-01-10T10:00:00-05:00"
OPTIONS = ["Hour", "DayOfMonth", "Timestamp", "Datetime"]


def summer_row(batch):
    """SUMMER's features in a batch, from a DateTransformer fitted on
    another batch."""
    fit = np.array([[SUMMER, 0], ["2020-08-11T11:00:00-04:00", 1]], dtype=object)
    t = DateTransformer(OPTIONS, column_headers_list=["when", "n"]).fit(fit)
    X = np.array([[text, n] for n, text in enumerate(batch)], dtype=object)
    first = t.transform(X)[0]
    row = dict(zip(t.new_column_headers_list, first))
    return [row[f"{option}(when)"] for option in OPTIONS]


@pytest.mark.parametrize("batch", [
    [SUMMER], [SUMMER, "2020-07-11T10:00:00-04:00"], [SUMMER, WINTER],
    [SUMMER, "2020-01-10T15:00:00Z", "2020-01-10T20:30:00+05:30"],
])
def test_a_row_gets_the_same_features_in_every_batch(batch):
    hour, day, nanoseconds, stamp = summer_row(batch)
    assert (hour, day) == (10, 10)  # its own wall clock
    assert nanoseconds == pd.Timestamp("2020-07-10T14:00:00").value  # its instant
    assert stamp == pd.Timestamp(SUMMER) and str(stamp.tz) == "UTC-04:00"


def test_several_offsets_are_detected_and_aggregated_alike():
    x = offset_column(["+01:00", "+02:00"])
    X = np.column_stack([x, np.arange(len(x))]).astype(object)
    detector = DateDatasetDetector(X, None)
    assert detector.detect() is True and detector.get_date_columns_indices() == [0]
    Y, headers = apply_date_aggregations(X, [0], ["Hour", "Timestamp"],
                                         column_headers_list=["when", "n"])
    expected = expected_columns(x)
    for option in ["Hour", "Timestamp"]:
        values = Y[:, headers.index(f"{option}(when)")]
        assert comparable(values) == comparable(expected[option]), option


# The extractors compared with pandas' reading, and the column of each
EXTRACTORS = [("HourExtractTransformer", "Hour"), ("MinuteExtractTransformer", "Minute"),
              ("DayExtractTransformer", "DayOfMonth"), ("TimestampExtractTransformer", "Timestamp"),
              ("DatetimeExtractTransformer", "Datetime")]


# ISO forms whose offset the package reads itself, and forms pandas reads
@pytest.mark.parametrize("texts", [
    ["2020-01-01T10:00:00+0530", "2020-01-01 10:00+05", "2020-06-01T00:00:00-00:00",
     "2020-01-01T10:00:00.123456789 -08:00", "2020-03-01T10:00Z", None, float("nan")],
    ["2020-01-01T10:00:00+05:30", "Jul 10 2020 00:30 +0200", "2020-01-01T10:00:00Z"],
    ["2021-03-28T01:30:00+00:00", "2021-03-28T03:30:00+01:00"],  # the hour skipped
])
def test_offset_forms_read_as_each_text_alone(texts):
    x = np.array(texts, dtype=object)
    expected = expected_columns([t if isinstance(t, str) else None for t in texts])
    for name, column in EXTRACTORS:
        values = getattr(clock_parts, name)(0).func(x)
        assert comparable(values) == comparable(expected[column]), name


# Dates as mail and web headers write them (a weekday that is not the
# date's own, upper- and lower-case names, runs of spaces, fractions)
@pytest.mark.parametrize("texts", [
    ["Sat, 01 Jan 2000 00:37:00 +0000", "Mon, 29 Feb 2004 23:59:59 -0800", None,
     "1 Mar 2021 10:00 +05:30", "mon,  31 DEC 2099 12:00:00.100000001 -0000"],
    ["Sat, 01 Jan 2000 00:37:00 GMT", "Tue, 02 jan 1900 03:04:05.123456789 UTC",
     "Wed, 15 Jun 2261 01:02:03 Z"],
])
def test_mail_header_dates_read_as_pandas_reads_each_without_dateutil(texts, monkeypatch):
    x = np.array(texts, dtype=object)
    # pandas reads GMT and UTC as the machine's zone where it has that name
    expected = expected_columns([t and re.sub(" (GMT|UTC)$", " +0000", t) for t in texts])
    parsed = []
    parse = dateutil.parser.parser._parse
    monkeypatch.setattr(dateutil.parser.parser, "_parse",
                        lambda self, text, *a, **k: parsed.append(text) or parse(self, text, *a, **k))
    for name, column in EXTRACTORS:
        values = getattr(clock_parts, name)(0).func(x)
        assert comparable(values) == comparable(expected[column]), name
    assert parsed == []


# Mail dates with a comment after their numeric offset, as mail archives
# write them, and the same texts without it
COMMENTED_MAIL_DATES = [
    ("Mon, 14 May 2001 16:39:00 -0700 (PDT)", "Mon, 14 May 2001 16:39:00 -0700"),
    ("Sat, 01 Jan 2000 00:37:00 +0000 (UTC)", "Sat, 01 Jan 2000 00:37:00 +0000"),
    # pandas would read this one as UTC, dropping the offset
    ("Wed, 16 May 2001 09:00:00 -0300 (UTC)", "Wed, 16 May 2001 09:00:00 -0300"),
    ("14 May 2001 16:39:00.25 +0530 (India Standard Time)", "14 May 2001 16:39:00.25 +0530"),
    ("Thu, 17 May 2001 16:39 -07:00(PDT)", "Thu, 17 May 2001 16:39 -07:00"),
    ("Thu,17 May 2001 16:39:00 -0700 (PDT)", "Thu,17 May 2001 16:39:00 -0700"),
    (" Fri, 18 May 2001 16:39:00 +0200\t(CEST) \n", " Fri, 18 May 2001 16:39:00 +0200"),
    ("Sat, 19 May 2001 16:39:00 +0100 (a (nested) one)(and \\) another)",
     "Sat, 19 May 2001 16:39:00 +0100"),
    ("Sun, 20 May 2001 16:39:00 -0700 ()", "Sun, 20 May 2001 16:39:00 -0700"),
    ("Mon, 21 May 2001 16:39:00 +0200 (Mitteleurop\u00e4ische Sommerzeit)",
     "Mon, 21 May 2001 16:39:00 +0200"),
    (None, None),
]


def new_columns(Y):
    return comparable(Y[:, 2:].ravel())


MAIL_FIT = np.array([["Mon, 14 May 2001 16:39:00 -0700", 0], ["Tue, 15 May 2001 16:39:00 +0200", 1]],
                    dtype=object)
READINGS = {
    "extractors": lambda x: [comparable(getattr(clock_parts, name)(0).func(x))
                             for name, _ in TIMESTAMPS + [(e, o) for o, (e, _) in FIELDS.items()]],
    "apply_date_aggregations": lambda x: new_columns(apply_date_aggregations(
        table(x), [0], ["all"], one_timestamp_type_flag=False)[0]),
    "DateTransformer": lambda x: new_columns(DateTransformer().fit_transform(table(x))),
    "DateDatasetDetector": lambda x: DateDatasetDetector(table(x), None).detect(),
    "StringLabeler": lambda x: comparable(StringLabeler(
        col_names=["when", "n"], col_dtypes=[np.dtype(object)] * 2).fit(table(x), None).transform(
        table(x))[:, 0]),
    "predicates": lambda x: (column_predicates.is_string_in_datetime_format(pd.Series(x)),
                             array_kit.numpy_is_column_datetime(x),
                             array_kit.FCplus.is_column_string_in_datetime_format(pd.Series(x))),
    "fitted DateTransformer": lambda x: new_columns(DateTransformer(
        column_headers_list=["when", "n"]).fit(MAIL_FIT).transform(table(x))),
    "fitted StringLabeler": lambda x: comparable(StringLabeler(
        col_names=["when", "n"], col_dtypes=[np.dtype(object)] * 2).fit(MAIL_FIT, None).transform(
        table(x))[:, 0]),
    "date_extract": lambda x: comparable(
        formula_bank.date_extract(pd.Series(x)).to_numpy(dtype=object).ravel()),
}


@pytest.mark.parametrize("read", READINGS.values(), ids=list(READINGS))
def test_a_comment_after_a_mail_dates_offset_is_ignored_everywhere(read, monkeypatch):
    commented, bare = (np.array(texts, dtype=object) for texts in zip(*COMMENTED_MAIL_DATES))
    seen = []  # the texts dateutil's reader is asked to read
    parse = dateutil.parser.parser._parse
    monkeypatch.setattr(dateutil.parser.parser, "_parse",
                        lambda self, text, *a, **k: seen.append(text) or parse(self, text, *a, **k))
    assert read(commented) == read(bare)
    assert seen == []  # the fast mail reading
    assert read(commented[::-1]) == read(bare[::-1])


# UTC offsets that the fast mail reading leaves to pandas: out of its range
# (refused), or in forms it does not read
OUT_OF_RANGE_OFFSETS = ["-3000", "+2400", "+9999", "-99", "+24", "+24:00", "+99:99", "+2360"]
ODD_OFFSETS_READ = ["-0060", "-00:60", "+1:30", "+01:3"]


@pytest.mark.parametrize("read", READINGS.values(), ids=list(READINGS))
@pytest.mark.parametrize("commented", [
    "Fri, 21 Sep 1677 16:39:00 -0700 (PDT)",  # pandas reads it: past the fast reading's years
    "Mon, 14 May 01 16:39:00 -0700 (PDT)",  # a two-digit year
    "Mon, 14 May 1600 16:39:00 -0700 (PDT)",  # refused
    "Mon, 31 Feb 2001 16:39:00 -0700 (PDT)",
    "Tue, 30 Nov 1999 23:56:33 -0000 (CST)",
    "Tue, 30 Nov 1999 23:56:33 +123 (CST)",  # no offset to pandas
    *[f"Tue, 30 Nov 1999 23:56:33 {offset} (CST)"
      for offset in OUT_OF_RANGE_OFFSETS + ODD_OFFSETS_READ],
])
def test_a_mail_date_that_the_fast_reading_leaves_reads_as_without_its_comment(commented, read):
    def outcome(text):
        """What read() gives of a column of the text, or the class of its
        error and its message, which quotes the text as given."""
        try:
            return read(np.array([text, None], dtype=object))
        except ValueError as refused:
            return type(refused), str(refused).replace(text, "the text")

    bare = re.sub(r" \(\w+\)$", "", commented)
    assert outcome(commented) == outcome(bare)


@pytest.mark.parametrize("offset", OUT_OF_RANGE_OFFSETS)
def test_a_commented_mail_date_whose_offset_pandas_refuses_gets_pandas_error(offset):
    text = f"Tue, 30 Nov 1999 23:56:33 {offset} (CST)"
    with pytest.raises(ValueError) as expected:
        pd.Timestamp(text)
    with pytest.raises(ValueError) as raised:
        clock_parts.TimestampExtractTransformer(0).func(np.array([None, text], dtype=object))
    assert type(raised.value) is type(expected.value)
    assert re.sub(", at position 1$", "", str(raised.value)) == str(expected.value)
    assert "invalid tzoffset" in str(expected.value)


# Comments that stand elsewhere, and texts that hold one
REFUSED_COMMENTS = [
    "Mon, 14 May 2001 16:39:00 PDT (x)",  # after a zone name
    "Mon, 14 May 2001 16:39:00 GMT (GMT)",
    "Mon, 14 May 2001 16:39:00 Z (UTC)",
    "Mon, 14 May 2001 16:39:00 (PDT)",  # no zone before it
    "Mon, 14 May 2001 16:39:00 -0700 (PDT",  # unclosed
    "Mon, 14 May 2001 16:39:00 -0700 (PDT))",
    "Mon, 14 May 2001 16:39:00 -0700 (PDT) x",  # a word after it
    "2001-05-14 16:39:00 -0700 (PDT)",  # no mail date
    "2020-07-05 11:58 -0300 (UTC)",
]


def test_a_comment_after_a_mail_dates_offset_reads_as_pandas_reads_the_text_without_it():
    commented, bare = (np.array(texts, dtype=object) for texts in zip(*COMMENTED_MAIL_DATES))
    expected = expected_columns(bare)
    for name, column in EXTRACTORS:
        assert comparable(getattr(clock_parts, name)(0).func(commented)) == comparable(
            expected[column]), name
    # a transform fitted on either reads the other alike
    for fit in (bare, commented):
        fitted = DateTransformer(column_headers_list=["when", "n"]).fit(table(fit))
        assert (new_columns(fitted.transform(table(commented))) ==
                new_columns(fitted.transform(table(bare))))
    # a comment elsewhere stays refused
    for text in REFUSED_COMMENTS:
        x = np.array([text, text], dtype=object)
        with pytest.raises(ValueError):
            clock_parts.HourExtractTransformer(0).func(x)
        assert DateDatasetDetector(table(x), None).detect() is False, text


@pytest.mark.parametrize("texts", [
    ["2020-01-10T10:00:00+01:00", "2020-07-10T10:00:00+02:00", "2020-08-10T10:00:00"],
    ["Jan 10 2020 10:00", "2020-07-10T10:00:00+02:00"],
])
def test_dates_with_and_without_an_offset_are_no_date_column(texts):
    X = np.array([[t, n] for n, t in enumerate(texts)], dtype=object)
    detector = DateDatasetDetector(X, None)
    assert detector.detect() is False
    assert DateTransformer().fit(X).transform(X) is X
    with pytest.raises(ValueError, match="has no UTC offset"):
        apply_date_aggregations(X, [0], ["Hour"])


@pytest.mark.parametrize("text", [
    "2262-04-12T00:30:00+02:00",  # a wall clock past the last nanosecond
    "1677-09-21T00:30:00+01:00",  # an instant before the first one
    "2262-04-11T23:47:16.854775807-01:00",  # an instant past the last one
])
def test_dates_out_of_nanosecond_bounds_raise(text):
    for name in ("YearExtractTransformer", "TimestampExtractTransformer"):
        with pytest.raises(pd.errors.OutOfBoundsDatetime):
            getattr(clock_parts, name)(0).func(np.array([text, "2020-01-01T00:00:00Z"],
                                                        dtype=object))


NUMPY_TEXTS = [["2020-01-01 10:00+02:00", "Jul 10 2020 00:30 +0300"],
               ["2020-01-01T10:00:00-05:00", "2020-07-01T10:00:00-04:00"],
               ["2020-01-01 10:00", "01/02/2020"]]


@pytest.mark.parametrize("texts", NUMPY_TEXTS)
@pytest.mark.parametrize("as_given", [np.array, lambda t: np.array([np.str_(x) for x in t],
                                                                     dtype=object)],
                         ids=["unicode array", "numpy str cells"])
def test_numpy_texts_read_as_their_str(texts, as_given):
    X = as_given(texts).reshape(-1, 1)
    plain = np.array(texts, dtype=object).reshape(-1, 1)
    detector = DateDatasetDetector(X, None)
    assert detector.detect() is True and detector.get_date_columns_indices() == [0]
    for name in ("HourExtractTransformer", "TimestampExtractTransformer"):
        extractor = getattr(clock_parts, name)(0)
        assert extractor.func(X[:, 0]).tolist() == extractor.func(plain[:, 0]).tolist()


def hourly(rows, offset="+02:00", without=(), missing=()):
    """Hourly ISO texts with `offset`, none at the rows `without`, None at
    the rows `missing`."""
    times = pd.date_range("2021-06-01", periods=rows, freq="h").strftime("%Y-%m-%dT%H:%M:%S")
    return np.array([None if i in missing else t if i in without else t + offset
                     for i, t in enumerate(times)], dtype=object)


def table(column):
    return np.column_stack([column, np.arange(len(column))]).astype(object)


def date_warnings(caplog):
    return [r for r in caplog.records if r.levelno >= logging.WARNING]


@pytest.mark.parametrize("detect", [
    lambda X: DateDatasetDetector(X, None, column_headers_list=["time", "n"]).detect(),
    lambda X: DateTransformer(column_headers_list=["time", "n"]).fit(X).date_column_indices == [0],
], ids=["detector", "transformer"])
def test_a_column_missing_some_offsets_is_named_in_a_warning(detect, caplog):
    # 1% of the dates lack their offset; a missing date counts for neither kind
    X = table(hourly(200, without={50, 150}, missing={10}))
    with caplog.at_level(logging.WARNING):
        assert detect(X) is False
    [record] = date_warnings(caplog)
    assert record.name == "root" and record.levelno == logging.WARNING
    assert "column 'time' is no date column: 2 of its 199 dates lack a UTC offset" in record.message
    assert repr(X[50, 0]) in record.message and repr(X[0, 0]) in record.message


@pytest.mark.parametrize("shape", [(-1,), (-1, 1)], ids=["one-dimensional", "one column"])
def test_the_only_column_of_an_array_is_named_too(shape, caplog):
    X = hourly(100, without={50}).reshape(shape)
    with caplog.at_level(logging.WARNING):
        assert DateDatasetDetector(X, None).detect() is False
    [record] = date_warnings(caplog)
    assert "column 0 is no date column: 1 of its 100 dates lack a UTC offset" in record.message


@pytest.mark.parametrize("column", [
    hourly(50),  # every date with an offset
    hourly(50, without=range(50)),  # none with one
    np.array(["rain", "sun", "fog"] * 10, dtype=object),
    np.array(["rain", "sun", "2021-06-01T10:00:00+02:00"] * 10, dtype=object),
    np.array(["rain", "2021-06-01T11:00:00", "2021-06-01T10:00:00+02:00"] * 10, dtype=object),
], ids=["offsets", "no offsets", "words", "words and offset dates", "words and both kinds"])
def test_no_warning_for_a_column_that_is_plainly_dates_or_not(column, caplog):
    X = table(column)
    with caplog.at_level(logging.WARNING):
        DateDatasetDetector(X, None).detect()
    assert date_warnings(caplog) == []


MISSING_OFFSET = ("'{}' has no UTC offset while the dates of its column had one at fit: their "
                  "instants are unknown.")
UNEXPECTED_OFFSET = ("'{}' has a UTC offset while the dates of its column had none at fit: their "
                     "instants are unknown.")


def fitted_by_fit_transform(t, X):
    t.fit_transform(X)
    return t


@pytest.mark.parametrize("fit_offset, batch, named, message", [
    ("+02:00", ["2021-07-01T10:00:00"], 0, MISSING_OFFSET),
    ("+02:00", [None, "2021-07-01T10:00:00", "2021-07-01T11:00:00"], 1, MISSING_OFFSET),
    # a batch of both kinds: the date of the other kind than at fit is named
    ("+02:00", ["2021-07-01T09:00:00+02:00", "2021-07-01T10:00:00"], 1, MISSING_OFFSET),
    ("", ["2021-07-01T09:00:00", "2021-07-01T10:00:00+02:00"], 1, UNEXPECTED_OFFSET),
    ("", ["2021-07-01T10:00:00+02:00"], 0, UNEXPECTED_OFFSET),
    ("", [None, "2021-07-01T10:00:00Z", "2021-07-01T11:00:00Z"], 1, UNEXPECTED_OFFSET),
], ids=["lone text without", "batch without", "batch of both", "batch of both, none at fit",
        "lone text with", "batch with"])
@pytest.mark.parametrize("fitted", [DateTransformer.fit, fitted_by_fit_transform],
                         ids=["fit", "fit_transform"])
def test_a_fitted_transformer_refuses_a_date_of_the_other_kind_in_any_batch(
        fit_offset, batch, named, message, fitted):
    t = fitted(DateTransformer(column_headers_list=["time", "n"]), table(hourly(48, fit_offset)))
    assert t.date_column_offset_flags == [bool(fit_offset)]
    with pytest.raises(ValueError) as refused:
        t.transform(table(np.array(batch, dtype=object)))
    assert str(refused.value).endswith(message.format(batch[named]))  # after the column
    # dates of the fitted kind, or none at all, pass
    assert t.transform(table(hourly(3, fit_offset))).shape[0] == 3
    assert t.transform(table(np.array([None, None], dtype=object))).shape[0] == 2


def test_a_model_stored_before_the_offset_flags_reads_as_it_did():
    t = DateTransformer(["Hour", "Timestamp"], column_headers_list=["time", "n"])
    t.fit(table(hourly(48)))
    old = pickle.loads(pickle.dumps(t))
    del old.date_column_offset_flags
    Y = old.transform(table(np.array(["2021-07-01T10:00:00"], dtype=object)))
    assert Y[0, 2:].tolist() == [pd.Timestamp("2021-07-01T10:00:00").value, 10]  # as UTC


PLUS_ONE = timezone(timedelta(hours=1))


def odd_datetime(offset, zone=PLUS_ONE):
    """2020-01-01 00:00 of `zone`, whose utcoffset() gives `offset`."""

    class Odd(datetime):
        def utcoffset(self):
            return offset

    return Odd(2020, 1, 1, tzinfo=zone)


class FixedZone(tzinfo):
    def __init__(self, offset):
        self.offset = offset

    def utcoffset(self, when):
        return self.offset

    def dst(self, when):
        return timedelta(0)

    def __repr__(self):
        return f"FixedZone({self.offset!r})"


# value, error, what its message names beside the value
ODD_OFFSETS = {
    "utcoffset() disagrees with tzinfo": (odd_datetime(timedelta(hours=5)), ValueError,
                                          repr(timedelta(hours=5))),
    "30 hours": (odd_datetime(timedelta(hours=30)), ValueError, repr(timedelta(hours=30))),
    "the int 3600": (odd_datetime(3600), TypeError, "offset 3600, of type int"),
    "a text": (odd_datetime("+01:00"), TypeError, "offset '+01:00', of type str"),
    "a zone of one day": (datetime(2020, 1, 1, 12, tzinfo=FixedZone(timedelta(days=1))),
                          ValueError, repr(timedelta(days=1))),
    "utcoffset() without tzinfo": (odd_datetime(timedelta(hours=5), zone=None), ValueError,
                                   repr(timedelta(hours=5))),
    # pandas keeps whole seconds of an offset
    "a zone of one microsecond": (
        datetime(2020, 1, 1, 12, tzinfo=FixedZone(timedelta(microseconds=1))), ValueError,
        repr(timedelta(microseconds=1))),
}
BATCHES = {
    "alone": [],
    "beside its own zone": [datetime(2020, 1, 2, tzinfo=PLUS_ONE)],
    "beside another zone": [datetime(2020, 1, 2, tzinfo=timezone(timedelta(hours=2)))],
    "beside a naive date": [datetime(2020, 1, 2)],
    "beside a missing date": [None],
}
ENTRY_POINTS = {
    name: getattr(clock_parts, name)(0).func
    for name in ("HourExtractTransformer", "YearExtractTransformer",
                 "TimestampExtractTransformer", "DatetimeExtractTransformer")
}
ENTRY_POINTS["apply_date_aggregations"] = lambda x: apply_date_aggregations(
    table(x), [0], ["Hour", "Datetime"])
# detection types the column (hashing its values) before any date is read
ENTRY_POINTS["DateDatasetDetector"] = lambda x: DateDatasetDetector(table(x), None).detect()
ENTRY_POINTS["DateTransformer.fit"] = lambda x: DateTransformer().fit(table(x))
ENTRY_POINTS["StringLabeler.fit"] = lambda x: StringLabeler(
    col_names=["when", "n"], col_dtypes=[np.dtype(object)] * 2).fit(table(x), None)


@pytest.mark.parametrize("entry", ENTRY_POINTS.values(), ids=list(ENTRY_POINTS))
@pytest.mark.parametrize("others", BATCHES.values(), ids=list(BATCHES))
@pytest.mark.parametrize("value, error, offset", ODD_OFFSETS.values(), ids=list(ODD_OFFSETS))
def test_a_datetime_with_an_odd_offset_is_refused_in_every_batch(value, error, offset, others,
                                                                   entry):
    with pytest.raises(error) as refused:
        entry(np.array([value] + others, dtype=object))
    assert repr(value) in str(refused.value) and offset in str(refused.value)


MISSING_BESIDE = {
    "naive dates": ["2020-01-01T10:00:00", None],
    "one offset": ["2020-01-01T10:00:00+02:00", None],
    "several offsets": ["2020-01-01T10:00:00+02:00", None, "2020-01-01T10:00:00+03:00"],
}
STACKED_DATETIMES = {
    "extractor": lambda X: clock_parts.DatetimeExtractTransformer(0).fit_transform(X)[:, -1],
    "aggregation": lambda X: apply_date_aggregations(X, [0], ["Datetime"])[0][:, -1],
    "aggregation by the extractors": (
        lambda X: apply_date_aggregations(X, (0,), ["Datetime"])[0][:, -1]),
    "DateTransformer": lambda X: DateTransformer(["Datetime"]).fit_transform(X)[:, -1],
}


@pytest.mark.parametrize("stacked", STACKED_DATETIMES.values(), ids=list(STACKED_DATETIMES))
@pytest.mark.parametrize("column", MISSING_BESIDE.values(), ids=list(MISSING_BESIDE))
def test_a_missing_date_stacks_as_none_whatever_the_zones(column, stacked):
    cells = stacked(table(np.array(column, dtype=object))).tolist()
    assert cells[1] is None
    assert all(cell is not None and cell is not pd.NaT for i, cell in enumerate(cells) if i != 1)


@pytest.mark.parametrize("dates", [["2020-08-12 09:40:48+05:30"],
                                   ["2020-08-12 09:40:48+05:30", "2020-08-12 09:40:48+01:00"]])
def test_dates_with_an_offset_beside_a_number_name_the_number(dates):
    with pytest.raises(ValueError, match="^5 has no UTC offset"):
        clock_parts.HourExtractTransformer(0).func(np.array(dates + [5], dtype=object))


@pytest.mark.parametrize("value", [True, b"2020", decimal.Decimal(3)])
@pytest.mark.parametrize("beside", [["2020-01-01"], ["2020-01-01T10:00+02:00"],
                                    ["2020-01-01T10:00+02:00", "Jan 5 2020 10:00 +03:00"]])
def test_a_value_of_a_type_pandas_cannot_read_is_named_in_every_batch(value, beside):
    with pytest.raises(TypeError, match=rf"^{re.escape(repr(value))} is not convertible"):
        clock_parts.HourExtractTransformer(0).func(np.array([*beside, value], dtype=object))


BYTES_READERS = {
    "extractor": lambda x: clock_parts.HourExtractTransformer(0).func(x),
    "apply_date_aggregations": lambda x: apply_date_aggregations(x.reshape(-1, 1), [0], ["Hour"]),
    "fitted DateTransformer": lambda x: DateTransformer().fit(
        np.array([["2020-01-01"]], dtype=object)).transform(x.reshape(-1, 1)),
}


@pytest.mark.parametrize("read", BYTES_READERS.values(), ids=list(BYTES_READERS))
def test_a_numpy_bytes_array_is_refused_naming_a_value(read):
    with pytest.raises(TypeError, match=r"b'2020-01-01' is not convertible to datetime"):
        read(np.array([b"2020-01-01", b"2021-02-03"], dtype="S"))


@pytest.mark.parametrize("headers, name", [(["when", "n"], "'when'"), (None, "0")])
@pytest.mark.parametrize("text", ["unknown", "2001-02-30"])
def test_a_fitted_transformer_names_the_column_and_text_it_cannot_read(headers, name, text):
    t = DateTransformer(column_headers_list=headers).fit(
        np.array([["2020-01-01", 1], ["2021-02-03", 2]], dtype=object))
    with pytest.raises(ValueError, match=rf"^column {name} holds '{text}': "):
        t.transform(np.array([["2020-01-01", 1], [text, 2]], dtype=object))


class HalfSecondZone(tzinfo):
    def utcoffset(self, dt):
        return timedelta(hours=1, microseconds=500000)

    def dst(self, dt):
        return None


@pytest.mark.parametrize("beside", [[], [pd.Timestamp("2020-01-01 10:00", tz="UTC")]])
def test_a_timestamp_whose_offset_has_a_fraction_of_a_second_is_refused(beside):
    stamp = pd.Timestamp(datetime(2020, 1, 1, 10, tzinfo=HalfSecondZone()))
    with pytest.raises(ValueError, match="not a whole number of seconds"):
        clock_parts.HourExtractTransformer(0).func(np.array([stamp, *beside], dtype=object))


@pytest.mark.parametrize("beside", [[], ["Jan 5 2020 10:00 +03:00"]])
def test_an_offset_date_on_nats_own_count_is_out_of_bounds_in_every_batch(beside):
    x = np.array(["1677-09-21T11:57:43.145224192+1145", *beside], dtype=object)
    with pytest.raises(pd.errors.OutOfBoundsDatetime):
        clock_parts.TimestampExtractTransformer(0).func(x)


@pytest.mark.parametrize("distinct", [5000, 3])
def test_a_long_column_of_offset_texts_reads_each_by_itself(distinct):
    """Long columns of mostly distinct texts are split without a table of them."""
    stamps = pd.date_range("2020-01-01", periods=distinct, freq="37min")
    texts = [f"{s:%Y-%m-%dT%H:%M:%S}{'+02:00' if k % 2 else '-05:30'}"
             for k, s in enumerate(stamps)] * (6000 // distinct + 1)
    x = np.array(texts[:6000] + [None], dtype=object)
    expected = [pd.Timestamp(t).value for t in texts[:6000]]
    read = clock_parts.TimestampExtractTransformer(0).func(x).tolist()
    assert read[:6000] == expected and read[6000] == pd.NaT.value
    hours = clock_parts.HourExtractTransformer(0).func(x).tolist()[:6000]
    assert hours == [pd.Timestamp(t).hour for t in texts[:6000]]
