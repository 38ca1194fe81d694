import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import OrdinalEncoder

from zelkor_libs.sklearn import rank_coder
from zelkor_libs.sklearn.rank_coder import (
    RankCoder,
    _fast_encode,
    _fast_encode_python,
    _original_encode_check_unknown,
    _original_encode_numpy,
)


def objects(*values):
    return np.array(values, dtype=object)


@pytest.fixture
def table_X():
    return np.array([["b", "x"], ["a", "y"], ["b", "x"], ["c", "x"]], dtype=object)


# Encoding functions

def test_object_column_categories_and_codes():
    column = objects("b", "a", "b")
    categories = _fast_encode(column)
    assert categories.dtype == object and categories.tolist() == ["a", "b"]
    uniques, codes = _fast_encode(column, encode=True)
    assert uniques.tolist() == ["a", "b"] and codes.tolist() == [1, 0, 1]
    assert codes.dtype == np.int64


@pytest.mark.parametrize("table, expected", [({"a": 5, "b": 9}, [9, 5, 9]), ({}, [1, 0, 1]),
                                             (None, [1, 0, 1]),
                                             ({"a": 0.5, "b": 2.5}, [2.5, 0.5, 2.5]),
                                             ({"a": 1, "b": 2 ** 70}, [2 ** 70, 1, 2 ** 70])])
def test_table_decides_the_codes(table, expected):
    _, codes = _fast_encode(objects("b", "a", "b"), objects("a", "b"), True, table=table)
    assert codes.tolist() == expected


def test_table_may_be_any_mapping():
    class Codes:
        def __getitem__(self, key):
            return {"a": 3, "b": 4}[key]

        def __bool__(self):
            return True

    assert _fast_encode_python(objects("b", "a"), objects("a", "b"), True,
                               Codes())[1].tolist() == [4, 3]


def test_strided_and_empty_object_columns():
    X = np.array([["b", 1], ["a", 2]], dtype=object)
    assert _fast_encode(X[:, 0], objects("a", "b"), True)[1].tolist() == [1, 0]
    assert _fast_encode(X[::-1, 0], objects("a", "b"), True)[1].tolist() == [0, 1]
    assert len(_fast_encode(objects(), objects("a"), True)[1]) == 0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: _fast_encode(objects("a", 1)), TypeError, "argument must be a string or number"),
        (lambda: _fast_encode(objects("a", [1])), TypeError, "argument must be a string or number"),
        (lambda: _fast_encode(objects("b", "c"), objects("a", "b"), True), ValueError,
         "y contains previously unseen labels: 'c'"),
        (lambda: _fast_encode(np.array([1, 2]), np.array([1, 3]), True), ValueError,
         "y contains previously unseen labels: [2]"),
        (lambda: _fast_encode(np.array([1, 2, 5]), np.array([1, 3]), True), ValueError,
         "y contains previously unseen labels: [2, 5]"),
        (lambda: _fast_encode(["a"]), AttributeError, "dtype"),
        (lambda: _original_encode_check_unknown(["a"], objects("a")), AttributeError, "dtype"),
    ],
)
def test_encoding_errors(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert message in str(caught.value)


def test_type_error_keeps_the_original_as_context():
    with pytest.raises(TypeError) as caught:
        _fast_encode(objects("a", 1))
    assert isinstance(caught.value.__context__, TypeError)
    with pytest.raises(ValueError) as caught:
        _fast_encode_python(objects("c"), objects("a"), True)
    assert isinstance(caught.value.__context__, KeyError)


def test_numeric_columns_use_sorted_search():
    uniques, codes = _fast_encode(np.array([3, 1, 3]), encode=True)
    assert uniques.tolist() == [1, 3] and codes.tolist() == [1, 0, 1]
    assert _fast_encode(np.array([3, 1, 3])).tolist() == [1, 3]
    _, codes = _fast_encode(np.array([1, 2]), np.array([1, 3]), True, check_unknown=False)
    assert codes.tolist() == [0, 1]
    _, codes = _original_encode_numpy(np.array([9]), np.array([1, 3]), True, False)
    assert codes.tolist() == [2]


@pytest.mark.parametrize("values", [objects("z", [1]), np.array([7, 8])])
def test_given_uniques_without_encoding_are_returned_as_is(values):
    uniques = objects("a") if values.dtype == object else np.array([1])
    assert _fast_encode(values, uniques) is uniques


@pytest.mark.parametrize(
    "values, uniques, unknown, mask",
    [
        (objects("a", "c"), objects("a", "b"), ["c"], [True, False]),
        (objects("a", "b", "a"), objects("a", "b"), [], [True, True, True]),
        (np.array([1, 5, 2, 5]), np.array([1, 2]), [5], [True, False, True, False]),
        (np.array([2, 1]), np.array([1, 2]), [], [True, True]),
        (objects(np.nan, "a"), objects("a", np.nan), [], [True, True]),
    ],
)
def test_check_unknown(values, uniques, unknown, mask):
    assert _original_encode_check_unknown(values, uniques) == unknown
    found, valid = _original_encode_check_unknown(values, uniques, return_mask=True)
    assert found == unknown and valid.dtype == bool and valid.tolist() == mask
    if unknown:
        assert all(type(v) in (str, int) for v in found)


def test_values_that_change_the_column_while_hashed():
    column = objects("a", "b", "a")

    class Meddler(str):
        def __hash__(self):
            column[:] = None
            return str.__hash__(self)

    column[0] = Meddler("a")
    # no crash: the column is read again after every hash
    _, valid = _original_encode_check_unknown(column, objects("a", "b"), return_mask=True)
    assert valid.tolist() == [True, False, False]
    column[:] = [Meddler("b"), "a", "b"]
    with pytest.raises(ValueError, match="previously unseen labels: None"):
        _fast_encode(column, objects("a", "b"), True)


# RankCoder

def test_constructor_and_parameters():
    encoder = RankCoder()
    assert encoder.get_params() == {"categories": "auto", "dtype": np.float64,
                                    "handle_unknown": "error"}
    assert encoder.__dict__["unknown_value"] is None
    other = RankCoder(handle_unknown="use_encoded_value")
    assert "unknown_value" not in other.__dict__ and other.unknown_value is None
    assert RankCoder.__mro__[1] is OrdinalEncoder
    assert repr(RankCoder(categories=[["a"]])) == "RankCoder(categories=[['a']])"


def test_fit_builds_one_table_per_column(table_X):
    encoder = RankCoder().fit(table_X)
    assert encoder.n_features_in_ == 2
    assert encoder.ordinalEncodingTables_ == {0: {"a": 0, "b": 1, "c": 2}, 1: {"x": 0, "y": 1}}
    X_int, X_mask = encoder._transform(table_X)
    assert X_int.tolist() == [[1, 0], [0, 1], [1, 0], [2, 0]]
    assert X_int.dtype == np.int64 and X_mask.all()
    np.testing.assert_array_equal(encoder.transform(table_X),
                                  OrdinalEncoder().fit(table_X).transform(table_X))


def test_same_codes_as_ordinal_encoder_on_frames():
    frame = pd.DataFrame({"t": ["q", "r", "q", "s"], "n": [3, 1, 3, 2],
                          "f": [0.5, 0.25, 0.5, 1.0]})
    expected = OrdinalEncoder().fit(frame).transform(frame)
    encoder = RankCoder().fit(frame)
    np.testing.assert_array_equal(encoder.transform(frame), expected)
    np.testing.assert_array_equal(encoder.fit_transform(frame), expected)
    assert list(encoder.get_feature_names_out()) == ["t", "n", "f"]


def test_tables_none_gives_the_same_codes(table_X):
    encoder = RankCoder().fit(table_X)
    before = encoder.transform(table_X)
    encoder.ordinalEncodingTables_ = None
    np.testing.assert_array_equal(encoder.transform(table_X), before)


def test_unknown_category_is_an_error(table_X):
    encoder = RankCoder().fit(table_X)
    unknown = np.array([["a", "x"], ["b", "q"]], dtype=object)
    for call in (lambda: encoder.transform(unknown),
                 lambda: encoder._transform(unknown, handle_unknown="ignore")):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == "Found unknown categories ['q'] in column 1 during transform"


def test_unknown_numbers_are_listed_as_plain_values():
    encoder = RankCoder().fit(np.array([[1], [3]]))
    with pytest.raises(ValueError, match=r"Found unknown categories \[2\] in column 0"):
        encoder.transform(np.array([[2]]))


def test_unknown_cells_get_the_first_code_and_a_false_mask(table_X):
    encoder = RankCoder().fit(table_X)
    encoder.handle_unknown = "use_encoded_value"
    unknown = np.array([["a", "x"], ["b", "q"]], dtype=object)
    copy = unknown.copy()
    X_int, X_mask = encoder._transform(unknown)
    assert X_int.tolist() == [[0, 0], [1, 0]]
    assert X_mask.tolist() == [[True, True], [True, False]]
    np.testing.assert_array_equal(unknown, copy)


def test_use_encoded_value_needs_an_unknown_value(table_X):
    encoder = RankCoder(handle_unknown="use_encoded_value")
    with pytest.raises(TypeError, match="unknown_value should be an integer"):
        encoder.fit(table_X)
    encoder.unknown_value = -1
    encoded = encoder.fit(table_X).transform(np.array([["c", "q"]], dtype=object))
    assert encoded.tolist() == [[2.0, -1.0]]


def test_wider_string_categories_keep_the_replacement_whole():
    encoder = RankCoder(handle_unknown="use_encoded_value")
    encoder.unknown_value = -1
    encoder.fit(np.array([["apple"], ["kiwi"]]))
    narrow = np.array([["fig"], ["kiwi"]])
    X_int, X_mask = encoder._transform(narrow)
    assert X_int.tolist() == [[0], [1]] and X_mask.tolist() == [[False], [True]]
    assert narrow.tolist() == [["fig"], ["kiwi"]]


@pytest.mark.parametrize("X", [np.array([["a"], ["b"], ["c"]]),
                               np.array([[b"a"], [b"b"], [b"c"]])])
def test_given_string_categories_in_any_order(X):
    categories = [list(X[[2, 0, 1], 0])]
    expected = OrdinalEncoder(categories=categories).fit(X).transform(X)
    assert expected.ravel().tolist() == [1.0, 2.0, 0.0]
    np.testing.assert_array_equal(RankCoder(categories=categories).fit(X).transform(X), expected)


def test_width_checks(table_X):
    encoder = RankCoder().fit(table_X)
    wide = np.hstack([table_X, table_X[:, :1]])
    with pytest.raises(ValueError, match="X has 3 features, but RankCoder is expecting 2"):
        encoder.transform(wide)
    del encoder.n_features_in_
    with pytest.raises(ValueError) as caught:
        encoder._transform(wide)
    assert str(caught.value) == (
        "The number of features in X is different to the number of features of the fitted "
        "data. The fitted data had 2 features and the X has 3 features.")
    with pytest.raises(AttributeError):
        RankCoder()._transform(table_X)


def test_clone_pickle_pipeline_and_grid_search(table_X):
    X = np.array([["a", "x"], ["b", "y"], ["c", "x"], ["a", "y"]] * 5, dtype=object)
    y = np.array([0, 1, 1, 0] * 5)
    encoder = RankCoder(categories=[["a", "b", "c"], ["x", "y"]])
    twin = clone(encoder)
    assert twin is not encoder and twin.get_params() == encoder.get_params()
    restored = pickle.loads(pickle.dumps(encoder.fit(X)))
    assert restored.ordinalEncodingTables_ == encoder.ordinalEncodingTables_
    np.testing.assert_array_equal(restored.transform(X), encoder.transform(X))
    pipe = Pipeline([("codes", RankCoder()), ("model", LogisticRegression())])
    search = GridSearchCV(pipe, {"model__C": [0.1, 1.0]}, cv=2).fit(X, y)
    assert search.best_estimator_.named_steps["codes"].ordinalEncodingTables_[1] == {"x": 0,
                                                                                      "y": 1}
    assert search.predict(X).shape == (20,)


def test_module_surface():
    assert rank_coder.OrdinalEncoder is OrdinalEncoder and rank_coder.np is np
    assert not hasattr(rank_coder, "__all__")
