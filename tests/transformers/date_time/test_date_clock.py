"""Nothing in a date reading depends on the day the code runs or on the
pandas version: a time of day is read on 1970-01-01, "now" and "today" are
refused, a comma before the fraction keeps it, and a date past the
nanosecond range raises wherever pandas read it."""
from datetime import datetime, timedelta, timezone

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.quenrix.transforms import formula_bank
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer

NS = 10 ** 9


def column(texts):
    return np.array(texts, dtype=object)


def fields(texts):
    """(year, month, day, hour, minute, second) of each text's wall clock and
    its nanoseconds since 1970 (its instant)."""
    x = column(texts)
    names = ["Year", "Month", "Day", "Hour", "Minute", "Second"]
    parts = [getattr(clock_parts, f"{name}ExtractTransformer")(0).func(x).tolist()
             for name in names]
    instants = clock_parts.TimestampExtractTransformer(0).func(x).tolist()
    return [tuple(row) for row in zip(*parts, instants)]


# text -> (year, month, day, hour, minute, second, nanoseconds since 1970)
TIMES_OF_DAY = [
    ("11:58:56", (1970, 1, 1, 11, 58, 56, 43136 * NS)),
    ("11:58", (1970, 1, 1, 11, 58, 0, 43080 * NS)),
    ("9:15 PM", (1970, 1, 1, 21, 15, 0, 76500 * NS)),
    ("12:15 am", (1970, 1, 1, 0, 15, 0, 900 * NS)),
    ("11:58:56.25", (1970, 1, 1, 11, 58, 56, 43136 * NS + NS // 4)),
    ("11:58:56,25", (1970, 1, 1, 11, 58, 56, 43136 * NS + NS // 4)),
    ("23:59:59.123456789", (1970, 1, 1, 23, 59, 59, 86399 * NS + 123456789)),
    # white space after the time, which pandas ignores
    ("23:59:59.123456789 \t", (1970, 1, 1, 23, 59, 59, 86399 * NS + 123456789)),
    ("11:58:56,25  ", (1970, 1, 1, 11, 58, 56, 43136 * NS + NS // 4)),
    ("11:58:56+02:00", (1970, 1, 1, 11, 58, 56, (43136 - 7200) * NS)),
    ("00:30 +0530", (1970, 1, 1, 0, 30, 0, (1800 - 19800) * NS)),
    ("11:58:56Z", (1970, 1, 1, 11, 58, 56, 43136 * NS)),
    ("11:58:56 UTC", (1970, 1, 1, 11, 58, 56, 43136 * NS)),
    # other meridian spellings, read as dateutil reads them
    ("01:45:26 p.m.", (1970, 1, 1, 13, 45, 26, 49526 * NS)),
    ("11:58 a", (1970, 1, 1, 11, 58, 0, 43080 * NS)),
    ("11:58  PM", (1970, 1, 1, 23, 58, 0, 86280 * NS)),
    ("11:58 z", (1970, 1, 1, 11, 58, 0, 43080 * NS)),
    # a time followed by a date: the day it names, the rest from 1970-01-01
    ("11:58 5 March 2020", (2020, 3, 5, 11, 58, 0, 1583409480 * NS)),
]


def zoned(text):
    return any(mark in text for mark in ("+", "Z", "UTC", " z"))


@pytest.mark.parametrize("text, expected", TIMES_OF_DAY)
def test_a_time_of_day_is_read_on_1970_01_01(text, expected):
    assert fields([text]) == [expected]
    # the same beside a dated text of its kind, with or without an offset
    assert fields([text, "2021-06-01 10:00" + ("-05:00" if zoned(text) else "")])[0] == expected


def test_dated_texts_keep_their_reading_beside_times():
    assert fields(["2021-06-01 10:00:00", "7:05"]) == [
        (2021, 6, 1, 10, 0, 0, 1622541600 * NS), (1970, 1, 1, 7, 5, 0, 25500 * NS)]


def test_times_of_day_read_alike_in_every_entry_point():
    texts = column(["11:58:56", "9:15 PM", None])
    frame = formula_bank.date_extract(pd.Series(texts))
    assert frame["year"].iloc[:2].tolist() == [1970, 1970]
    assert frame["hour"].iloc[:2].tolist() == [11, 21]
    Y = DateTransformer(["Year", "Hour", "FloatTimestamp"]).fit_transform(texts.reshape(-1, 1))
    assert Y[:2, 1:].tolist() == [[43136.0, 1970.0, 11.0], [76500.0, 1970.0, 21.0]]


@pytest.mark.parametrize("values", [
    ["11:58", "9:15 PM"], ("11:58", "9:15 PM"), pd.Index(["11:58", "9:15 PM"], dtype=object),
])
def test_times_of_day_in_any_sequence_are_read_on_1970_01_01(values):
    assert clock_parts.YearExtractTransformer(0).func(values).tolist() == [1970, 1970]
    with pytest.raises(ValueError, match="'now' names the moment"):
        clock_parts.YearExtractTransformer(0).func([*values, "now"])


def test_times_of_day_of_a_categorical_series_are_read_on_1970_01_01():
    texts = pd.Series(["11:58", "9:15 PM", None], dtype="category")
    assert formula_bank.date_extract(texts)["year"].iloc[:2].tolist() == [1970, 1970]


@pytest.mark.parametrize("text", ["now", "today"])
def test_texts_naming_the_clock_are_no_dates(text):
    x = column(["2021-06-01", text])
    with pytest.raises(ValueError, match=f"'{text}' names the moment the code runs"):
        clock_parts.YearExtractTransformer(0).func(x)
    detector = DateDatasetDetector(x.reshape(-1, 1), None)
    detector.detect()
    assert detector.get_date_columns_indices() == []


@pytest.mark.parametrize("text, nanoseconds", [
    ("2021-06-01T10:00:00,5+02:00", 1622534400 * NS + NS // 2),
    ("2021-06-01T10:00:00,5", 1622541600 * NS + NS // 2),
    ("2021-06-01 10:00:00,123456789", 1622541600 * NS + 123456789),
    ("20210601T100000,5Z", 1622541600 * NS + NS // 2),
    ("Mar 12, 2000 20:42:48,7", 952893768 * NS + 7 * NS // 10),
    ("06/01/2021 10:00:00,5 +02:00", 1622534400 * NS + NS // 2),
    ("11:58:56,25 5 March 2020", 1583409536 * NS + NS // 4),
])
def test_a_comma_before_the_fraction_keeps_it(text, nanoseconds):
    assert clock_parts.TimestampExtractTransformer(0).func(column([text])).tolist() == [nanoseconds]


@pytest.mark.parametrize("texts", [
    ["1677-09-21T00:30:00.1234567890+01:00"],
    ["1677-09-21T00:30:00.1234567890+01:00", "2000-01-01T00:00:00+01:00"],
    ["2262-04-11T23:30:00.1234567890-01:00"],
    ["Sep 21 1677 00:30 +0100"],
    ["Sep 21 1677 00:30 +0100", "Sep 21 2000 00:30 +0200"],
])
def test_a_date_past_the_nanosecond_range_raises_whatever_reads_it(texts):
    with pytest.raises(pd.errors.OutOfBoundsDatetime):
        clock_parts.TimestampExtractTransformer(0).func(column(texts))


def test_dates_at_the_ends_of_the_range_are_kept():
    texts = ["1677-09-21T01:12:43.145224193+01:00", "2262-04-11T22:47:16.854775807-01:00",
             "Sep 22 1677 00:30 +0100"]
    assert clock_parts.TimestampExtractTransformer(0).func(column(texts)).tolist() == [
        -9223372036854775807, 9223372036854775807, pd.Timestamp(texts[2]).value]


@pytest.mark.parametrize("text, nanoseconds", [
    ("09:11:20 21 Sep 1677", -9223339720 * NS),  # a time before its date, on the first day
    ("1677-09-21 00:12:44,6 Z", -9223372036 * NS + 6 * NS // 10),
])
def test_dates_of_the_first_day_of_the_range_are_kept(text, nanoseconds):
    assert clock_parts.TimestampExtractTransformer(0).func(column([text])).tolist() == [nanoseconds]


def odd_datetime(offset):
    """A datetime of the zone +01:00 whose utcoffset() gives `offset`."""

    class Odd(datetime):
        def utcoffset(self):
            return offset

    return Odd(2020, 1, 1, 0, 0, tzinfo=timezone(timedelta(hours=1)))


class DaysAsFloat:
    days, seconds, microseconds = 1.5, 0, 0


@pytest.mark.parametrize("offset, error", [
    (timedelta(days=999_999_999), ValueError),
    (timedelta(hours=30), ValueError),
    (timedelta(hours=-24), ValueError),
    (3.5, TypeError),
    ("+01:00", TypeError),
    (DaysAsFloat(), TypeError),
])
def test_an_offset_a_datetime_gives_is_checked(offset, error):
    x = column([odd_datetime(offset), datetime(2020, 1, 1, tzinfo=timezone(timedelta(hours=2)))])
    with pytest.raises(error, match="Odd"):
        clock_parts.HourExtractTransformer(0).func(x)


def test_a_sound_offset_of_a_datetime_subclass_is_used():
    x = column([odd_datetime(timedelta(hours=1)), datetime(2020, 1, 1, tzinfo=timezone.utc)])
    assert clock_parts.HourExtractTransformer(0).func(x).tolist() == [0, 0]
