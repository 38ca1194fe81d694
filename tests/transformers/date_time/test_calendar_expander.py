import inspect
import logging
import pickle
import sys
import types
from datetime import datetime, timezone

import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, TransformerMixin, clone
from sklearn.pipeline import Pipeline

from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.transformers.exportable import ColumnSelector
from zelkor_libs.utils.array_kit import global_missing_values_reference_list

TEN = ["FloatTimestamp", "Year", "Month", "Week", "DayOfYear", "DayOfMonth", "DayOfWeek",
       "Hour", "Minute", "Second"]


def table(dates, numbers=None):
    """An object array: a date column, a word column and a number column."""
    numbers = numbers or list(range(len(dates)))
    return np.array([[d, "w", n] for d, n in zip(dates, numbers)], dtype=object)


@pytest.fixture
def X():
    # Dates at midnight of one year: hour, minute, second and year are constant.
    return table(["2020-01-31", "2020-06-30", "2020-12-01", "2020-03-03"])


HEADERS = ["when", "word", "n"]
VARYING = ["FloatTimestamp(when)", "Month(when)", "Week(when)", "DayOfYear(when)",
           "DayOfMonth(when)", "DayOfWeek(when)"]


def test_class_layout_and_parameters():
    assert DateTransformer.__bases__ == (BaseEstimator, TransformerMixin)
    assert DateTransformer.__doc__ == ("Detects date columns on an input array and adds new "
                                       "feature columns for each detected date column")
    assert list(inspect.signature(DateTransformer).parameters) == [
        "options", "delete_source_columns", "column_headers_list",
        "missing_values_reference_list", "activate_flag", "float32_processing_flag"]
    assert DateTransformer.fit.__annotations__ == {
        "X": np.ndarray, "y": np.ndarray, "column_headers_list": "list",
        "missing_values_reference_list": "list", "return": "DateTransformer"}
    t = DateTransformer()
    assert t.options == ["all"] and t.column_headers_list == []
    assert t.missing_values_reference_list is global_missing_values_reference_list
    assert t.get_params()["options"] == ["all"]
    assert (t.columns_added_flag, t.date_column_indices, t.new_column_headers_list) == (False, [], [])
    assert not hasattr(t, "column_selector") and not hasattr(t, "num_rows")


def test_fit_keeps_the_new_columns_that_vary(X):
    t = DateTransformer(column_headers_list=list(HEADERS)).fit(X)
    assert (t.num_rows, t.num_columns, t.date_column_indices) == (4, 3, [0])
    assert isinstance(t.column_selector, ColumnSelector)
    assert t.column_selector.columns_indices_list == [0, 1, 2, 3, 5, 6, 7, 8, 9]
    Y = t.transform(X)
    assert t.new_column_headers_list == HEADERS + VARYING and t.columns_added_flag is True
    assert Y.shape == (4, 9) and Y[:, :3].tolist() == X.tolist()
    assert Y[:, 4].tolist() == [1, 6, 12, 3]  # Month
    assert Y[:, 3].tolist() == [np.float32(s) for s in (1580428800, 1593475200, 1606780800,
                                                         1583193600)]


def test_fit_on_one_batch_transform_another(X):
    t = DateTransformer(column_headers_list=list(HEADERS)).fit(X)
    other = table(["2024-02-29 10:11:12", "1999-12-31"])
    Y = t.transform(other)
    assert Y.shape == (2, 9) and Y[0, 4:].tolist() == [2, 9, 60, 29, 3]
    assert t.new_column_headers_list == HEADERS + VARYING
    with pytest.raises(ValueError, match="Unknown|unable to parse|doesn't match"):
        t.transform(table(["2020-01-01", "?"]))  # a marker at transform raises
    with pytest.raises(ValueError, match="X has 2 columns, but DateTransformer was fitted on 3"):
        t.transform(X[:, :2])
    odd = types.SimpleNamespace(ndim=2, shape=(4, "\udc80"))  # the message holds any text
    with pytest.raises(ValueError, match="X has \udc80 columns"):
        t.transform(odd)


@pytest.mark.parametrize("where", [np.s_[:, 1], np.s_[2, :], np.s_[1, 0]],
                         ids=["word column", "row", "one date"])
def test_unset_cells_read_as_none(X, where, unset_cells, in_child):
    """An object array's unset (null) cells are read as None: the same
    columns are found, kept and added."""
    in_child("""
        def fitted(X):
            t = DateTransformer(column_headers_list=list(HEADERS)).fit(X)
            Y = outcome(lambda: t.transform(X))
            return portable([t.date_column_indices, t.new_column_headers_list, Y])
        with_none = X.copy()
        with_none[where] = None
        assert fitted(unset(X.copy(), where)) == fitted(with_none)
    """, DateTransformer=DateTransformer, HEADERS=HEADERS, X=X, where=where,
             unset=unset_cells[0], portable=unset_cells[1])


def test_in_a_pipeline_clone_and_pickle(X):
    pipe = Pipeline([("dates", DateTransformer(["Year", "Month"],
                                               column_headers_list=list(HEADERS)))])
    Y = pipe.fit_transform(X)
    assert Y.shape == (4, 4)  # the year is constant, the month kept
    fitted = pipe.named_steps["dates"]
    copy = pickle.loads(pickle.dumps(fitted))
    assert copy.transform(X).tolist() == Y.tolist()
    assert copy.new_column_headers_list == HEADERS + ["Month(when)"]
    fresh = clone(fitted)
    assert fresh.get_params() == fitted.get_params() and not hasattr(fresh, "num_rows")


def test_fit_transform_passes_lists_through(X):
    markers = ["NA"]
    t = DateTransformer()
    Y = t.fit_transform(X, column_headers_list=list(HEADERS), missing_values_reference_list=markers)
    assert t.column_headers_list == HEADERS and t.missing_values_reference_list is markers
    assert Y.shape == (4, 9)


@pytest.mark.parametrize("name", ["column_headers_list", "missing_values_reference_list"])
@pytest.mark.parametrize("value, type_name", [
    (("a",), "tuple"), (np.array(["a"]), "numpy.ndarray"), (type("L", (list,), {})(), "L")])
def test_list_arguments_must_be_lists(X, name, value, type_name):
    t = DateTransformer()
    with pytest.raises(TypeError) as info:
        t.fit(X, **{name: value})
    assert str(info.value) == (
        f"Argument '{name}' has incorrect type (expected list, got {type_name})")
    assert not hasattr(t, "num_rows")


def test_no_date_column(X):
    words = X[:, 1:]
    headers = ["word", "n"]
    t = DateTransformer(column_headers_list=headers).fit(words)
    assert t.date_column_indices == [] and not hasattr(t, "column_selector")
    assert t.transform(words) is words
    assert t.new_column_headers_list is headers and t.columns_added_flag is False


@pytest.mark.parametrize("dates", [
    ["2020-01-01 10:00", None, "2021-05-03 12:00", "2022-02-02 08:30"],
    ["2020-01-01T10:00+02:00", None, "2021-05-03T12:00+02:00", "2022-02-02T08:30-05:00"],
])
def test_a_missing_date_beside_the_datetime_column(dates):
    """The constant-column check of the fit takes the None of the missing
    date beside the others' values."""
    X = table(dates)
    t = DateTransformer(["Datetime", "Year"], column_headers_list=list(HEADERS))
    Y = t.fit_transform(X)
    assert t.new_column_headers_list == HEADERS + ["Datetime(when)", "Year(when)"]
    assert Y.shape == (4, 5) and Y[1, 3] is None and np.isnan(Y[1, 4])


@pytest.mark.parametrize("with_offset", [datetime(2020, 1, 2, 10, tzinfo=timezone.utc),
                                         pd.Timestamp("2020-01-02 10:00", tz="UTC")])
def test_datetime_objects_with_and_without_an_offset_are_no_date_column(with_offset, caplog):
    X = table([datetime(2020, 1, 1, 10), with_offset, pd.Timestamp("2020-01-03 10:00"), pd.NaT])
    assert not DateDatasetDetector(X, None).detect()
    caplog.clear()
    with caplog.at_level(logging.WARNING):
        t = DateTransformer(column_headers_list=list(HEADERS)).fit(X)
    assert t.date_column_indices == [] and t.transform(X) is X
    # named as a column of texts with and without an offset is
    warned = [r.getMessage() for r in caplog.records if r.levelname == "WARNING"]
    assert len(warned) == 1 and warned[0].startswith(
        f"DateDatasetDetector: column {HEADERS[0]!r} is no date column: 2 of its 3 dates lack "
        "a UTC offset")


def test_without_headers_all_new_columns_are_returned(X):
    t = DateTransformer().fit(X)
    assert not hasattr(t, "column_selector")
    Y = t.transform(X)
    assert Y.shape == (4, 13) and t.new_column_headers_list == [] and t.columns_added_flag is False


def test_constant_new_columns_are_dropped(X):
    t = DateTransformer(["Year", "Hour"], column_headers_list=list(HEADERS)).fit(X)
    assert t.column_selector.columns_indices_list == [0, 1, 2]
    assert t.transform(X).tolist() == X.tolist()
    assert t.new_column_headers_list is t.column_headers_list and t.columns_added_flag is False


@pytest.mark.parametrize("minutes, markers, kept", [
    ([0] * 99 + [30], None, True),  # varies past the first rows only
    ([0] * 50 + [30] * 50, None, True),
    ([0] * 50 + [30] * 50, [0], False),  # 0 set aside: 30 alone
    ([0] * 50 + [30] * 50, ["?", float("nan")], True),
    ([0] * 100, None, False),
])
def test_a_new_column_is_kept_where_its_unmarked_values_vary(minutes, markers, kept):
    X = table([f"2020-01-{1 + i % 28:02d} 10:{m:02d}" for i, m in enumerate(minutes)])
    t = DateTransformer(["Minute", "Hour"], column_headers_list=list(HEADERS),
                        missing_values_reference_list=markers)
    Y = t.fit_transform(X)
    assert t.new_column_headers_list == HEADERS + (["Minute(when)"] if kept else [])
    assert Y.tolist() == t.transform(X).tolist()


def test_delete_source_columns(X):
    t = DateTransformer(["Month"], True, list(HEADERS)).fit(X)
    assert not hasattr(t, "column_selector")
    Y = t.transform(X)
    assert Y[:, 2].tolist() == [1, 6, 12, 3] and Y.shape == (4, 3)
    assert t.new_column_headers_list is t.column_headers_list and t.columns_added_flag is False
    t = DateTransformer(["Year", "Month", "Hour"], True, list(HEADERS)).fit(X)
    # positions below the input width are kept, constant or not (Year here)
    assert t.column_selector.columns_indices_list == [0, 1, 2, 3]
    assert t.transform(X)[:, 2:].tolist() == [[2020, m] for m in (1, 6, 12, 3)]
    assert t.new_column_headers_list == ["word", "n", "Year(when)", "Month(when)"]


def test_inactive(X):
    t = DateTransformer(activate_flag=False).fit(X, column_headers_list=["h"])
    assert (t.num_rows, t.num_columns, t.column_headers_list) == (4, 3, ["h"])
    assert t.date_column_indices == [] and t.transform(X) is X


def test_transform_before_fit_returns_X(X):
    t = DateTransformer()
    assert t.transform(X) is X and t.columns_added_flag is False


def test_a_second_fit_without_dates_keeps_the_old_selector(X):
    t = DateTransformer(column_headers_list=list(HEADERS)).fit(X)
    selector = t.column_selector
    words = np.array([["a", "b", "c"]], dtype=object)
    t.fit(words)
    assert t.date_column_indices == [] and t.column_selector is selector
    assert t.transform(words) is words


@pytest.mark.parametrize("X", [np.array(["2020-01-01"], dtype=object),
                               np.empty((1, 1, 1), dtype=object)])
def test_other_dimensions(X):
    t = DateTransformer()
    with pytest.raises(AssertionError, match=f"X should be 2 dimentional but given: {X.ndim} "
                                             "dimentions."):
        t.transform(X)
    if X.ndim == 1:
        with pytest.raises(IndexError):
            t.fit(X)


def test_assertion_is_skipped_under_optimize(monkeypatch):
    X = np.array(["2020-01-01"], dtype=object)
    monkeypatch.setattr(sys, "flags", types.SimpleNamespace(optimize=1))
    assert DateTransformer().transform(X) is X


def test_a_numpy_scalar_among_dates_gets_the_python_values_answer(numpy_scalar, caplog):
    scalar, plain = numpy_scalar
    def fitted(value):
        t = DateTransformer(column_headers_list=list(HEADERS))
        Y = t.fit_transform(table(["2020-01-31", value, "2020-12-01"]))
        return t.date_column_indices, Y[:, 3:].tolist()

    with caplog.at_level(logging.ERROR):
        assert fitted(scalar) == fitted(plain)
    assert not caplog.records


def test_a_table_without_rows_is_refused_at_fit():
    with pytest.raises(ValueError, match="^DateTransformer: the table has no rows"):
        DateTransformer().fit(np.empty((0, 3), dtype=object))


@pytest.mark.parametrize("call", [
    lambda frame: DateTransformer().fit(frame),
    lambda frame: DateTransformer().fit_transform(frame),
    lambda frame: DateTransformer().fit(frame.to_numpy(dtype=object)).transform(frame),
], ids=["fit", "fit_transform", "transform"])
def test_a_data_frame_is_refused_with_the_fix(X, call):
    with pytest.raises(TypeError) as refused:
        call(pd.DataFrame(X, columns=HEADERS))
    assert str(refused.value) == ("DateTransformer takes a numpy array, not a pandas DataFrame: "
                                  "pass frame.to_numpy(dtype=object)")


def test_header_list_longer_than_the_columns_fails(X):
    with pytest.raises(IndexError):
        DateTransformer(column_headers_list=HEADERS + ["extra"]).fit(X)


@pytest.mark.parametrize("options, delete", [(None, False), (["Year", "Month"], False),
                                             (["Month", "Hour"], True)])
def test_fit_transform_is_fit_then_transform(X, options, delete):
    one = DateTransformer(options, delete, list(HEADERS))
    two = DateTransformer(options, delete, list(HEADERS))
    Y = one.fit_transform(X)
    assert Y.tolist() == two.fit(X).transform(X).tolist()
    state = lambda t: {k: v for k, v in vars(t).items() if k != "column_selector"}
    assert state(one) == state(two)


def test_fit_transform_runs_a_subclass_transform(X):
    class Marked(DateTransformer):
        def transform(self, X):
            return "marked"

    assert Marked(column_headers_list=list(HEADERS)).fit_transform(X) == "marked"
    with pytest.raises(TypeError):
        DateTransformer().fit_transform(X, unknown=1)


HOSTILE = {
    "a header's __eq__ changes the options between fit and transform": """
        when = hostile_text("when", lambda: t.options.append("Datetime"))
        t = DateTransformer(["Month"], column_headers_list=[when, "word", "n"])
        Y = t.fit_transform(X)
        # the transform aggregated with the options it found: the Datetime
        # column comes first among the new ones
        assert Y[0, 3] == 1580428800000000000, Y[0]
    """,
    "a header's __eq__ rewrites a date between fit and transform": """
        when = hostile_text("when", lambda: X.__setitem__((0, 0), "2020-11-30"))
        t = DateTransformer(["Month"], column_headers_list=[when, "word", "n"])
        assert t.fit_transform(X)[0, 3] == 11
    """,
    "a header's __format__ rewrites a date after the fit's aggregation read it": """
        class Header(str):
            def __format__(self, spec):
                X[0, 0] = "2020-11-30"
                return str.__format__(self, spec)
        t = DateTransformer(["Month"], column_headers_list=[Header("when"), "word", "n"])
        # as fit, then transform: the transform reads the date as it is then
        assert t.fit_transform(X)[0].tolist() == ["2020-11-30", "w", 0, 11]
    """,
    "a number's __eq__ during detection rewrites a date already parsed": """
        class N(int):
            __hash__ = int.__hash__
            def __eq__(self, other):
                X[0, 0] = "2021-09-15"
                return int.__eq__(self, other)
        X[0, 2] = N(0)
        Y = DateTransformer(["Month"]).fit_transform(X)
        assert Y[0, 3] == 9, Y[0]
    """,
    "a header's __eq__ shrinks X while it is selected": """
        when = hostile_text("when", lambda: X.resize((1, 3), refcheck=False))
        t = DateTransformer(column_headers_list=[when, "word", "n"])
        result = outcome(lambda: t.fit_transform(X))
        assert isinstance(result, (np.ndarray, Exception)), result
    """,
}


@pytest.mark.parametrize("body", HOSTILE.values(), ids=list(HOSTILE))
def test_hostile_objects_end_in_python(X, body, in_child, hostile_text):
    in_child(body, X=X, DateTransformer=DateTransformer, np=np, hostile_text=hostile_text)
