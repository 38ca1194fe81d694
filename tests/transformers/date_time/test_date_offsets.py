"""Dates written with a UTC offset: calendar fields are those of the text's own
wall clock (pandas' fields of the offset-aware values), seconds and
nanoseconds since 1970 measure the instant (its UTC time), and "Datetime"
keeps the offset-aware Timestamp. A column of several offsets is read as its
UTC instants; dates with and without an offset in one column are refused.
No notice of pandas reaches the caller."""
import warnings

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations

# wall-clock times whose UTC time falls on another day, month or year for
# some offset, one missing date, a fraction of a second, a leap day
WALL_CLOCK = ["2020-12-31T23:30:15", "2021-01-01T00:10:00.5", None, "1969-12-31T22:00:00",
              "2016-02-29T12:00:00"]
OFFSETS = ["Z", "+05:30", "-08:00"]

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


def offset_column(offset):
    return np.array([t if t is None else t + offset for t in WALL_CLOCK], dtype=object)


def pandas_reading(x):
    """What pandas reads: the offset-aware dates and their UTC nanoseconds."""
    aware = pd.to_datetime(x, format="ISO8601").as_unit("ns")
    return aware, aware.tz_convert(None).asi8


def field(aware, name):
    values = aware.isocalendar()["week"] if name == "week" else getattr(aware, name)
    return np.asarray(values, dtype=float)


def expected_columns(x):
    """Each option's column as pandas computes it: int64 nanoseconds (the
    missing date the smallest int64), float seconds (NaN), fields (NaN)."""
    aware, utc = pandas_reading(x)
    missing = utc == np.iinfo(np.int64).min
    seconds = np.where(missing, np.nan, utc / 1e9)
    columns = {"Datetime": list(aware), "Timestamp": utc, "DateToTimestamp": utc,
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
    if column == "Datetime":
        assert values.dtype == pandas_reading(x)[0].dtype  # the offset kept
    else:
        assert np.asarray(values).dtype == np.asarray(expected).dtype
    assert comparable(values) == comparable(expected)


def test_instants_and_fields_of_one_offset():
    x = offset_column("-08:00")[:1]  # 2020-12-31 23:30:15 at -08:00 is 2021-01-01 07:30:15 UTC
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
    assert len(headers) == Y.shape[1] == 2 + len(ALL_OPTIONS)
    for j, option in enumerate(ALL_OPTIONS):
        assert comparable(Y[:, 2 + j]) == comparable(expected[option]), option


SEVERAL_OFFSETS = ["2020-01-10T00:30:00+01:00", "2020-07-10T10:00:00+02:00"]  # daylight saving
ONE_OFFSET = ["2020-01-10T00:30:00+01:00", "2020-07-10T10:00:00+01:00"]


@pytest.mark.parametrize("texts, hours, days, utc_hours", [
    (SEVERAL_OFFSETS, [23, 8], [9, 10], [23, 8]),  # fields of the UTC time
    (ONE_OFFSET, [0, 10], [10, 10], [23, 9]),      # fields of the own wall clock
])
def test_a_column_of_several_offsets_is_read_as_utc_instants(texts, hours, days, utc_hours):
    X = np.array([[t, n] for n, t in enumerate(texts)], dtype=object)
    detector = DateDatasetDetector(X, None)
    assert detector.detect() is True and detector.get_date_columns_indices() == [0]
    Y = DateTransformer(["Hour", "DayOfMonth", "Timestamp"]).fit_transform(X)
    instants = pd.to_datetime(texts, format="ISO8601", utc=True).as_unit("ns")
    assert Y[:, 2].tolist() == instants.asi8.tolist()
    assert instants.hour.tolist() == utc_hours
    assert Y[:, 3].tolist() == days and Y[:, 4].tolist() == hours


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
