"""Texts that pandas 2 and 3 read apart, or that hold odd white space, are read
one way on both: any white space reads as an ASCII space, a date past the
nanosecond range raises quoting the value as given, a zone name other than
UTC, GMT and Z is refused, a time followed by less than a full date is
refused in every month."""
import random
import re
import warnings
from datetime import datetime

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.quenrix.transforms import formula_bank
from zelkor_libs.quenrix.transforms.forge_addons import StringLabeler
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations
from zelkor_libs.utils import column_predicates
from zelkor_libs.utils.array_kit import FCplus

NS = 10 ** 9


def column(texts):
    return np.array(texts, dtype=object)


def features(texts):
    """Year, month, day, hour, minute and second of each text's wall clock,
    with its nanoseconds since 1970 and its float seconds."""
    x = column(texts)
    names = ["Year", "Month", "Day", "Hour", "Minute", "Second"]
    parts = [getattr(clock_parts, f"{n}ExtractTransformer")(0).func(x).tolist() for n in names]
    parts.append(clock_parts.TimestampExtractTransformer(0).func(x).tolist())
    parts.append(clock_parts.DateToSecondsTransformer(0).func(x).tolist())
    return [tuple(row) for row in zip(*parts)]


def aggregated(texts):
    X = column([[t, i] for i, t in enumerate(texts)])
    out, _ = apply_date_aggregations(X=X, date_column_indices=[0], options=["all"])
    return out[:, 2:].tolist()


def date_transformer_features(texts):
    X = column([[t, i] for i, t in enumerate(texts)])
    return DateTransformer(column_headers_list=["when", "n"]).fit_transform(X)[:, 2:].tolist()


def warnings_logged(caplog):
    return [r.getMessage() for r in caplog.records if r.levelname == "WARNING"]


def date_columns(texts):
    X = column([[t, i] for i, t in enumerate(texts)])
    detector = DateDatasetDetector(X, None)
    detector.detect()
    return detector.get_date_columns_indices()


# a text holding Unicode spaces -> the same text with ASCII spaces
UNICODE_SPACES = [
    ("11:58\u202fPM", "11:58 PM"),
    ("9:15\u00a0AM", "9:15 AM"),
    ("11:58\u00a0", "11:58"),
    ("11:58:56+02:00\u00a0", "11:58:56+02:00"),
    ("11:58:56.25\u2009+02:00", "11:58:56.25 +02:00"),
    ("11:58\u3000 5 March 2020", "11:58  5 March 2020"),
    ("2021-06-01 10:00:00,5\u00a0", "2021-06-01 10:00:00.5"),
    ("2021-06-01\u00a010:00:00,5", "2021-06-01 10:00:00.5"),
    ("2021-06-01T10:00:00,5+02:00\u2007", "2021-06-01T10:00:00.5+02:00"),
    ("Mar 12, 2000 08:42:48,7\u202fPM", "Mar 12, 2000 20:42:48.7"),
    # ASCII white space other than a space
    ("2021-06-01\t10:00:00.123456789", "2021-06-01 10:00:00.123456789"),
    ("2021-06-01\n10:00:00,5", "2021-06-01 10:00:00.5"),
    ("2021-06-01\r10:00:00.5+02:00", "2021-06-01 10:00:00.5+02:00"),
    ("2021-06-01\x0b10:00:00.25", "2021-06-01 10:00:00.25"),
    ("2021-06-01\x0c10:00:00.25", "2021-06-01 10:00:00.25"),
    ("2021-06-01\x1c10:00:00.25", "2021-06-01 10:00:00.25"),
    ("11:58\tPM\n", "11:58 PM"),
    ("Mar 12, 2000\t08:42:48,7 PM\r\n", "Mar 12, 2000 20:42:48.7"),
    ("1677-09-21\t00:12:43.145224193", "1677-09-21 00:12:43.145224193"),
    # a run of white space between a date and its time reads as one space
    ("2021-06-01  10:00:00.123456789", "2021-06-01 10:00:00.123456789"),
    ("2021-06-01\r\n10:00:00.123456789", "2021-06-01 10:00:00.123456789"),
    ("2021-06-01 \t10:00:00.123456789+02:00", "2021-06-01 10:00:00.123456789+02:00"),
    ("2021-06-01\u00a0 10:00:00.123456789", "2021-06-01 10:00:00.123456789"),
    # white space before a time of day, as after it
    ("\u00a011:58", "11:58"),
    (" 11:58", "11:58"),
]


@pytest.mark.parametrize("text, ascii_text", UNICODE_SPACES)
def test_a_unicode_space_reads_as_an_ascii_space(text, ascii_text):
    assert features([text]) == features([ascii_text])
    # beside an ASCII date of its kind, in every entry point
    batch = [text, ascii_text]
    assert features(batch)[0] == features(batch)[1]
    assert aggregated(batch)[0] == aggregated(batch)[1]
    assert date_transformer_features(batch)[0] == date_transformer_features(batch)[1]


def test_a_time_with_a_narrow_no_break_space_is_read_on_1970():
    assert features(["11:58\u202fPM"]) == [(1970, 1, 1, 23, 58, 0, 86280 * NS, 86280.0)]


@pytest.mark.parametrize("text", ["11:58\u00a0Uhr", "now\u00a0"])
def test_a_unicode_space_never_makes_a_text_a_date(text):
    with pytest.raises(ValueError):
        features([text])


@pytest.mark.parametrize("text", ["2262-04-11T23:47:16,9Z\u00a0", "2262-04-11T23:47:16.9Z"])
def test_a_date_past_the_range_raises_whatever_its_spaces(text):
    with pytest.raises(pd.errors.OutOfBoundsDatetime):
        features([text])


@pytest.mark.parametrize("text", [
    "1677-09-21T00:12:43.145224192",  # NaT's own count
    "1677-09-21T00:12:43,145224192",
    "1677-09-21 00:12:43.145224192",
    "1677-09-21T00:12:43.1452241925",
    "1677-09-21T00:12:43.145224192+00:00",
    "2262-04-11T23:47:16.854775808",
])
@pytest.mark.parametrize("alone", [True, False])
def test_the_nanosecond_before_or_after_the_range_raises(text, alone):
    zoned = text.endswith("+00:00")
    beside = [] if alone else ["2020-01-01T00:00+00:00" if zoned else "2020-01-01", None, ""]
    for extractor in ("TimestampExtractTransformer", "YearExtractTransformer",
                      "DatetimeExtractTransformer"):
        with pytest.raises(pd.errors.OutOfBoundsDatetime):
            getattr(clock_parts, extractor)(0).func(column([text] + beside))
    assert date_columns([text] + beside) == []


@pytest.mark.parametrize("value, beside", [
    ("01/01/1500", "02/01/2000"),
    ("13/01/1500", "02/01/2000"),  # its day and month swapped for pandas
    ("1500-01-01\t10:00", "2000-01-01 10:00"),  # its white space rewritten
    ("Sat, 01 Jan 1500 00:37:00 GMT", "Sat, 01 Jan 2000 00:37:00 GMT"),
    ("3000-01-01T00:00:00+05:00", "2000-01-01T00:00:00+05:00"),
    ("1677-09-21T00:30:00+01:00", "2000-01-01T00:00:00Z"),  # its instant before the range
    (datetime(1500, 1, 1), datetime(2000, 1, 1)),
])
def test_a_date_past_the_range_is_quoted_as_given_wherever_it_stands(value, beside):
    x = column([beside] * 30 + [value] + [beside] * 9)
    readers = [clock_parts.YearExtractTransformer(0).func,
               clock_parts.TimestampExtractTransformer(0).func,
               lambda x: apply_date_aggregations(x.reshape(-1, 1), [0], ["Hour"])]
    for read in readers:
        with pytest.raises(pd.errors.OutOfBoundsDatetime) as raised:
            read(x)
        assert str(raised.value) == f"Out of bounds nanosecond timestamp: {value!r}"


@pytest.mark.parametrize("value, beside", [
    ("02/30/1975", "01/01/1980"),  # read through a format: pandas quotes none
    ("31/02/1975", "13/01/1980"),  # its day and month swapped for pandas
    ("31/02/75", "13/01/80"),  # its year written with four digits for pandas
    ("2020-02-30", "2020-02-01"),
    ("x", "2020-01-01 10:00"),
    ("x", "2020-01-01 10:00 +01:00"),
])
def test_an_unreadable_date_is_quoted_as_given_wherever_it_stands(value, beside):
    x = column([beside] * 30 + [value] + [beside] * 9)
    readers = [clock_parts.YearExtractTransformer(0).func,
               lambda x: apply_date_aggregations(x.reshape(-1, 1), [0], ["Hour"])]
    for read in readers:
        with pytest.raises(ValueError) as raised:
            read(x)
        # pandas 2 may add the position where its quote is right
        assert re.sub(r", at position \d+", "", str(raised.value)).endswith(f": {value}")


@pytest.mark.parametrize("read", [
    lambda x: clock_parts.YearExtractTransformer(0).func(x),
    lambda x: DateTransformer(["Year"]).fit(x[:2].reshape(-1, 1)).transform(x.reshape(-1, 1)),
    lambda x: StringLabeler(col_names=["when"], col_dtypes=[np.dtype(object)]).fit(
        x[:2].reshape(-1, 1), None).transform(x.reshape(-1, 1)),
], ids=["extractor", "DateTransformer", "StringLabeler"])
def test_a_text_utf8_cannot_encode_gets_the_codecs_error(read):
    x = column(["2020-01-01"] * 30 + ["\ud800x"] + ["2020-01-01"] * 9)
    with pytest.raises(UnicodeEncodeError):
        read(x)


@pytest.mark.parametrize("text, nanoseconds", [
    ("1677-09-21T00:12:43.145224193", -2 ** 63 + 1),
    ("2262-04-11T23:47:16.854775807", 2 ** 63 - 1),
])
def test_the_first_and_last_nanoseconds_of_the_range_stay_dates(text, nanoseconds):
    x = column([text, "2020-01-01", None])
    assert clock_parts.TimestampExtractTransformer(0).func(x).tolist()[0] == nanoseconds
    assert date_columns([text, "2020-01-01"]) == [0]


@pytest.mark.parametrize("text, zone", [
    ("2020-03-05 11:58 EST", "EST"),
    ("Mar 5 2020 11:58 PST", "PST"),
    ("2020-03-05T11:58:00 CET", "CET"),
    ("01:45:26 P.M.", "M"),  # the dotted meridian's "M" is taken for a zone name
    ("2020-03-05 01:45:26 P.M.", "M"),
    ("Tue Jun  1 10:00:00 CEST 2021\n", "CEST"),  # as the date command prints it
    ("2020-03-05 11:58 EST\n", "EST"),
    ("01:45:26 P.M.\n", "M"),
    ("2020-03-05 11:58 JST+0900", "JST"),
    ("2020-07-05 11:58 ZZ", "ZZ"),
    ("2020-01-01T10:00:00ZZ", "ZZ"),
])
def test_a_zone_name_other_than_utc_is_refused_in_every_batch(text, zone, caplog):
    for batch in ([text], [text, "2020-03-06 10:00"], ["Mar 6 2020 10:00", text, None]):
        with pytest.raises(ValueError, match=f'included an unrecognized timezone "{zone}"'):
            features(batch)
    # detection names the column and the text in a warning
    with caplog.at_level("WARNING"):
        assert date_columns([text, "2020-03-06 10:00"]) == []
    assert warnings_logged(caplog) == [
        f'DateDatasetDetector: column 0 is no date column: Parsed string "{text}" included an '
        f'unrecognized timezone "{zone}".']


@pytest.mark.parametrize("text, hour", [
    ("2020-03-05 11:58 UTC", 11), ("2020-03-05 11:58 GMT", 11), ("2020-03-05 01:45:26 p.m.", 13),
])
def test_utc_gmt_and_a_lowercase_meridian_are_read(text, hour):
    assert features([text])[0][3] == hour



@pytest.mark.parametrize("text", ["11:58 31", "9:15 AM 31", "11:58 31 +02:00", "11:58 30",
                                  "11:58 March 5", "01:02:03 2020"])
@pytest.mark.parametrize("today", ["2026-01-15", "2026-02-15", "2026-04-15"])
def test_a_time_followed_by_less_than_a_full_date_is_refused_in_every_month(text, today):
    time_machine = pytest.importorskip("time_machine")
    with time_machine.travel(today, tick=False):
        with pytest.raises(ValueError, match="names no full date"):
            features([text])
        assert date_columns([text, "11:58 5 March 2020"]) == []


@pytest.mark.parametrize("utc", ["UTC", "GMT", "Z"])
def test_a_utc_zone_name_keeps_nanoseconds_as_an_offset_does(utc):
    assert features([f"2020-03-05 10:20:30.123456789 {utc}"]) == features(
        ["2020-03-05 10:20:30.123456789+00:00"])


def test_detection_names_each_column_refused_for_a_zone_name_once(caplog):
    X = column([["Mon, 14 May 2001 16:39:00 PDT", "2020-07-05 11:58 -0300 (UTC)", "2020-07-05", 0],
                ["Tue, 15 May 2001 16:39:00 PDT", "2020-07-06 11:58 -0300 (UTC)", "2020-07-06", 1]])
    with caplog.at_level("WARNING"):
        t = DateTransformer(column_headers_list=["sent", "seen", "day", "n"]).fit(X)
    assert t.date_column_indices == [2]
    assert warnings_logged(caplog) == [
        "DateDatasetDetector: column 'sent' is no date column: Parsed string \"Mon, 14 May 2001 "
        "16:39:00 PDT\" included an unrecognized timezone \"PDT\".",
        "DateDatasetDetector: column 'seen' is no date column: '2020-07-05 11:58 -0300 (UTC)' "
        "names a UTC offset and the zone UTC: its instant is unknown."]


@pytest.mark.parametrize("text", ["2020-07-05 11:58 +0100 (GMT)", "2020-07-05 11:58 -0300 (UTC)"])
def test_a_utc_zone_name_beside_another_offset_is_refused(text):
    with pytest.raises(ValueError, match="names a UTC offset and the zone"):
        features([text])


@pytest.mark.parametrize("text, year", [
    ("01/02/68", 2068), ("01/02/69", 1969), ("31.12.75 10:30", 1975), ("Jan 5 00", 2000),
    ("31 Dec 99", 1999), ("03/02/03", 2003), ("1/2/3", 2003), ("Mar 5 20 10:30", 2020),
    ("Sunday, 06-Nov-94 08:49:37 GMT", 1994),
])
def test_a_two_digit_year_reads_as_strptime_reads_it(text, year):
    # 00-68 are 2000-2068, 69-99 are 1969-1999, in every entry point
    assert features([text])[0][0] == year
    assert aggregated([text])[0][1] == year
    assert DateTransformer(["Year"]).fit_transform(column([text]).reshape(-1, 1))[0, 1] == year


@pytest.mark.parametrize("text, day", [
    ("2Q76", "1976-04-01"), ("2Q-76", "1976-04-01"), ("76Q2", "1976-04-01"),
    ("76-q2", "1976-04-01"), ("4Q69", "1969-10-01"), ("4Q68", "2068-10-01"),
    ("1Q00", "2000-01-01"), ("2Q1976", "1976-04-01"), ("1976-Q2", "1976-04-01"),
])
def test_a_quarter_is_its_first_day_with_the_century_of_every_two_digit_year(text, day):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # pandas 3 warns of reading quarters
        assert features([text]) == features([day])
        assert date_transformer_features([text]) == date_transformer_features([day])


@pytest.mark.parametrize("text", ["2Q 7", "2Q-7", " 1Q2", "2Q1_97", "\u00a01Q2"], ids=ascii)
def test_a_quarter_whose_year_is_not_digits_alone_is_refused(text):
    # pandas reads "2Q-7" as 1993 and "\u00a01Q2" (" 1Q2") as 2001
    with pytest.raises(ValueError, match="writes a quarter whose year"):
        features([text])
    assert date_columns([text, "1Q2020"]) == []


def pandas_refuses(text):
    """Whether pandas refuses the text alone and with format="mixed"."""
    for kwargs in ({}, {"format": "mixed"}):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                pd.to_datetime([text], **kwargs)
            return False
        except (ValueError, OverflowError):
            pass
    return True


def refused_everywhere(text):
    """Whether every reader refuses the text, beside dates of a day-first
    column: the extractors, the aggregation, fitted transforms, and
    detection and the column predicate, which find no date column."""
    fit = column([["13/01/2019"], ["02/03/2019"]])
    x = column(["13/01/2019", text, "02/03/2019"])
    X = x.reshape(-1, 1)
    readers = [lambda: clock_parts.YearExtractTransformer(0).func(x),
               lambda: apply_date_aggregations(X, [0], ["Year"]),
               lambda: DateTransformer(["Year"]).fit(fit).transform(X),
               lambda: StringLabeler(col_names=["when"], col_dtypes=[np.dtype(object)]).fit(
                   fit, None).transform(X)]
    refusals = []
    for read in readers:
        try:
            read()
            refusals.append(False)
        except ValueError:
            refusals.append(True)
    return (all(refusals) and date_columns(list(x)) == []
            and DateTransformer().fit(X).date_column_indices == []
            and column_predicates.is_string_in_datetime_format(pd.Series(x)) is False)


# texts pandas refuses that the century step, a run of white space, a comma
# before digits or a huge number made dates or errors naming nothing
REFUSED_AS_BY_PANDAS = [
    "99", "88", " 45", "45.", "47.29", "\t45", "+45", "45.0", "7", "2.5e1",
    "20:16 08  AM", "Oct-77 18  AM", "84.61,01  h", "09:20:16,11.87 Oct", "15.01 60", " 2Q76",
    "5 Jan 69 23:1000000000000000000000000000000000000000:59", "94-11-0610000000000000000000",
    "2020-01-01 10:00:00+05:" + "9" * 40,
]


@pytest.mark.parametrize("text", REFUSED_AS_BY_PANDAS, ids=ascii)
def test_a_text_pandas_refuses_is_refused_quoting_it(text):
    assert pandas_refuses(text)
    with pytest.raises(ValueError) as raised:
        clock_parts.YearExtractTransformer(0).func(column(["2019-05-01", text]))
    assert text in str(raised.value)
    assert refused_everywhere(text)


# texts pandas 2 reads and pandas 3 refuses: a leading minus (which pandas 3
# reads as a year before year 1, or not at all), a 'T' after a time or an
# hour, however written (a zone name to pandas 3)
PANDAS_3_REFUSES = ["-,56", "-/93", "-54AD", "-3 Apr 2073", " -3/09/1959", "- 20081102",
                    "-05:30  28 Sep 2092", "\u00a0-1 Aug. 92", "-2020-01-05",
                    "20h59T88", "march 18:03:51T50", "Sept. 09:05:50  13:29:22T76",
                    "\u00a000023 AM. 89-10T14:04:24", "10h 89-10T14:04:24",
                    "Jan 5 2020 10T14:04:24", "20200105 10T14:04:24", "200105103415T14:04:24"]


@pytest.mark.parametrize("text", PANDAS_3_REFUSES, ids=ascii)
def test_a_text_pandas_3_refuses_is_refused_under_both_pandas(text):
    with pytest.raises(ValueError) as raised:
        clock_parts.YearExtractTransformer(0).func(column(["2019-05-01", text]))
    assert repr(text) in str(raised.value) or f'"{text}"' in str(raised.value)
    assert refused_everywhere(text)


def refusal(read):
    """The class of the error read() raises and its message, less the
    position pandas 2 names."""
    with pytest.raises(ValueError) as raised:
        read()
    return type(raised.value), re.sub(", at position [0-9]+", "", str(raised.value))


# a lone minus sign (a marker of a missing value), white space aside: no
# text that starts with one, but one pandas cannot parse
@pytest.mark.parametrize("text", ["-", " - ", "\t-", "- ", "\u00a0-\u2009"], ids=ascii)
def test_a_lone_minus_sign_gets_pandas_own_error_everywhere(text):
    kind, message = refusal(lambda: pd.Timestamp(text))
    assert kind.__name__ == "DateParseError"
    fit = column([["13/01/2019"], ["02/03/2019"]])
    x = column(["13/01/2019", text, "02/03/2019"])
    X = x.reshape(-1, 1)
    unnamed = [lambda: clock_parts.YearExtractTransformer(0).func(x),
               lambda: clock_parts.TimestampExtractTransformer(0).func(column([text])),
               lambda: apply_date_aggregations(X, [0], ["Year"]),
               lambda: formula_bank.date_extract(pd.Series(x))]
    named = [lambda: DateTransformer(["Year"], column_headers_list=["when"]).fit(fit).transform(X),
             lambda: StringLabeler(col_names=["when"], col_dtypes=[np.dtype(object)]).fit(
                 fit, None).transform(X)]
    assert [refusal(read) for read in unnamed] == [(kind, message)] * len(unnamed)
    assert [refusal(read) for read in named] == [
        (kind, f"column 'when' holds {text!r}: {message}")] * len(named)
    # no date column where it stands
    assert date_columns(list(x)) == [] and DateTransformer().fit(X).date_column_indices == []
    assert column_predicates.is_string_in_datetime_format(pd.Series(x)) is False
    assert FCplus.is_column_string_in_datetime_format(pd.Series(x)) is False


# a fraction of a second written otherwise than "H:MM:SS.f", which pandas 2
# drops where it is whole milliseconds -> the dates, read day first where
# the column is
KEPT_FRACTIONS = [
    (["Jan 5 2020 103415.5"], ["2020-01-05 10:34:15.5"]),
    (["86 003415.807"], ["1986-01-01 00:34:15.807"]),
    (["Jan 5 2020 T103415,25"], ["2020-01-05 10:34:15.25"]),
    (["Jan 5 2020 10:34:1.5", "Jan 5 2020 10:4:15,5"],
     ["2020-01-05 10:34:01.5", "2020-01-05 10:04:15.5"]),
    (["Jan 5 2020 10h34m15.5", "Jan 5 2020 15.5s"],
     ["2020-01-05 10:34:15.5", "2020-01-05 00:00:15.5"]),
    (["Jan 5 2020 103415.125+01:00", "Jan 5 2020 103415.5 UTC"],
     ["2020-01-05 09:34:15.125", "2020-01-05 10:34:15.5"]),
    (["13/01/2020 103415.5", "05/01/2020 103415.5"],
     ["2020-01-13 10:34:15.5", "2020-01-05 10:34:15.5"]),
]


@pytest.mark.parametrize("texts, dates", KEPT_FRACTIONS, ids=ascii)
def test_a_fraction_of_a_second_is_kept_in_any_form(texts, dates):
    instants = [pd.Timestamp(d).value for d in dates]
    assert [row[6] for row in features(texts)] == instants


def generated_short_texts(count, seed):
    """Short texts of numbers, month names, times, words and separators."""
    rng = random.Random(seed)
    parts = [lambda: str(rng.randint(0, 99)), lambda: f"{rng.randint(0, 99)}.{rng.randint(0, 99)}",
             lambda: str(rng.randint(100, 9999)), lambda: rng.choice(["-", "+", ""]) + str(
                 rng.randint(0, 99)),
             lambda: rng.choice(["Jan", "march", "Sept", "DEC", "May"]),
             lambda: rng.choice(["20:16", "8:05", "11:58:56", "23:59:59.5", "25:10"]),
             lambda: rng.choice(["AM", "pm", "T", "Z", "UTC", "of", "h", "Q3", "2Q76", "Mon"])]
    texts = set()
    while len(texts) < count:
        text = rng.choice(parts)()
        for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
            text += rng.choice([" ", "  ", "-", "/", ".", ",", ":", "", "\t"]) + rng.choice(parts)()
        texts.add(text)
    return sorted(texts)


def test_no_generated_text_pandas_refuses_is_read():
    read = clock_parts.TimestampExtractTransformer(0).func
    dates = []
    for text in generated_short_texts(3000, 2026):
        if not pandas_refuses(text):
            continue
        try:
            read(column([text]))
            dates.append(text)
        except ValueError:
            pass
    assert dates == []
