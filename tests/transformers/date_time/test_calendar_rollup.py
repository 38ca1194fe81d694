import inspect

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.transformers.date_time import calendar_rollup, clock_parts
from zelkor_libs.transformers.date_time.calendar_rollup import apply_date_aggregations

FULL = ["Datetime", "DateToFloatTimestamp", "DateToTimestamp", "Timestamp", "FloatTimestamp",
        "Year", "Month", "Week", "DayOfYear", "DayOfMonth", "DayOfWeek", "Hour", "Minute",
        "Second"]
TEN = FULL[4:]
INVALID_END = ["", "Valid date aggregations: ", "", str(FULL), "",
               "No valid date aggregations were found in options. No transforms are applied"]


@pytest.fixture
def X():
    """Five columns headed a to e, dates in b and d."""
    return np.array([["a", "2020-03-15 10:20:30", "c", "2021-01-01", 5],
                     ["a", "2020-03-16 11:20:30", "c", "2021-01-02", 6]], dtype=object)


HEADERS = list("abcde")


def test_module_names_and_signature():
    assert calendar_rollup.__all__ == ["apply_date_aggregations"]
    imported = [n for n in vars(calendar_rollup) if n.endswith("Transformer") or n.endswith("32")]
    assert "DateToSecondsTransformer" not in imported and len(imported) == 15
    assert all(getattr(calendar_rollup, n) is getattr(clock_parts, n) for n in imported)
    sig = inspect.signature(apply_date_aggregations)
    assert [(p.name, p.default) for p in sig.parameters.values()] == [
        ("X", inspect.Parameter.empty), ("date_column_indices", inspect.Parameter.empty),
        ("options", inspect.Parameter.empty), ("delete_source_columns", False),
        ("column_headers_list", None), ("one_timestamp_type_flag", True),
        ("float32_processing_flag", True)]
    assert str(sig.return_annotation) == "typing.Tuple[numpy.ndarray, list]"
    doc = apply_date_aggregations.__doc__
    assert "Transform date columns from X based on date_column_indices." in doc
    assert "\n".join(f"    - '{n}'" for n in FULL) in doc
    assert "- 'all' that indicates that all transformations should be applied." in doc


def test_option_order_is_the_tables_not_the_callers(X, capsys):
    Y, headers = apply_date_aggregations(X, [1, 3], ["Month", "Year", "Year"],
                                         column_headers_list=HEADERS)
    assert headers == HEADERS + ["Year(b)", "Year(d)", "Month(b)", "Month(d)"]
    assert Y[:, 5:].tolist() == [[2020, 2021, 3, 1], [2020, 2021, 3, 1]]
    assert capsys.readouterr().out == ""


def test_delete_source_columns_removes_dates_and_their_headers(X):
    headers_in = list(HEADERS)
    Y, headers = apply_date_aggregations(X, [1, 3], ["Year"], True, headers_in)
    assert headers == ["a", "c", "e", "Year(b)", "Year(d)"]
    assert Y.tolist() == [["a", "c", 5, 2020, 2021], ["a", "c", 6, 2020, 2021]]
    assert headers_in == HEADERS  # the caller's list is not touched
    Y, headers = apply_date_aggregations(X, [1, 3], ["Hour", "Year"], True, HEADERS)
    assert headers == ["a", "c", "e", "Year(b)", "Year(d)", "Hour(b)", "Hour(d)"]
    assert Y.shape == (2, 7)


@pytest.mark.parametrize("options, one_type, float32, names, first_block", [
    (["all"], True, True, TEN, np.float32(1584267630.0)),
    (["all"], True, False, TEN, 1584267630.0e9),
    (["all", "Datetime"], True, True, TEN, np.float32(1584267630.0)),
    (["all"], False, True, FULL, 1584267630000000000),
])
def test_all(X, options, one_type, float32, names, first_block):
    Y, headers = apply_date_aggregations(X, [1], options, column_headers_list=HEADERS,
                                         one_timestamp_type_flag=one_type,
                                         float32_processing_flag=float32)
    assert headers == HEADERS + [f"{n}(b)" for n in names]
    assert Y.shape == (2, 5 + len(names))
    assert Y[0, 5] == first_block


@pytest.mark.parametrize("indices", [None, []])
def test_no_date_columns_returns_X_itself(X, indices, capsys):
    Y, headers = apply_date_aggregations(X, indices, ["nonsense"], True, HEADERS)
    assert Y is X and headers == HEADERS and headers is not HEADERS
    assert capsys.readouterr().out == ""


def test_empty_options(X, capsys):
    Y, headers = apply_date_aggregations(X, [1], [], False, HEADERS)
    assert Y is X and headers == HEADERS and capsys.readouterr().out == ""
    Y, headers = apply_date_aggregations(X, [1], [], True, HEADERS)
    assert Y is X and headers == HEADERS
    assert capsys.readouterr().out.split("\n") == INVALID_END + [""]


def test_invalid_option_messages(X, capsys):
    Y, headers = apply_date_aggregations(X, [1], ["Yearly", "Year"], True, HEADERS)
    assert capsys.readouterr().out == "\nYearly: Invalid aggregation\n"
    assert headers == ["a", "c", "d", "e", "Year(b)"] and Y.shape == (2, 5)
    Y, _ = apply_date_aggregations(X, [1], ["Yearly"], True, HEADERS)
    assert Y is X
    assert capsys.readouterr().out.split("\n") == ["", "Yearly: Invalid aggregation", *INVALID_END, ""]
    Y, _ = apply_date_aggregations(X, [1], ["Yearly", "Year"], False, HEADERS)
    assert Y.shape == (2, 6) and capsys.readouterr().out == ""
    with pytest.raises(TypeError):
        apply_date_aggregations(X, [1], [7], True, HEADERS)


@pytest.mark.parametrize("headers", [None, []])
def test_columns_without_headers(X, headers):
    Y, out_headers = apply_date_aggregations(X, [1, 3], ["Year"], True, headers)
    assert out_headers == [] and Y.shape == (2, 5)


def test_bad_arguments_raise(X):
    with pytest.raises(IndexError):
        apply_date_aggregations(X, [1, 3], ["Year"], column_headers_list=["a", "b"])
    with pytest.raises(AttributeError):
        apply_date_aggregations(X, [1], ["Year"], column_headers_list=tuple(HEADERS))
    with pytest.raises(ValueError):
        apply_date_aggregations(X, np.array([1, 3]), ["Year"])
    with pytest.raises(ValueError):
        apply_date_aggregations(X, [0], ["Year"])  # not a date column
    flat = np.array(["2020-01-01"], dtype=object)
    assert apply_date_aggregations(flat, [], ["Year"])[0] is flat
    with pytest.raises(IndexError):
        apply_date_aggregations(flat, [0], ["Year"])


def cells(array):
    """Cells with their types (NaN as a marker), to compare arrays exactly."""
    return [[(type(v), "nan" if v != v else v) for v in row] for row in array.tolist()]


@pytest.fixture
def dated():
    """Dates over the whole nanosecond range in two formats, missing ones
    included, around a column of numbers."""
    rng = np.random.default_rng(5)
    ns = rng.integers(-9 * 10 ** 18, 9 * 10 ** 18, 400).astype("datetime64[ns]")
    iso = np.datetime_as_string(ns).astype(object)
    iso[::9] = None
    us = pd.DatetimeIndex(ns).strftime("%m/%d/%Y %H:%M").to_numpy(dtype=object).copy()
    us[::11] = ""
    return np.column_stack([iso, np.arange(400), us]).astype(object)


@pytest.mark.parametrize("options, delete, one_type, float32", [
    (["all"], False, True, True), (["all"], True, False, True), (["all"], False, False, False),
    (["Week", "Datetime", "Hour"], True, True, True), (["DayOfYear"], False, True, True),
])
def test_one_pass_gives_what_the_extractors_give(dated, monkeypatch, options, delete, one_type,
                                                 float32):
    args = (dated, [2, 0], options, delete, list("abc"), one_type, float32)
    Y, headers = apply_date_aggregations(*args)

    class Week(clock_parts.WeekExtractTransformer):  # the extractors run one by one
        pass

    monkeypatch.setattr(calendar_rollup, "WeekExtractTransformer", Week)
    Y_steps, headers_steps = apply_date_aggregations(*args)
    assert headers == headers_steps and Y.dtype == Y_steps.dtype == object
    assert cells(Y) == cells(Y_steps)


@pytest.mark.parametrize("indices", [[-1], [1, 1], (1,), [np.int64(1)]])
def test_other_index_forms_go_through_the_extractors(X, indices):
    Y, _ = apply_date_aggregations(X, indices, ["Year"])
    expected = clock_parts.YearExtractTransformer(indices).transform(X)
    assert cells(Y) == cells(expected)


HOSTILE = {
    "an index's __index__ empties the index list and shrinks X": """
        class I(int):
            def __index__(self):
                indices.clear()
                X.resize((1, 5), refcheck=False)
                return 1
        indices = [I(1), 3]
        result = outcome(lambda: apply_date_aggregations(X, indices, ["Year", "Month"]))
        assert isinstance(result, (tuple, Exception)), result
    """,
    "a date's repr, run by the parse error, shrinks X": """
        class Bad:
            def __repr__(self):
                X.resize((1, 5), refcheck=False)
                return "bad"
            __str__ = __repr__
        X[1, 3] = Bad()
        result = outcome(lambda: apply_date_aggregations(X, [1, 3], ["all"]))
        assert isinstance(result, (tuple, Exception)), result
    """,
    "a zone's utcoffset, run by the parse, shrinks X before the Datetime": """
        import datetime as dt
        class Shrinking(dt.tzinfo):
            def utcoffset(self, d):
                X.resize((1, 1), refcheck=False)
                return dt.timedelta(hours=2)
            def dst(self, d):
                return dt.timedelta(0)
        X[:, 1] = [dt.datetime(2020, 1, 1 + i, tzinfo=Shrinking()) for i in range(len(X))]
        for options in (["Datetime"], ["all"]):
            result = outcome(lambda: apply_date_aggregations(X, [1], options))
            assert isinstance(result, (tuple, Exception)), result
    """,
    "a header's __eq__ shrinks X after the aggregation": """
        headers = [hostile_text(h, lambda: X.resize((1, 2), refcheck=False)) for h in "abcde"]
        Y, headers = apply_date_aggregations(X, [1, 3], ["Year"], True, headers)
        assert Y.shape == (2, 5) and Y[:, 3:].tolist() == [[2020, 2021], [2020, 2021]]
    """,
}


@pytest.mark.parametrize("body", HOSTILE.values(), ids=list(HOSTILE))
def test_hostile_objects_end_in_python(X, body, in_child, hostile_text):
    in_child(body, X=X.copy(), apply_date_aggregations=apply_date_aggregations, np=np,
             hostile_text=hostile_text)
