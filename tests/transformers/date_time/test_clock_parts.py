import abc
import inspect
import logging
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.lean_slice_base import SmallDataColumnTransformer

CALENDAR_FIELDS = [
    ("DayExtractTransformer", 15),
    ("HourExtractTransformer", 10),
    ("DayOfWeekExtractTransformer", 6),
    ("DayOfYearExtractTransformer", 75),
    ("WeekExtractTransformer", 11),
    ("MonthExtractTransformer", 3),
    ("YearExtractTransformer", 2020),
    ("SecondExtractTransformer", 30),
    ("MinuteExtractTransformer", 20),
]
TIMESTAMPS = [
    "DateToSecondsTransformer", "DateToFloatTimestampTransformer", "DateToTimestampTransformer",
    "TimestampExtractTransformer", "FloatTimestampExtractTransformer",
    "DatetimeExtractTransformer", "FloatTimestampExtractTransformer32",
]
ALL_CLASSES = [name for name, _ in CALENDAR_FIELDS] + TIMESTAMPS
NAT_INT = np.iinfo(np.int64).min


def extractor(name, *args, **kwargs):
    return getattr(clock_parts, name)(*args, **kwargs)


def column_values(name, values):
    """The column one extractor computes from a column of texts."""
    return extractor(name, 0).func(np.array(values, dtype=object))


@pytest.fixture
def table():
    return np.array([["a", 1, "2020-03-15 10:20:30"], ["b", 2, "2021-01-01"]], dtype=object)


def test_module_names_and_class_shape():
    names = [n for n in vars(clock_parts) if not n.startswith("__")]
    assert names == ["np", "pd", "SmallDataColumnTransformer", "datetime", *ALL_CLASSES]
    for name in ALL_CLASSES:
        cls = getattr(clock_parts, name)
        assert cls.__bases__ == (SmallDataColumnTransformer,)
        assert type(cls) is abc.ABCMeta and not cls.__abstractmethods__
        assert cls.__doc__ is None and cls.__module__ == clock_parts.__name__
        assert [n for n in vars(cls) if not n.startswith("_") or n == "__init__"] == ["__init__"]


@pytest.mark.parametrize("name", ALL_CLASSES)
def test_constructor_forwards_to_the_column_transformer(name):
    t = extractor(name, 3)
    assert t.cols_to_be_transformed == [3]
    assert t.pass_x_and_col_ref_only is False and t.delete_source_columns is False
    assert list(inspect.signature(t.func).parameters) == ["x"]
    other = extractor(name, cols_to_be_transformed=[0, 1], delete_source_columns=True)
    assert other.cols_to_be_transformed == [0, 1] and other.delete_source_columns is True
    assert other.func is not t.func  # a new function per instance
    with pytest.raises(TypeError):
        extractor(name, func=len, cols_to_be_transformed=0)
    with pytest.raises(TypeError):
        extractor(name)


def test_constructor_works_in_a_subclass():
    class Year(clock_parts.YearExtractTransformer):
        def __init__(self, column):
            super().__init__(column, delete_source_columns=True)

    out = Year(0).transform(np.array([["2020-05-01", "x"]], dtype=object))
    assert out.tolist() == [["x", 2020]]


@pytest.mark.parametrize("name, expected", CALENDAR_FIELDS)
def test_calendar_fields_of_one_date(table, name, expected):
    out = extractor(name, 2).fit_transform(table[:1])
    assert out.shape == (1, 4) and out.dtype == object
    assert out[0, :3].tolist() == table[0].tolist()
    assert out[0, 3] == expected and isinstance(out[0, 3], int)
    assert column_values(name, ["2020-03-15 10:20:30"]).dtype == np.int64


@pytest.mark.parametrize("name, text, expected", [
    ("HourExtractTransformer", "2020-05-01", 0),
    ("MinuteExtractTransformer", "2020-05-01", 0),
    ("SecondExtractTransformer", "2020-05-01", 0),
    ("WeekExtractTransformer", "2021-01-01", 53),
    ("DayOfWeekExtractTransformer", "2021-01-01", 4),
    ("WeekExtractTransformer", "2019-12-31", 1),
    ("DayOfYearExtractTransformer", "2020-12-31", 366),
    ("MonthExtractTransformer", "01/02/2020", 1),
    ("DayExtractTransformer", "01/02/2020", 2),
])
def test_calendar_edges(name, text, expected):
    assert column_values(name, [text]).tolist() == [expected]


@pytest.mark.parametrize("name", [n for n, _ in CALENDAR_FIELDS])
@pytest.mark.parametrize("missing", ["", None, np.nan])
def test_a_missing_date_makes_the_field_column_floats(name, missing):
    values = column_values(name, ["2020-03-15 10:20:30", missing])
    assert values.dtype == np.float64 and np.isnan(values[1])
    assert values[0] == dict(CALENDAR_FIELDS)[name]


def test_formats_differing_between_values_are_parsed_value_by_value():
    values = column_values("DayExtractTransformer", ["2020-03-15 10:20:30", "01/02/2020", "2021-06-07"])
    assert values.tolist() == [15, 2, 7]


def test_references_append_in_order_and_delete_the_source(table):
    both = np.array([["2020-01-02", "2021-03-04"]], dtype=object)
    assert clock_parts.YearExtractTransformer([0, 1]).transform(both)[0, 2:].tolist() == [2020, 2021]
    out = clock_parts.MonthExtractTransformer(2, delete_source_columns=True).transform(table)
    assert out.shape == table.shape and out[:, -1].tolist() == [3, 1]
    assert out[:, :2].tolist() == table[:, :2].tolist()


def test_the_callers_array_is_unchanged(table):
    before = table.copy()
    for name in ALL_CLASSES:
        extractor(name, 2, delete_source_columns=True).transform(table)
    assert table.tolist() == before.tolist()


TIMESTAMP_CASES = {
    # 2020-01-01 00:00:00.5
    "DateToSecondsTransformer": (np.float64, 1577836800.5),
    "DateToFloatTimestampTransformer": (np.float64, 1577836800.5e9),
    "DateToTimestampTransformer": (np.int64, 1577836800500000000),
    "TimestampExtractTransformer": (np.int64, 1577836800500000000),
    "FloatTimestampExtractTransformer": (np.float64, 1577836800.5e9),
    "FloatTimestampExtractTransformer32": (np.float32, 1577836800.0),
}


@pytest.mark.parametrize("name", list(TIMESTAMP_CASES))
def test_timestamps_of_one_date(name):
    dtype, expected = TIMESTAMP_CASES[name]
    values = np.asarray(column_values(name, ["2020-01-01 00:00:00.5"]))
    assert values.dtype == dtype and values.tolist() == [expected]


@pytest.mark.parametrize("name, missing", [
    ("DateToSecondsTransformer", "nan"),
    ("FloatTimestampExtractTransformer32", "nan"),
    ("DateToFloatTimestampTransformer", float(NAT_INT)),
    ("FloatTimestampExtractTransformer", float(NAT_INT)),
    ("DateToTimestampTransformer", NAT_INT),
    ("TimestampExtractTransformer", NAT_INT),
])
def test_timestamp_sentinels_for_missing_dates(name, missing):
    values = np.asarray(column_values(name, ["1969-12-31", None]))
    assert values[0] < 0  # before the epoch
    if missing == "nan":
        assert np.isnan(values[1])
    else:
        assert values[1] == missing


def test_datetime_extractor_gives_nanosecond_datetimes():
    dates = column_values("DatetimeExtractTransformer", ["2020-01-01 00:00:00.5", None])
    assert str(dates.dtype) == "datetime64[ns]"
    out = clock_parts.DatetimeExtractTransformer(0).transform(
        np.array([["2020-01-01 00:00:00.5"], [""]], dtype=object))
    assert out[:, 1].tolist() == [1577836800500000000, None]


# Seconds since 1970, the same on every pandas: both ends of the range, dates
# where the float64 sum rounds differently from pandas 2's total_seconds.
SECONDS = [
    ("1677-09-21T00:12:43.145224193", "-9223372036.854776"),
    ("1679-05-07T00:58:23.755740625", "-9172134096.244259"),
    ("1690-11-23T01:39:31.728939525", "-8807696428.27106"),
    ("1931-12-23T01:02:24.528840125", "-1200005855.47116"),
    ("1969-12-31T23:59:59.999999999", "-9.999999717180685e-10"),
    ("1970-01-01T00:00:00.000000001", "1e-09"),
    ("2245-10-11T19:13:13.655772664", "8702709193.655773"),
    ("2262-04-11T23:47:16.854775807", "9223372036.854776"),
]


def test_seconds_are_the_same_on_every_pandas():
    texts = [text for text, _ in SECONDS]
    seconds = column_values("DateToSecondsTransformer", texts)
    assert [repr(float(v)) for v in seconds] == [expected for _, expected in SECONDS]
    float32 = column_values("FloatTimestampExtractTransformer32", texts)
    assert float32.tolist() == seconds.astype(np.float32).tolist()


def test_seconds_are_within_0_954_microseconds_of_the_exact_value():
    x = random_instants(11, n=20000)
    x[::7] = None
    nanoseconds = pd.to_datetime(x, format="ISO8601").as_unit("ns").asi8
    seconds = column_values("DateToSecondsTransformer", x)
    assert seconds.dtype == np.float64
    missing = pd.isna(x)
    assert np.isnan(seconds[missing]).all() and not np.isnan(seconds[~missing]).any()
    worst = max(abs(Fraction(float(v)) - Fraction(int(n), 10 ** 9))
                for v, n in zip(seconds[~missing], nanoseconds[~missing]))
    assert worst < Fraction(954, 10 ** 9)
    float32 = column_values("FloatTimestampExtractTransformer32", x)
    np.testing.assert_array_equal(float32, seconds.astype(np.float32))


def test_float32_seconds_round_to_24_bits():
    values = column_values("FloatTimestampExtractTransformer32",
                           ["2021-01-01 00:01:00", "2021-01-01", "1970-07-14 04:20:16"])
    assert values.tolist() == [1609459200.0, 1609459200.0, 2.0 ** 24]


@pytest.mark.parametrize("name", ALL_CLASSES)
def test_an_empty_column_gives_an_empty_column(name):
    out = extractor(name, 0).transform(np.empty((0, 1), dtype=object))
    assert out.shape == (0, 2)


@pytest.mark.parametrize("name", ALL_CLASSES)
@pytest.mark.parametrize("bad", ["?", "-", "not a date", "3000-01-01"])
def test_unreadable_values_raise_and_probe_false(name, bad, caplog):
    X = np.array([["2020-01-01"], [bad]], dtype=object)
    with pytest.raises(ValueError):
        extractor(name, 0).transform(X)
    with caplog.at_level(logging.ERROR):
        assert extractor(name, 0).is_colref_valid(X, 0) is False
    assert caplog.records


def test_function_takes_one_column_only():
    X = np.array([["2020-01-01", "2020-01-02"]], dtype=object)
    with pytest.raises(TypeError):
        clock_parts.DayExtractTransformer([(0, 1)]).transform(X)
    with pytest.raises(TypeError):
        clock_parts.DayExtractTransformer(0, True).transform(X)
    assert clock_parts.DayExtractTransformer([(1,)]).transform(X)[0, 2] == 2


def test_one_time_zone_reads_local_fields_and_utc_nanoseconds():
    texts = ["2020-01-01 10:00:00+01:00", "2020-06-01 10:00:00+01:00"]
    assert column_values("HourExtractTransformer", texts).tolist() == [10, 10]
    assert column_values("TimestampExtractTransformer", texts)[0] == 1577869200000000000


@pytest.mark.parametrize("texts", [["2020-01-01 10:00+01:00", "2020-01-01 10:00"],
                                   ["2020-01-01 10:00", "2020-01-01 10:00+01:00"]])
def test_dates_with_and_without_an_offset_raise_a_value_error(texts):
    with pytest.raises(ValueError, match="'2020-01-01 10:00' has no UTC offset"):
        column_values("HourExtractTransformer", texts)


@pytest.mark.parametrize("X", [np.array(["2020-01-01"], dtype=object),
                               np.empty((1, 1, 1), dtype=object)])
def test_other_dimensions_raise_python_errors(X):
    with pytest.raises((IndexError, ValueError, TypeError)):
        clock_parts.YearExtractTransformer(0).transform(X)


def random_instants(seed, n=3000):
    """Nanosecond texts across the whole datetime64[ns] range, leap days and
    year ends included, with missing values among them."""
    rng = np.random.default_rng(seed)
    ns = rng.integers(np.iinfo(np.int64).min + 1, np.iinfo(np.int64).max, n)
    edges = np.array(["1904-02-29", "1970-01-01", "1969-12-31T23:59:59.999999999",
                      "2000-12-31", "2021-01-03", "2020-12-28", "1677-09-21T00:12:43.145224193",
                      "2262-04-11T23:47:16.854775807"], dtype="datetime64[ns]")
    texts = np.datetime_as_string(np.concatenate([ns.astype("datetime64[ns]"), edges]))
    return texts.astype(object)


@pytest.mark.parametrize("name, field", [
    ("YearExtractTransformer", "year"), ("MonthExtractTransformer", "month"),
    ("DayExtractTransformer", "day"), ("HourExtractTransformer", "hour"),
    ("MinuteExtractTransformer", "minute"), ("SecondExtractTransformer", "second"),
    ("DayOfWeekExtractTransformer", "day_of_week"), ("DayOfYearExtractTransformer", "day_of_year"),
    ("WeekExtractTransformer", "week"),
])
@pytest.mark.parametrize("missing", [False, True])
def test_calendar_fields_agree_with_pandas_over_the_whole_range(name, field, missing):
    x = random_instants(len(name))
    if missing:
        x[::7] = None
    dates = pd.to_datetime(x, format="ISO8601").as_unit("ns")
    expected = dates.isocalendar().week if field == "week" else getattr(dates, field)
    values = column_values(name, x)
    assert values.dtype == (np.float64 if missing else np.int64)
    np.testing.assert_array_equal(values, np.asarray(expected, dtype=np.float64))
