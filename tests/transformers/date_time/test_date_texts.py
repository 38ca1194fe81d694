"""Every date parse of the package reads a column in one day-month order:
day first where some text can only be read day first and none only month
first, else month first, in every row order; a fitted transformer keeps the
order of its fit in every batch; pandas' notices stay inside."""
import warnings

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.quenrix.transforms import formula_bank
from zelkor_libs.quenrix.transforms.candidate_forge import PreprocessDF
from zelkor_libs.quenrix.transforms.forge_addons import StringLabeler
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations
from zelkor_libs.utils import array_kit, column_predicates

# columns with the (month, day) each text means in its column
AMBIGUOUS = [
    (["13/01/2020", "01/02/2020"], [(1, 13), (2, 1)]),
    (["13.01.2012", "02.01.2012 10:30"], [(1, 13), (1, 2)]),
    (["17-08-84", "06-10-88"], [(8, 17), (10, 6)]),
    (["2020-01-02", "01/02/2020", "Jan 5 2020"], [(1, 2), (1, 2), (1, 5)]),
    (["2020-01-02", "25/12/1990", "01/02/2020"], [(1, 2), (12, 25), (2, 1)]),
    (["01/13/2020", "01/02/2020"], [(1, 13), (1, 2)]),
    # a comma, a 'T' or a weekday around the numeric date
    (["13/01/2020, 10:30", "01/02/2020"], [(1, 13), (2, 1)]),
    (["13/01/2020T10:30", "01/02/2020T10:30"], [(1, 13), (2, 1)]),
    (["Mon 13/01/2020", "Sat, 01/02/2020"], [(1, 13), (2, 1)]),
    # whatever stands around the numbers: a time or meridian before them,
    # spaces after the dots, a final dot, a weekday with a dot, a semicolon
    (["10:30 17/08/1984", "10:30 06/10/1988"], [(8, 17), (10, 6)]),
    (["10:30 AM 17/08/1984", "06/10/1988"], [(8, 17), (10, 6)]),
    (["17. 8. 1984", "06. 10. 1988"], [(8, 17), (10, 6)]),
    (["17.08.1984.", "06.10.1988. 10:30"], [(8, 17), (10, 6)]),
    (["Mon. 17/08/1984", "Thu. 06/10/1988"], [(8, 17), (10, 6)]),
    (["17/08/1984;10:30", "06/10/1988;10:30"], [(8, 17), (10, 6)]),
    # a form that only the reading's numbers place: day first alone
    (["17 08 1984", "06/10/1988"], [(8, 17), (10, 6)]),
]


def month_day(dates):
    dates = pd.DatetimeIndex(dates)
    return list(zip(dates.month.tolist(), dates.day.tolist()))


def column(texts):
    return np.array(texts, dtype=object)


def through_extractors(texts):
    x = column(texts)
    return list(zip(clock_parts.MonthExtractTransformer(0).func(x).tolist(),
                    clock_parts.DayExtractTransformer(0).func(x).tolist()))


def through_aggregation(texts):
    Y, _ = apply_date_aggregations(column(texts).reshape(-1, 1), [0], ["Month", "DayOfMonth"])
    return [tuple(row) for row in Y[:, 1:].tolist()]


def through_date_transformer(texts):
    Y = DateTransformer(["Month", "DayOfMonth"]).fit_transform(column(texts).reshape(-1, 1))
    return [tuple(row) for row in Y[:, 1:].tolist()]


def through_string_labeler(texts):
    X = column(texts).reshape(-1, 1)
    labeler = StringLabeler(col_names=["when"], col_dtypes=[np.dtype(object)]).fit(X, None)
    return month_day(labeler.transform(X)[:, 0].astype("datetime64[ns]"))


def through_preprocess_df(texts):
    # each date's own Timestamp: a column of several offsets holds objects
    dates = PreprocessDF().transform(pd.DataFrame({"when": column(texts)}))["when"]
    return [(d.month, d.day) for d in dates]


def through_date_extract(texts):
    frame = formula_bank.date_extract(pd.Series(column(texts)))
    return list(zip(frame["month"].tolist(), frame["day"].tolist()))


READERS = [through_extractors, through_aggregation, through_date_transformer,
           through_string_labeler, through_preprocess_df, through_date_extract]


@pytest.mark.parametrize("read", READERS)
@pytest.mark.parametrize("texts, expected", AMBIGUOUS)
def test_a_column_is_read_in_one_day_order_in_both_row_orders(read, texts, expected):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no notice of pandas reaches the caller
        assert read(texts) == expected
        assert read(texts[::-1]) == expected[::-1]


@pytest.mark.parametrize("fit_texts, order, other", [
    (["01/02/2020", "03/04/2021", "05/06/2019"], [(1, 2), (3, 4)], "13/01/2020"),
    (["2019-01-01", "2020-06-30"], [(1, 2), (3, 4)], "13/01/2020"),
    (["17/08/1984", "03/04/2021", "05/06/2019"], [(2, 1), (4, 3)], "01/13/2020"),
    (["01.02.1990.", "03.04.1991."], [(1, 2), (3, 4)], "25.12.1990."),
    (["10:30 17/08/1984", "03/04/2021"], [(2, 1), (4, 3)], "10:30 01/13/2020"),
])
def test_a_fitted_transformer_reads_every_batch_in_the_order_of_its_fit(fit_texts, order, other):
    headers = ["when", "n"]
    fit_batch = np.array([[text, k] for k, text in enumerate(fit_texts)], dtype=object)
    t = DateTransformer(["Month", "DayOfMonth"], column_headers_list=headers).fit(fit_batch)
    batches = [np.array([["01/02/2020", 1], ["03/04/2020", 2]], dtype=object),  # ambiguous only
               np.array([["2020-05-06", 1], ["01/02/2020", 2], ["03/04/2020", 3]], dtype=object)]
    assert [t.transform(b)[-2:, 2:].tolist() for b in batches] == [[list(d) for d in order]] * 2
    # a text that fits the other order only is refused, naming its column
    with pytest.raises(ValueError, match=rf"'when'.*'{other}' can only be read"):
        t.transform(np.array([["01/02/2020", 1], [other, 2]], dtype=object))


@pytest.mark.parametrize("read", READERS)
def test_offsets_read_alike_everywhere(read):
    several = ["2020-01-10T00:30:00+01:00", "Jul 10 2020 00:30 +0200"]  # daylight saving
    one = ["2020-01-10T00:30:00+01:00", "2020-07-10T00:30:00+01:00"]
    utc, wall_clock = [(1, 9), (7, 9)], [(1, 10), (7, 10)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # fields of each text's own wall clock, one offset or several;
        # epochs measure the instant
        expected = utc if read is through_string_labeler else wall_clock
        assert read(several) == read(one) == expected
    assert column_predicates.is_string_in_datetime_format(pd.Series(column(several))) is True
    assert array_kit.numpy_is_column_datetime(column(several)) is True


@pytest.mark.parametrize("texts", [["2020-01-01 10:00", "2020-01-01 10:00+02:00"],
                                   ["2020-01-01 10:00+01:00", "2020-01-01 10:00"]])
def test_dates_with_and_without_an_offset_are_refused_everywhere(texts):
    x = column(texts)
    with pytest.raises(ValueError):
        clock_parts.HourExtractTransformer(0).func(x)
    assert column_predicates.is_string_in_datetime_format(pd.Series(x)) is False
    assert array_kit.numpy_is_column_datetime(x) is False


def test_column_predicates_and_value_tests_read_a_column_in_one_order():
    texts = column(["13/01/2020", "01/02/2020"])  # 13 January, then 1 February
    assert column_predicates.is_string_in_datetime_format(pd.Series(texts)) is True
    assert array_kit.numpy_is_column_datetime(texts) is True
    assert array_kit.numpy_is_column_monotonic_increasing(texts) is True
    assert array_kit.numpy_is_column_monotonic_decreasing(texts[::-1]) is True
    assert array_kit.numpy_is_column_datetime(np.array([1, 2])) is True  # nanoseconds


def test_dates_keep_nanoseconds():
    dates = clock_parts.DatetimeExtractTransformer(0).func(
        column(["2020-01-01 00:00:00.123456789", "01/02/2020 10:00"]))
    assert str(dates.dtype) == "datetime64[ns]"
    assert dates.asi8.tolist() == [1577836800123456789, 1577959200000000000]


def test_a_fit_transform_lets_no_notice_out():
    X = np.array([["13/01/2020", "13.01.2012", "x"],
                  ["01/02/2020", "2012-01-02 10:00", "y"]], dtype=object)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Y = DateTransformer(column_headers_list=["a", "b", "c"]).fit_transform(X)
    assert Y.shape[0] == 2


@pytest.mark.parametrize("texts", [
    ["2020-01-01 00:00:00", "x", "2020-01-02T10:00:00 GMT+2"],  # read again as "mixed"
    ["2020-01-01T00:00:00+01:00", "x", "2020-07-01T00:00:00+02:00"],  # offsets read apart
    ["01/02/2020", "x", "2020-01-03"],
])
def test_an_unset_cell_reads_as_none_in_every_parse(texts, unset_cells, in_child):
    """pandas gets None where the caller's array has an unset (null) cell."""
    unset, portable = unset_cells
    in_child("""
        def read(x):
            return portable([outcome(lambda: reader(x)) for reader in READERS])
        with_none = column(texts)
        with_none[1] = None
        assert read(unset(column(texts), 1)) == read(with_none)
    """, READERS=READERS, column=column, texts=texts, unset=unset, portable=portable)


@pytest.mark.parametrize("texts, day_first, month_first", [
    (["13/01/2020", "01/13/2020"], "13/01/2020", "01/13/2020"),
    (["13/01/2020, 10:30", "01/13/2020, 10:30"], "13/01/2020, 10:30", "01/13/2020, 10:30"),
    (["01/02/2020", "2020-01-01", "25.12.1990", "12.25.1990 10:00"], "25.12.1990",
     "12.25.1990 10:00"),
    (["25.12.1990.", "12.25.1990."], "25.12.1990.", "12.25.1990."),
    (["10:30 13/01/2020", "01/13/2020;10:30"], "10:30 13/01/2020", "01/13/2020;10:30"),
    (["17 08 1984", "01/13/1988"], "17 08 1984", "01/13/1988"),
])
def test_a_column_written_in_both_orders_is_refused(texts, day_first, month_first, caplog):
    with pytest.raises(ValueError, match=rf"day first \(as '{day_first}'\) and month first "
                                         rf"\(as '{month_first}'\)"):
        through_extractors(texts)
    with pytest.raises(ValueError, match="which number is the day cannot be told"):
        through_aggregation(texts)
    # detection takes it as no date column and names it
    X = np.array([[t, k] for k, t in enumerate(texts)], dtype=object)
    with caplog.at_level("WARNING"):
        t = DateTransformer(column_headers_list=["when", "n"]).fit(X)
    assert t.date_column_indices == []
    assert [r.getMessage() for r in caplog.records if r.levelname == "WARNING"] == [
        f"DateDatasetDetector: column 'when' is no date column: the dates of this column are "
        f"written day first (as '{day_first}') and month first (as '{month_first}'): which "
        f"number is the day cannot be told."]


def test_a_day_first_column_holding_a_text_read_month_first_alone_is_refused(caplog):
    # "06 10 1988": either order fits its numbers, but no swap of them makes
    # pandas read it day first
    refusal = ("'06 10 1988' writes its day and month as numbers in a form read month first "
               "alone, while its column is read day first: which number is the day cannot be told.")
    texts = ["06 10 1988", "17/08/1984"]
    with pytest.raises(ValueError) as refused:
        through_extractors(texts)
    assert str(refused.value) == refusal
    X = np.array([[t, k] for k, t in enumerate(texts)], dtype=object)
    with caplog.at_level("WARNING"):
        assert DateTransformer(column_headers_list=["when", "n"]).fit(X).date_column_indices == []
    assert [r.getMessage() for r in caplog.records if r.levelname == "WARNING"] == [
        f"DateDatasetDetector: column 'when' is no date column: {refusal}"]
    # a fitted day-first column refuses it too; a month-first one reads it
    fitted = DateTransformer(["Month"]).fit(column(["17/08/1984", "01/02/2020"]).reshape(-1, 1))
    with pytest.raises(ValueError, match="'06 10 1988' writes its day and month"):
        fitted.transform(column(["06 10 1988"]).reshape(-1, 1))
    assert through_extractors(["06 10 1988", "01/13/1988"]) == [(6, 10), (1, 13)]


@pytest.mark.parametrize("dtype", [object, str])
def test_a_fitted_day_first_order_holds_for_text_arrays_and_shared_texts(dtype):
    fit = np.array([["13/01/2020", "01/13/2020"], ["01/02/2020", "01/02/2020"]], dtype=dtype)
    t = DateTransformer(["Month", "DayOfMonth"]).fit(fit)
    assert t.date_column_day_first == [True, False]
    shared = "01/02/2020"
    batch = np.array([[shared, shared]], dtype=dtype)  # one text object in both columns
    # the month of each column, then its day
    assert [int(v) for v in t.transform(batch)[0, 2:]] == [2, 1, 1, 2]


def test_a_fitted_day_first_order_holds_for_every_feature_of_a_text_array():
    fit = np.array([["17-08-1984 10:30", 1], ["06-10-1988 10:30", 2]], dtype=object)
    options = ["Timestamp", "Year", "Month", "Week", "DayOfYear", "DayOfMonth", "DayOfWeek",
               "Hour"]
    t = DateTransformer(options).fit(fit)
    batch = [["06-10-1988 10:30", 7]]
    as_objects = t.transform(np.array(batch, dtype=object))[:, 2:].astype(np.int64)
    as_texts = t.transform(np.array(batch))[:, 2:].astype(np.int64)  # numpy's text dtype
    sixth_of_october = [pd.Timestamp("1988-10-06 10:30").value, 1988, 10, 40, 280, 6, 3, 10]
    assert as_texts.tolist() == as_objects.tolist() == [sixth_of_october]


def test_a_text_array_gets_the_numbers_of_its_object_array():
    texts = [["17-08-1984 10:30", "a"], ["06-10-1988 10:45", "b"]]
    t = DateTransformer(column_headers_list=["when", "w"]).fit(np.array(texts, dtype=object))
    as_objects = t.transform(np.array(texts, dtype=object))
    as_texts = t.transform(np.array(texts))  # numpy's text dtype
    assert as_texts.dtype == object and as_texts.tolist() == as_objects.tolist()
    aggregated = [apply_date_aggregations(np.array(texts, dtype=dtype), [0], ["FloatTimestamp"])[0]
                  for dtype in (object, str)]
    assert aggregated[1].tolist() == aggregated[0].tolist()


def date_transformer_stored_before_the_day_order(fit_texts):
    t = DateTransformer(["Month", "DayOfMonth"]).fit(column(fit_texts).reshape(-1, 1))
    del t.date_column_day_first
    return lambda texts: [tuple(row) for row in t.transform(column(texts).reshape(-1, 1))[:, 1:]]


def string_labeler_stored_before_the_day_order(fit_texts):
    labeler = StringLabeler(col_names=["when"], col_dtypes=[np.dtype(object)])
    labeler.fit(column(fit_texts).reshape(-1, 1), None)
    vars(labeler).pop("string_datetime_day_first_", None)
    return lambda texts: month_day(
        labeler.transform(column(texts).reshape(-1, 1))[:, 0].astype("datetime64[ns]"))


@pytest.mark.parametrize("stored", [date_transformer_stored_before_the_day_order,
                                    string_labeler_stored_before_the_day_order])
def test_a_model_stored_before_the_day_order_reads_each_text_by_itself(stored):
    read = stored(["17-08-1984", "06-10-1988", "25-12-1990"])  # fitted day first
    # an ambiguous text is month first, alone or beside one only day first can read
    assert read(["06-10-1988"]) == [(6, 10)]
    assert read(["06-10-1988", "17-08-1984"]) == [(6, 10), (8, 17)]
    assert read(["13/01/2020", "01/13/2020"]) == [(1, 13), (1, 13)]


@pytest.mark.parametrize("dtype", [object, str])
@pytest.mark.parametrize("fit_texts, text, message", [
    (["17/08/1984", "01/02/2020"], "10/13/2020",
     "column 'when' holds '10/13/2020': '10/13/2020' can only be read month first, while its "
     "column is read day first, as at fit."),
    (["2020-01-01", "2020-02-01"], "31/31/2020", "column 'when' holds '31/31/2020': "),
    (["2020-01-01", "2020-02-01"], "2020-03-01T10:00+01:00",
     "column 'when': '2020-03-01T10:00+01:00' has a UTC offset while"),
])
def test_a_fitted_transformer_quotes_a_text_as_written_in_any_array(fit_texts, text, message,
                                                                      dtype):
    t = DateTransformer(column_headers_list=["when", "n"]).fit(
        np.array([[x, k] for k, x in enumerate(fit_texts)], dtype=object))
    with pytest.raises(ValueError) as refused:
        t.transform(np.array([[text, 1]], dtype=dtype))
    assert str(refused.value).startswith(message)


def test_a_categorical_column_is_read_in_one_order():
    assert through_extractors(pd.Categorical(["13/01/2020", "01/02/2020"])) == [(1, 13), (2, 1)]


@pytest.mark.parametrize("text, rewritten", [("13/01/2020 foo", "01/13/2020 foo"),
                                             ("2020-01-01\tfoo", "2020-01-01 foo")])
def test_an_error_quotes_the_text_as_given(text, rewritten):
    with pytest.raises(ValueError) as refused:
        through_extractors([text, "01/02/2020"])
    assert repr(text)[1:-1] in str(refused.value) or text in str(refused.value)
    assert rewritten not in str(refused.value)


def test_a_fitted_transformer_names_the_one_bad_text_of_a_long_batch():
    texts = [f"{m:02d}/{d:02d}/2000 10:00" for m in range(1, 13) for d in range(1, 29)] * 5
    t = DateTransformer(column_headers_list=["when", "n"]).fit(
        np.array([[x, 1] for x in texts], dtype=object))
    batch = np.array([[x, 1] for x in texts + ["01/02/2020 10:00 +0100", "31/31/2020"]],
                     dtype=object)
    with pytest.raises(ValueError, match=r"^column 'when': '01/02/2020 10:00 \+0100' has a UTC"):
        t.transform(batch[:-1])
    with pytest.raises(ValueError, match=r"^column 'when' holds '31/31/2020': "):
        t.transform(np.delete(batch, -2, axis=0))


def test_a_fitted_transformer_names_no_position_of_pandas_own_array():
    texts = ["17/08/1984"] * 5 + ["25/12/1990"] * 3
    t = DateTransformer(["Year"], column_headers_list=["w"]).fit(
        np.array(texts, dtype=object).reshape(-1, 1))
    with pytest.raises(ValueError) as refused:
        t.transform(np.array(texts + ["Mon. 31/02/1975"], dtype=object).reshape(-1, 1))
    assert str(refused.value).startswith("column 'w' holds 'Mon. 31/02/1975': ")
    assert "position" not in str(refused.value)
