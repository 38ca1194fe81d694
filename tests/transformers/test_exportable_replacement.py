"""Missing- and unknown-value replacement estimators."""
import math
import pickle

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.pipeline import Pipeline

from zelkor_libs.transformers import exportable as ex
from zelkor_libs.utils import array_kit


@pytest.fixture
def train():
    return np.array(
        [["red", 1, "?"], ["blue", 2, "x"], ["red", 3, ""], ["green", 1, "y"]], dtype=object)


@pytest.fixture
def test():
    return np.array([["red", 4, "x"], ["pink", 2, "?"], [None, 1, "y"]], dtype=object)


def is_nan(value):
    return isinstance(value, float) and math.isnan(value)


def nan_mask(Y):
    return [[is_nan(v) for v in row] for row in Y]


# --- NumpyReplaceMissingValues -----------------------------------------------


def test_missing_constructor():
    a, b = ex.NumpyReplaceMissingValues(None), ex.NumpyReplaceMissingValues(None)
    assert a.missing_values == [] and a.missing_values is not b.missing_values
    assert is_nan(a.filling_values)
    markers = ["?"]
    est = ex.NumpyReplaceMissingValues(markers)
    assert est.missing_values is markers and is_nan(est.filling_values)
    with pytest.raises(TypeError):
        ex.NumpyReplaceMissingValues()


def test_missing_without_markers_returns_X(train):
    assert ex.NumpyReplaceMissingValues(None).transform(train) is train


def test_missing_markers_become_nan(train):
    before = train.copy()
    est = ex.NumpyReplaceMissingValues(["?", ""])
    assert est.fit(train) is est and est.n_features_in_ == 3
    Y = est.transform(train)
    assert Y.dtype == object and Y is not train
    assert nan_mask(Y) == [[False, False, True], [False] * 3, [False, False, True], [False] * 3]
    assert Y[:, :2].tolist() == train[:, :2].tolist()
    np.testing.assert_array_equal(train, before)


def test_missing_nan_marker_in_floats():
    X = np.array([[1.0, np.nan], [np.nan, 2.0]])
    Y = ex.NumpyReplaceMissingValues([np.nan], 0).transform(X)
    assert Y.dtype == object and Y.tolist() == [[1.0, 0], [0, 2.0]]


def test_missing_nan_marker_also_catches_none():
    X = np.array([[None, "a"], [np.nan, "b"]], dtype=object)
    Y = ex.NumpyReplaceMissingValues([np.nan], "M").transform(X)
    assert Y.tolist() == [["M", "a"], ["M", "b"]]


def test_missing_markers_per_column():
    X = np.array([["a", "a"], ["b", "b"]], dtype=object)
    Y = ex.NumpyReplaceMissingValues([["a"], ["b"]], "-").transform(X)
    assert Y.tolist() == [["-", "a"], ["b", "-"]]


def test_missing_short_per_column_list():
    X = np.array([["a", "a"]], dtype=object)
    with pytest.raises(IndexError):
        ex.NumpyReplaceMissingValues([["a"]]).transform(X)


@pytest.mark.parametrize(
    "X, fit_on, error",
    [(np.array(["a", "?"], dtype=object), None, AssertionError),
     (np.ones((2, 2, 2)), None, AssertionError),
     (np.ones((2, 2)), np.ones((2, 3)), ValueError),
     (np.array([[1.0, np.inf]]), None, ValueError)],
    ids=["1-D", "3-D", "width", "inf"],
)
def test_missing_refuses(X, fit_on, error):
    est = ex.NumpyReplaceMissingValues(["?"])
    if fit_on is not None:
        est.fit(fit_on)
    with pytest.raises(error):
        est.transform(X)


# --- NumpyReplaceUnknownValues -----------------------------------------------


def test_unknown_constructor():
    a, b = ex.NumpyReplaceUnknownValues(), ex.NumpyReplaceUnknownValues()
    assert a.missing_values_reference_list is array_kit.global_missing_values_reference_list
    assert a.known_values_list == [] and a.known_values_list is not b.known_values_list
    assert a.filling_values_list == [] and a.filling_values_list is not b.filling_values_list
    assert is_nan(a.filling_values)
    with pytest.raises(TypeError):
        ex.NumpyReplaceUnknownValues(1, 2, 3, 4, 5)


def test_unknown_learns_each_column(train):
    est = ex.NumpyReplaceUnknownValues()
    assert est.fit(train) is est and est.n_features_in_ == 3
    known = est.known_values_list
    assert [sorted(map(str, column)) for column in known] == [
        ["blue", "green", "red"], ["1", "2", "3"], ["x", "y"]]  # markers "?" and "" left out
    assert est.get_params()["known_values_list"] is known


@pytest.mark.parametrize("shape", [(10, 3), (2, 5)])
def test_unknown_one_list_per_column(shape):
    X = np.arange(shape[0] * shape[1]).reshape(shape).astype(object)
    est = ex.NumpyReplaceUnknownValues().fit(X)
    assert len(est.known_values_list) == shape[1]


def test_unknown_calls_the_category_gathering(train, quiet):
    calls = []
    quiet.setattr(array_kit, "numpy_get_categories",
                  lambda *args, **kw: calls.append((args, kw)))  # imported at fit time
    est = ex.NumpyReplaceUnknownValues(missing_values_reference_list=["?"])
    est.fit(train)
    (args, kw), = calls
    assert args[0] is train and args[1] == range(3) and args[2] is est.missing_values_reference_list
    assert kw == {"categories_list2": est.known_values_list}
    assert kw["categories_list2"] is est.known_values_list


def test_unknown_replaces_labels_not_seen(train, test):
    est = ex.NumpyReplaceUnknownValues().fit(train)
    Y = est.transform(test)
    assert nan_mask(Y) == [[False, True, False], [True, False, True], [True, False, False]]
    assert [Y[0, 0], Y[0, 2], Y[1, 1], Y[2, 1], Y[2, 2]] == ["red", "x", 2, 1, "y"]


def test_unknown_learns_once(train, test):
    est = ex.NumpyReplaceUnknownValues().fit(train)
    first = [list(column) for column in est.known_values_list]
    est.fit(test)
    assert est.known_values_list == first


def test_unknown_fills_the_callers_list(train):
    known = []
    est = ex.NumpyReplaceUnknownValues(known).fit(train)
    assert est.known_values_list is known and len(known) == 3


class Known(list):
    pass


@pytest.mark.parametrize("known", [(), Known()], ids=["tuple", "list subclass"])
def test_unknown_learns_only_into_a_plain_list(train, known):
    est = ex.NumpyReplaceUnknownValues(known).fit(train)
    assert est.known_values_list is known and len(known) == 0
    assert est.transform(train) is train  # nothing known: X passes


def test_unknown_before_fit_returns_X(train):
    assert ex.NumpyReplaceUnknownValues().transform(train) is train


def test_unknown_empty_column_list_replaces_everything():
    X = np.array([["a", "b"], ["c", np.nan]], dtype=object)
    Y = ex.NumpyReplaceUnknownValues([["a", "c"], []], "U").transform(X)
    assert Y.tolist() == [["a", "U"], ["c", "U"]]
    kept = ex.NumpyReplaceMissingValues([["z"], []]).transform(X)
    assert kept[0].tolist() == ["a", "b"] and kept[1, 0] == "c" and is_nan(kept[1, 1])


def test_unknown_compressed_text_labels():
    """Labels with blanks are learned without them; the raw label then counts as unknown."""
    X = np.array([["New York"], ["Paris"], ["Lima"]], dtype=object)
    est = ex.NumpyReplaceUnknownValues().fit(X)
    assert sorted(est.known_values_list[0]) == ["Lima", "NewYork", "Paris"]
    Y = est.transform(X)
    assert is_nan(Y[0, 0]) and Y[1:, 0].tolist() == ["Paris", "Lima"]


@pytest.mark.parametrize(
    "cls, args, output",
    [(ex.NumpyReplaceUnknownValues, ([["a"]],),
      "NumpyReplaceUnknownValues: Starting transform(1x1)\n"
      "NumpyReplaceUnknownValues: Ending transform(1x1)\n\n"),
     (ex.NumpyReplaceMissingValues, (["a"],),
      "NumpyReplaceMissingValues: Starting transform(1x1)\n"
      "NumpyReplaceMissingValues: Ending transform(1x1)\n")],
    ids=["unknown", "missing"],
)
def test_messages(quiet, capsys, cls, args, output):
    quiet.setattr(ex, "debug", True)
    cls(*args).transform(np.array([["a"]], dtype=object))
    assert capsys.readouterr().out == output


def test_replacement_function_is_read_at_each_call(train, quiet):
    seen = []
    quiet.setattr(ex, "numpy_replace_values", lambda X, **kw: seen.append(kw) or X)
    ex.NumpyReplaceMissingValues(["?"], 0).transform(train)
    est = ex.NumpyReplaceUnknownValues([["a"]], 1)
    est.transform(train)
    assert seen == [
        dict(filling_value=0, reference_values_list=["?"], invert_flag=False),
        dict(filling_value=1, reference_values_list=[["a"]], invert_flag=True),
    ]


# --- scikit-learn integration ----------------------------------------------


def test_pipeline(train, test):
    pipe = Pipeline([("missing", ex.NumpyReplaceMissingValues(["?", ""], "MISSING")),
                     ("unknown", ex.NumpyReplaceUnknownValues())])
    pipe.fit(train)
    Y = pipe.transform(test)
    assert Y[1, 2] == "MISSING"  # a marker at fit and at transform: known as the filler
    assert Y[0, 0] == "red" and is_nan(Y[1, 0])


def test_clone_and_pickle(train, test):
    est = ex.NumpyReplaceUnknownValues().fit(train)
    expected = est.transform(test)
    again = pickle.loads(pickle.dumps(est))
    assert again.known_values_list == est.known_values_list and again.n_features_in_ == 3
    assert nan_mask(again.transform(test)) == nan_mask(expected)
    fresh = clone(est)
    assert fresh.known_values_list == est.known_values_list
    assert fresh.known_values_list is not est.known_values_list
    assert fresh.missing_values_reference_list == est.missing_values_reference_list


@pytest.mark.parametrize("labels", [3, 100])
@pytest.mark.parametrize(
    "null, kept",
    [(False, ["label2", "U", 1.0, True, 2.5, "U", "U"]),
     # beside a null the other entries become numpy texts: only texts match
     (True, ["label2", "U", "U", "U", "U", "1", None])],
    ids=["numbers", "null and texts"],
)
def test_unknown_known_values_follow_python_equality(labels, null, kept):
    """Short and long known lists decide alike: 1 == 1.0 == True unless texts."""
    known = [[f"label{i}" for i in range(labels)] + [1, 2.5] + ([np.nan] if null else [])]
    X = np.array([["label2"], ["label100"], [1.0], [True], [2.5], ["1"], [None]], dtype=object)
    Y = ex.NumpyReplaceUnknownValues(known, "U").transform(X)
    assert Y[:, 0].tolist() == kept
