"""Column selection, pass-through, apply-along-axis and permutation estimators."""
import logging
import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline

from zelkor_libs.transformers import exportable as ex


# Positions past the int64 range, however held: numpy's indexing takes
# 2**64 - 1 held as uint64 (pandas' nullable UInt64 too) for -1, the last
# column.
PAST_INT64 = {
    "uint64 array": np.array([0, 2 ** 64 - 1], dtype=np.uint64), "list": [0, 2 ** 64 - 1],
    "numpy uint64 in a list": [np.uint64(2 ** 64 - 1)],
    "numpy uint64 in a tuple": (0, np.uint64(2 ** 63)), "numpy uint64": np.uint64(2 ** 64 - 1),
    "int": 2 ** 64 - 1, "0-d uint64 array": np.array(2 ** 64 - 1, dtype=np.uint64),
    "range": range(2 ** 64 - 1, 2 ** 64), "negative int": [-2 ** 70],
    "object array": np.array([2 ** 64 - 1], dtype=object),
    "uint64 Index": pd.Index([0, 2 ** 64 - 1], dtype="uint64"),
    "uint64 Series": pd.Series([0, 2 ** 64 - 1], dtype="uint64", index=[5, 6]),
    "UInt64 Index": pd.Index([0, 2 ** 64 - 1], dtype="UInt64"),
    "UInt64 Series": pd.Series([2 ** 64 - 1], dtype="UInt64"),
    "UInt64 array": pd.array([0, 2 ** 64 - 1], dtype="UInt64"),
    "object Index": pd.Index([0, 2 ** 64 - 1], dtype=object),
    "object Series": pd.Series([2 ** 64 - 1], dtype=object),
}


@pytest.fixture
def uvw():
    """Three columns u, v, w of four rows; column j holds 10*j + row."""
    return np.arange(4)[:, None] + 10 * np.arange(3)[None, :]


# --- ColumnSelector --------------------------------------------------------


def test_column_selector_constructor_and_fit(uvw):
    sel = ex.ColumnSelector([0, 2])
    assert (sel.activate_flag, sel.columns_selected_flag) == (True, False)
    assert sel.fit(uvw) is sel and sel.n_features_in_ == 3
    assert sel.columns_selected_flag is False


def test_column_selector_selects(uvw):
    sel = ex.ColumnSelector([2, 0]).fit(uvw)
    before = uvw.copy()
    Y = sel.transform(uvw)
    np.testing.assert_array_equal(Y, uvw[:, [2, 0]])
    assert sel.columns_selected_flag is True
    np.testing.assert_array_equal(uvw, before)


@pytest.mark.parametrize(
    "indices", [[], (), np.array([], dtype=int), None, np.array([2.0, 0.0]), np.array([[2, 0]]),
                np.array([2, 0.0], dtype=object)],
    ids=["empty", "empty tuple", "empty array", "None", "float array", "2-D array",
         "object array with a float"])
def test_column_selector_without_positions_keeps_X(uvw, indices, caplog):
    sel = ex.ColumnSelector(indices)
    sel.columns_selected_flag = True
    with caplog.at_level(logging.WARNING):
        assert sel.transform(uvw) is uvw
    assert sel.columns_selected_flag is False and caplog.records == []


@pytest.mark.parametrize(
    "positions",
    [(2, 0), np.array([2, 0]), np.array([2, 0], dtype=np.uint8),
     np.flatnonzero([False, True, True]), range(2, -1, -2), (np.int64(2), 0), (0, 3),
     np.array([2, np.int64(0)], dtype=object)],
    ids=["tuple", "array", "uint8 array", "flatnonzero", "range", "numpy integer", "out of range",
         "object array"],
)
def test_column_selector_takes_any_sequence_of_positions_as_the_list(uvw, positions, caplog):
    as_list = ex.ColumnSelector([int(p) for p in positions])
    sel = ex.ColumnSelector(positions)
    with caplog.at_level(logging.WARNING):
        expected = as_list.transform(uvw)
        expected_log = [r.getMessage() for r in caplog.records]
        caplog.clear()
        np.testing.assert_array_equal(sel.transform(uvw), expected)
    assert [r.getMessage() for r in caplog.records] == expected_log
    assert sel.columns_selected_flag is as_list.columns_selected_flag
    assert sel.columns_indices_list is positions


@pytest.mark.parametrize("index", [3, -1])
def test_column_selector_out_of_range_warns(uvw, index, caplog):
    sel = ex.ColumnSelector([0, index])
    with caplog.at_level(logging.WARNING):
        assert sel.transform(uvw) is uvw
    assert sel.columns_selected_flag is False
    assert [r.getMessage() for r in caplog.records] == [
        f"numpy_select_columns(): train_sample_columns_index_list 1th index is {index}: "
        "this is out of dataset column range [0,3-1]",
        "No column selection will occur.",
    ]


@pytest.mark.parametrize("positions", PAST_INT64.values(), ids=list(PAST_INT64))
def test_column_selector_never_takes_a_position_past_int64_for_another(uvw, positions, caplog):
    sel = ex.ColumnSelector(positions)
    with caplog.at_level(logging.WARNING):
        assert sel.transform(uvw) is uvw
    assert sel.columns_selected_flag is False
    assert caplog.records == [] or caplog.records[-1].getMessage() == (
        "No column selection will occur.")


def test_column_selector_switched_off(uvw, quiet):
    sel = ex.ColumnSelector([0], activate_flag=False).fit(uvw)
    sel.columns_selected_flag = True
    quiet.setattr(ex, "numpy_select_columns", None)  # never called
    wider = np.ones((2, 5))
    assert sel.transform(wider) is wider  # the width is not checked either
    assert sel.columns_selected_flag is False


def test_column_selector_width_checked_when_active(uvw):
    sel = ex.ColumnSelector([0]).fit(uvw)
    with pytest.raises(ValueError, match="X has 5 features"):
        sel.transform(np.ones((2, 5)))


def test_column_selector_header_row(uvw):
    """The header row of a date transformer: one row of texts, cut like the data."""
    sel = ex.ColumnSelector(columns_indices_list=[2, 0])
    sel.fit_transform(uvw)
    Y = sel.transform(np.array([["u", "v", "w"]]))
    assert Y[0].tolist() == ["w", "u"] and sel.columns_selected_flag is True


def test_column_selector_list_input(quiet, capsys, caplog):
    quiet.setattr(ex, "debug", True)
    sel = ex.ColumnSelector([2, 0])
    rows = [[1, 2], [3, 4], [5, 6]]
    Y = sel.transform(rows)
    assert isinstance(Y, list) and np.array(Y).tolist() == [[5, 6], [1, 2]]
    assert sel.columns_selected_flag is True
    assert capsys.readouterr().out.split("\n")[:2] == [
        "ColumnSelector: Starting transform(3x1)", "ColumnSelector: Ending transform(3x1)"]
    with caplog.at_level(logging.WARNING):
        assert sel.transform([[1, 2]]) == [[1, 2]]
    assert sel.columns_selected_flag is False
    assert caplog.records[-1].getMessage() == (
        "numpy_select_columns(): Input array has only one column. No column selection will "
        "occur.")


def test_column_selector_fit_refuses_1d():
    with pytest.raises(AssertionError):
        ex.ColumnSelector([0]).fit(np.arange(3))


def test_column_selector_unorderable_index(uvw):
    with pytest.raises(TypeError):
        ex.ColumnSelector(["a"]).transform(uvw)


# --- NumpyColumnSelector ---------------------------------------------------


def test_numpy_column_selector_defaults(uvw):
    a, b = ex.NumpyColumnSelector(), ex.NumpyColumnSelector()
    assert a.columns == [] and a.columns is not b.columns
    assert a.fit(uvw).transform(uvw) is uvw
    assert ex.NumpyColumnSelector(np.array([], dtype=int)).transform(uvw) is uvw


@pytest.mark.parametrize(
    "columns, expected",
    [([1], lambda X: X[:, [1]]), (1, lambda X: X[:, 1]), ([-1], lambda X: X[:, [2]]),
     ([2, 2, 0], lambda X: X[:, [2, 2, 0]]), (np.array([2, 0]), lambda X: X[:, [2, 0]]),
     ((2, 0), lambda X: X[:, [2, 0]]), (range(1, 3), lambda X: X[:, [1, 2]]),
     (pd.Index([2, 0]), lambda X: X[:, [2, 0]]),
     (pd.Series([2, 0], dtype="uint64", index=[5, 6]), lambda X: X[:, [2, 0]]),
     (pd.Index([-1, 0], dtype="Int64"), lambda X: X[:, [2, 0]]),
     (pd.Series([1], dtype="UInt64"), lambda X: X[:, [1]])],
    ids=["list", "integer", "negative", "repeats", "array", "tuple", "range", "Index",
         "uint64 Series", "negative Index", "UInt64 Series"],
)
def test_numpy_column_selector_indexes(uvw, columns, expected):
    Y = ex.NumpyColumnSelector(columns).transform(uvw)
    np.testing.assert_array_equal(Y, expected(uvw))
    assert Y.ndim == expected(uvw).ndim


def test_numpy_column_selector_follows_its_list(uvw):
    keep = [0]
    sel = ex.NumpyColumnSelector(keep)
    assert sel.columns is keep
    keep.append(2)
    np.testing.assert_array_equal(sel.transform(uvw), uvw[:, [0, 2]])


@pytest.mark.parametrize(
    "columns, X, error",
    [([5], None, IndexError), (["a"], None, IndexError), ([0], np.arange(3), AssertionError)],
    ids=["out of range", "text index", "1-D"],
)
def test_numpy_column_selector_errors(uvw, columns, X, error):
    with pytest.raises(error):
        ex.NumpyColumnSelector(columns).transform(uvw if X is None else X)


@pytest.mark.parametrize(
    "positions",
    [*PAST_INT64.values(), [[2 ** 64 - 1]], [pd.Series([2 ** 64 - 1], dtype="uint64")]],
    ids=[*PAST_INT64, "nested list", "Series in a list"])
@pytest.mark.parametrize("X", [lambda X: X, lambda X: X.astype(float), lambda X: X.astype(object)],
                         ids=["int", "float", "object"])
def test_numpy_column_selector_refuses_a_position_past_int64(uvw, positions, X):
    with pytest.raises(IndexError, match="out of bounds for axis 1 with size 3|arrays used as "
                                         "indices must be of integer|integer or boolean arrays "
                                         "are valid indices"):
        ex.NumpyColumnSelector(positions).transform(X(uvw))


def test_numpy_column_selector_fit_has_no_assertion():
    sel = ex.NumpyColumnSelector().fit(np.arange(3))
    assert not hasattr(sel, "n_features_in_")  # no width for 1-D input


# --- AllPassPreprocessingTransformer ---------------------------------------


def test_all_pass(uvw):
    est = ex.AllPassPreprocessingTransformer()
    assert est.get_params() == {}
    assert est.fit(uvw) is est and est.n_features_in_ == 3
    assert est.transform(uvw) is uvw
    assert est.fit_transform(uvw) is uvw
    with pytest.raises(TypeError):
        ex.AllPassPreprocessingTransformer(1)


# --- NumpyApplyAlongAxis ---------------------------------------------------


def test_apply_along_axis_defaults(uvw):
    est = ex.NumpyApplyAlongAxis(np.sum)
    assert (est.axis, est.index_list, est.args, est.kwargs) == (0, [], (), {})
    assert est.fit(uvw).transform(uvw) is uvw
    assert est.n_features_in_ == 3


@pytest.mark.parametrize(
    "axis, index_list, expected",
    [(0, [0, 2], [6, 86]), (1, [1], [33]), (0, [2, 0], [86, 6]), (0, [1, 1], [46, 46]),
     (np.int64(1), [1], [33]), (1, [0, 3], [30, 39]),
     (0, pd.array([2, 0], dtype="UInt64"), [86, 6]),
     (1, [pd.Series([1], dtype="uint64")], [[1, 11, 21]])],
)
def test_apply_along_axis_sums(uvw, axis, index_list, expected):
    Y = ex.NumpyApplyAlongAxis(np.sum, axis, index_list).transform(uvw)
    assert Y.tolist() == expected


def test_apply_along_axis_passes_extra_arguments(uvw):
    seen = []

    def func(column, offset, scale=1):
        seen.append((column.tolist(), offset, scale))
        return column.max() * scale + offset

    est = ex.NumpyApplyAlongAxis(func, 0, [2], 100, scale=2)
    assert (est.args, est.kwargs) == ((100,), {"scale": 2})
    assert est.transform(uvw).tolist() == [146]
    assert seen == [([20, 21, 22, 23], 100, 2)]


def test_apply_along_axis_vector_result(uvw):
    Y = ex.NumpyApplyAlongAxis(lambda c: c[:2], 0, [0, 1]).transform(uvw)
    np.testing.assert_array_equal(Y, uvw[:2, :2])


@pytest.mark.parametrize(
    "switches, printed",
    [({}, []), ({"debug_transform_return": True}, []),
     ({"debug": True}, ["NumpyApplyAlongAxis: Starting transform(4x3)"])],
)
def test_apply_along_axis_other_axis_has_no_result(uvw, quiet, capsys, switches, printed):
    for name, value in switches.items():
        quiet.setattr(ex, name, value)
    with pytest.raises(UnboundLocalError, match="local variable 'Y' referenced before "
                                                "assignment"):
        ex.NumpyApplyAlongAxis(np.sum, 2, [0]).transform(uvw)
    assert capsys.readouterr().out.split("\n")[:-1] == printed


def test_apply_along_axis_other_axis_without_indices(uvw):
    assert ex.NumpyApplyAlongAxis(np.sum, 2).transform(uvw) is uvw


@pytest.mark.parametrize(
    "func, index_list, X, error",
    [(np.sum, [7], None, IndexError), (np.sum, np.array([0, 1]), None, ValueError),
     (np.mean, [0], np.array([["a", "b"], ["c", "d"]], dtype=object), TypeError),
     (np.sum, [2 ** 64 - 1], None, IndexError)],
    ids=["index out of range", "array of indices", "text to a numeric function",
         "index past int64"],
)
def test_apply_along_axis_errors(uvw, func, index_list, X, error):
    with pytest.raises(error):
        ex.NumpyApplyAlongAxis(func, 0, index_list).transform(uvw if X is None else X)


# A bare Index or Series is refused before, by its truth (as an array is).
@pytest.mark.parametrize(
    "index_list",
    [PAST_INT64["UInt64 array"], [PAST_INT64["uint64 Series"]], (PAST_INT64["uint64 Index"],),
     [PAST_INT64["UInt64 Index"]]],
    ids=["UInt64 array", "uint64 Series in a list", "uint64 Index in a tuple",
         "UInt64 Index in a list"])
@pytest.mark.parametrize("axis, size", [(0, 3), (1, 4)])
def test_apply_along_axis_refuses_a_position_past_int64(uvw, index_list, axis, size):
    with pytest.raises(IndexError, match=f"out of bounds for axis {1 - axis} with size {size}"):
        ex.NumpyApplyAlongAxis(np.sum, axis, index_list).transform(uvw)


def test_apply_along_axis_requires_func1d():
    with pytest.raises(TypeError):
        ex.NumpyApplyAlongAxis()


# --- NumpyPermuteArray -----------------------------------------------------


def test_permute_defaults(uvw):
    a, b = ex.NumpyPermuteArray(), ex.NumpyPermuteArray()
    assert (a.permutation_indices, a.axis) == ([], 0) and a.permutation_indices is not b.permutation_indices
    Y = a.fit(uvw).transform(uvw)
    np.testing.assert_array_equal(Y, uvw)
    Y[0, 0] = -1
    assert uvw[0, 0] == 0


@pytest.mark.parametrize(
    "indices, axis, expected",
    [([2, 0, 1], 0, lambda X: X[:, [1, 2, 0]]), ([2, 0, 1, 3], 1, lambda X: X[[1, 2, 0, 3]]),
     ([0, 1, 2], 0, lambda X: X), ([5, 7, 9], 0, lambda X: X), ([1, 0], 0, lambda X: X[:, [1, 0]]),
     ([2, 0, 1], 2, lambda X: X), ((2, 0, 1), 0.0, lambda X: X[:, [1, 2, 0]])],
    ids=["columns", "rows", "identity", "ascending", "shorter", "other axis", "tuple"],
)
def test_permute(uvw, indices, axis, expected):
    Y = ex.NumpyPermuteArray(indices, axis).fit(uvw).transform(uvw)
    np.testing.assert_array_equal(Y, expected(uvw))
    assert not np.shares_memory(Y, uvw)


def test_permute_reads_its_parameters_at_each_call(uvw):
    est = ex.NumpyPermuteArray([2, 0, 1, 3]).fit(uvw)
    est.set_params(axis=1)
    np.testing.assert_array_equal(est.transform(uvw), uvw[[1, 2, 0, 3]])


def test_permute_messages(uvw, quiet, capsys):
    quiet.setattr(ex, "debug", True)
    ex.NumpyPermuteArray([1, 0]).transform(uvw)
    assert capsys.readouterr().out == (
        "NumpyPermuteArray: Starting transform(4x3)\n"
        "NumpyPermuteArray: Ending transform(4x3)\n\n"  # measures X; an empty line follows
    )


@pytest.mark.parametrize(
    "indices, X, error",
    [([0, 1, 2, 3], None, IndexError), (np.array([1, 0, 2]), None, ValueError),
     ([None, 1, 0], None, TypeError), ([0], np.arange(3), AssertionError),
     ([0, 1, 2], np.ones((2, 4)), ValueError)],
    ids=["too long", "array of indices", "unorderable", "1-D", "width"],
)
def test_permute_errors(uvw, indices, X, error):
    est = ex.NumpyPermuteArray(indices).fit(uvw)
    with pytest.raises(error):
        est.transform(uvw if X is None else X)


# --- scikit-learn integration ----------------------------------------------


@pytest.mark.parametrize(
    "est",
    [ex.ColumnSelector([2, 0]), ex.NumpyColumnSelector([1]), ex.NumpyPermuteArray([1, 0, 2], 0),
     ex.AllPassPreprocessingTransformer()],
    ids=lambda e: type(e).__name__,
)
def test_clone_and_pickle(uvw, est):
    fitted = est.fit(uvw)
    expected = fitted.transform(uvw)
    fresh = clone(fitted)
    assert type(fresh) is type(est) and fresh.get_params() == est.get_params()
    assert not hasattr(fresh, "n_features_in_")
    again = pickle.loads(pickle.dumps(fitted))
    assert again.n_features_in_ == 3
    np.testing.assert_array_equal(again.transform(uvw), expected)


def test_clone_resets_the_selected_flag(uvw):
    sel = ex.ColumnSelector([0]).fit(uvw)
    sel.transform(uvw)
    assert clone(sel).columns_selected_flag is False


def test_grid_search_over_the_selected_columns():
    rng = np.random.RandomState(0)
    X = rng.normal(size=(120, 3))
    y = (X[:, 2] > 0).astype(int)  # only column 2 tells the classes apart
    pipe = Pipeline([("select", ex.NumpyColumnSelector()),
                     ("permute", ex.NumpyPermuteArray()),
                     ("model", LogisticRegression())])
    search = GridSearchCV(pipe, {"select__columns": [[0], [1], [2], [0, 1]]}, cv=3)
    search.fit(X, y)
    assert search.best_params_ == {"select__columns": [2]}
    assert search.score(X, y) > 0.9
