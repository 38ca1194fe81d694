import inspect
import logging
import typing

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.detectors.date_time import calendar_sniffer
from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector
from zelkor_libs.detectors.lean_probe import SmallDataDetector
from zelkor_libs.transformers.date_time.calendar_expander import DateTransformer
from zelkor_libs.utils import array_kit

DATES = ["2020-01-31", "2021-06-30", "2019-12-01"]


@pytest.fixture
def mixed():
    """Dates in columns 0 and 2, words in column 1, numbers in column 3."""
    return np.array([[d, w, d.replace("20", "19", 1), n]
                     for d, w, n in zip(DATES, ["x", "y", "z"], [1, 2, 3])], dtype=object)


def test_class_layout():
    assert DateDatasetDetector.__bases__ == (SmallDataDetector,)
    assert not DateDatasetDetector.__abstractmethods__
    assert calendar_sniffer.FCplus is array_kit.FCplus
    assert DateDatasetDetector.__doc__.strip().startswith(
        "DateDatasetDetector class for detecting columns with date.")
    assert "Parameters\n    ----------" in DateDatasetDetector.__doc__
    assert DateDatasetDetector.detect.__annotations__ == {"return": bool}
    assert DateDatasetDetector.get_date_columns_indices.__annotations__ == {"return": typing.List[int]}
    assert DateDatasetDetector.get_date_columns.__annotations__ == {"return": np.ndarray}
    assert list(inspect.signature(DateDatasetDetector).parameters) == [
        "X", "y", "column_headers_list", "missing_values_reference_list"]


def test_construction_state(mixed):
    d = DateDatasetDetector(mixed, None)
    assert d.missing_values_reference_list is array_kit.global_missing_values_reference_list
    assert d.column_headers_list == [0, 1, 2, 3] and d.X is mixed and d.y is None
    assert d.flag is False and d.get_date_columns_indices() == []
    assert (d.num_columns, d.num_rows) == (4, 3)
    markers, headers = ["NA"], ["h"]
    d = DateDatasetDetector(mixed, "y", headers, markers)
    assert d.column_headers_list is headers and d.missing_values_reference_list is markers


def test_detect_finds_the_date_columns(mixed, caplog):
    d = DateDatasetDetector(mixed, None)
    with caplog.at_level(logging.DEBUG):
        assert d.detect() is True
    assert [r.getMessage() for r in caplog.records] == [
        "DateDatasetDetector: Starting detection of columns with date values",
        "DateDatasetDetector: Ending detection of columns with date values"]
    assert d.get_date_columns_indices() == [0, 2]
    assert d.get_date_columns().tolist() == mixed[:, [0, 2]].tolist()


def test_repeated_detection_lists_each_column_once(mixed):
    d = DateDatasetDetector(mixed, None)
    found = d.get_date_columns_indices()
    assert d.is_valid() is True and d.detect() is True and d.detect() is True
    assert found == [0, 2] and d.get_date_columns_indices() is found
    d.X = mixed[:, [1, 3]].copy()  # the dates gone: a new detection forgets them
    d.num_columns = 2
    assert d.detect() is False and found == [] and d.flag is False


@pytest.mark.parametrize("column", [
    [np.nan, np.nan, np.nan],                  # markers only
    [None, "", pd.NaT],                        # missing cells only
    ["nan", "NaT", "nan"],                     # texts of missing dates only: no date
    [1.5, 2.5, 3.5],                           # numbers in an object column
    ["2020-01-31", "?", "2019-12-01"],         # pandas refuses the marker
    ["20200131", "20210630", "20191201"],      # digits only: integer texts
    ["x", "y", "z"],
    ["2020-01-31 10:00+01:00", "2020-01-31 10:00", "2020-02-01 10:00+01:00"],  # instant unknown
])
def test_columns_that_are_not_dates(column):
    X = np.array([DATES, column], dtype=object).T
    d = DateDatasetDetector(X, None)
    assert d.detect() is True and d.get_date_columns_indices() == [0]


@pytest.mark.parametrize("where", [np.s_[:, 1], np.s_[1, :], np.s_[0, 0]],
                         ids=["word column", "row", "one date"])
def test_unset_cells_read_as_none(mixed, where, unset_cells, in_child):
    """An object array's unset (null) cells are detected as None is."""
    in_child("""
        def detected(X):
            d = DateDatasetDetector(X, None)
            return d.detect(), d.get_date_columns_indices()
        with_none = mixed.copy()
        with_none[where] = None
        assert detected(unset(mixed.copy(), where)) == detected(with_none)
    """, DateDatasetDetector=DateDatasetDetector, mixed=mixed, where=where,
             unset=unset_cells[0])


@pytest.mark.parametrize("hook", ["__hash__", "__str__"])
@pytest.mark.parametrize("call", [lambda X: DateDatasetDetector(X, None).detect(),
                                  lambda X: DateTransformer(["Month"]).fit(X) and True],
                         ids=["detect", "DateTransformer.fit"])
def test_a_cell_that_frees_the_table_ends_in_python(call, hook, in_child):
    """A cell's hook shrinks the caller's table (resize without a reference
    check), freeing the buffer a view of its column would read: the
    detection walks and parses a copy of the column it owns."""
    in_child("""
        class Shrinking(str):
            armed = True
            def __new__(cls, text):
                cell = str.__new__(cls, text)
                cell.text = text
                return cell
            def shrink(self, name):
                if Shrinking.armed and name == hook:
                    Shrinking.armed = False
                    X.resize(1, refcheck=False)
            def __hash__(self):
                self.shrink("__hash__")
                return hash(self.text)
            def __eq__(self, other):
                return isinstance(other, Shrinking) and other.text == self.text
            def __str__(self):
                self.shrink("__str__")
                return self.text
            __repr__ = __str__  # whichever text the typing asks for
        n = 20000  # a buffer large enough to be given back to the system
        X = np.empty((n, 3), dtype=object)
        X[:, 0] = [Shrinking("2020-01-%02d" % (i % 28 + 1)) for i in range(n)]
        X[:, 1], X[:, 2] = ["w%d" % i for i in range(n)], X[:, 0]
        result = outcome(lambda: call(X))
        assert isinstance(result, IndexError), result  # X is one-dimensional now
    """, np=np, call=call, hook=hook)


@pytest.mark.parametrize("X", [np.array([[1.0], [2.0]]), np.arange(6).reshape(3, 2)])
def test_numeric_dtypes_are_never_dates(X):
    d = DateDatasetDetector(X, None)
    assert d.detect() is False and d.get_date_columns().shape == (X.shape[0], 0)


def test_shapes():
    flat = np.array(DATES, dtype=object)
    d = DateDatasetDetector(flat, None)
    assert d.column_headers_list == [0] and d.detect() is True
    assert d.get_date_columns_indices() == [0] and d.get_date_columns() is flat
    d = DateDatasetDetector(np.array(["a", "b"], dtype=object), None)
    assert d.detect() is False and d.get_date_columns() is None
    one = flat.reshape(-1, 1)
    d = DateDatasetDetector(one, None)
    assert d.detect() is True and d.get_date_columns_indices() == [0]
    empty = np.empty((3, 0), dtype=object)
    d = DateDatasetDetector(empty, None)
    assert d.column_headers_list == [] and d.detect() is False


def test_bad_input_raises_python_errors(caplog):
    with pytest.raises(AttributeError):
        DateDatasetDetector([["2020-01-01"]], None)
    with pytest.raises(TypeError):
        DateDatasetDetector(np.array(DATES, dtype=object))
    d = DateDatasetDetector(np.full((2, 2, 2), "x", dtype=object), None)
    assert d.detect() is False
    with caplog.at_level(logging.ERROR):
        assert d.is_valid("extra") is False
    assert [r.getMessage() for r in caplog.records][-1] == "The detector is invalid."


def test_a_numpy_scalar_among_dates_gets_the_python_values_answer(numpy_scalar, caplog):
    scalar, plain = numpy_scalar
    def found(value):
        d = DateDatasetDetector(np.array([DATES + [value]], dtype=object).T, None)
        d.detect()
        return d.get_date_columns_indices()

    with caplog.at_level(logging.ERROR):
        assert found(scalar) == found(plain)
    assert not caplog.records


@pytest.mark.parametrize("X", [np.empty((0, 2), dtype=object), np.empty(0, dtype=object)])
def test_a_table_without_rows_is_refused(X):
    with pytest.raises(ValueError, match="^DateDatasetDetector: the table has no rows"):
        DateDatasetDetector(X, None).detect()


def test_a_data_frame_is_refused_with_the_fix(mixed):
    with pytest.raises(TypeError) as refused:
        DateDatasetDetector(pd.DataFrame(mixed), None)
    assert str(refused.value) == ("DateDatasetDetector takes a numpy array, not a pandas "
                                  "DataFrame: pass frame.to_numpy(dtype=object)")


def test_a_failure_keeps_earlier_results(monkeypatch, mixed):
    real = calendar_sniffer.numpy_whatis

    def failing_at_column_3(column, markers):
        if column[0] == 1:
            raise RuntimeError("boom")
        return real(column, markers)

    monkeypatch.setattr(calendar_sniffer, "numpy_whatis", failing_at_column_3)
    d = DateDatasetDetector(mixed, None)
    with pytest.raises(RuntimeError):
        d.detect()
    assert d.get_date_columns_indices() == [0, 2] and d.flag is True
