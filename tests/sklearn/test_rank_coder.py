import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.ensemble import HistGradientBoostingClassifier
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV, cross_val_score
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
        # any NaN object is the NaN category, as in scikit-learn's encoders
        (objects(float("nan"), np.float32("nan"), None, "a"), objects("a", None, np.nan), [],
         [True, True, True, True]),
        (objects(float("nan"), None, "b"), objects("a"), ["b", None, np.nan],
         [False, False, False]),
        (np.array([1.0, np.nan, 1.0]), np.array([1.0, np.nan]), [], [True, True, True]),
        (np.array([np.nan, 2.0]), np.array([1.0, np.nan]), [2.0], [True, False]),
        (np.array([np.nan, 1.0]), np.array([1.0]), [np.nan], [False, True]),
    ],
)
def test_check_unknown(values, uniques, unknown, mask):
    assert str(_original_encode_check_unknown(values, uniques)) == str(unknown)
    found, valid = _original_encode_check_unknown(values, uniques, return_mask=True)
    assert str(found) == str(unknown) and valid.dtype == bool and valid.tolist() == mask
    if unknown:
        assert all(type(v) in (str, int, float, type(None)) for v in found)


def test_a_nan_object_gets_the_code_of_the_nan_key():
    values = objects(float("nan"), "a", np.float32("nan"))
    assert _fast_encode(values, objects("a", np.nan), True)[1].tolist() == [1, 0, 1]
    assert _fast_encode(values, objects("a", np.nan), True,
                        table={"a": 3, np.nan: 2 ** 70})[1].tolist() == [2 ** 70, 3, 2 ** 70]
    with pytest.raises(ValueError, match="previously unseen labels: nan"):
        _fast_encode(values, objects("a"), True)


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


SIZES = [["small", "medium", "large"]]


@pytest.mark.parametrize("categories", [SIZES, [sorted(SIZES[0])], "auto"],
                         ids=["given order", "alphabetical", "automatic"])
@pytest.mark.parametrize("unknown", [[["XL"]], [["XL"], ["large"], ["small"]]])
def test_unknown_text_narrower_than_the_first_category(categories, unknown):
    X, unknown = np.array([["small"], ["medium"], ["large"]]), np.array(unknown)
    expected = OrdinalEncoder(categories=categories, handle_unknown="use_encoded_value",
                              unknown_value=-1).fit(X).transform(unknown)
    encoder = RankCoder(categories=categories, handle_unknown="use_encoded_value")
    encoder.unknown_value = -1
    np.testing.assert_array_equal(encoder.fit(X).transform(unknown), expected)
    X_int, X_mask = encoder._transform(unknown)
    assert X_int[0, 0] == 0 and not X_mask[0, 0]


def test_unknown_bytes_narrower_than_the_first_given_category():
    encoder = RankCoder(categories=[[b"small", b"medium", b"large"]],
                        handle_unknown="use_encoded_value")
    encoder.unknown_value = -1
    encoder.fit(np.array([[b"small"], [b"large"]]))
    assert encoder.transform(np.array([[b"XL"], [b"large"]])).tolist() == [[-1.0], [2.0]]


def str_frame(data):
    """A frame whose text columns have the str dtype (pandas 3's default)."""
    try:
        dtype = pd.StringDtype(na_value=np.nan)
    except TypeError:
        pytest.skip("this pandas has no str dtype")
    return pd.DataFrame({name: pd.Series(column, dtype=dtype if name == "t" else None)
                         for name, column in data.items()})


MISSING = {"t": ["a", None, "b", np.nan, "a"], "n": [1.0, np.nan, 2.0, 1.0, np.nan]}
MISSING_LATER = {"t": [np.nan, "b", None, "a"], "n": [np.nan, 2.0, 1.0, np.nan]}


@pytest.fixture(params=["object array", "float array", "frame", "str frame"])
def missing_data(request):
    """(training data, new data) holding None and NaN in every column."""
    if request.param == "object array":
        fit = np.array(list(zip(*MISSING.values())), dtype=object)
        # other NaN objects than the ones fitted
        later = np.array([[float("nan"), np.float32("nan")], ["b", 2.0], [None, np.nan],
                          [np.float64("nan"), 1.0]], dtype=object)
        return fit, later
    if request.param == "float array":
        return np.array([MISSING["n"]]).T, np.array([MISSING_LATER["n"]]).T
    if request.param == "frame":
        return pd.DataFrame(MISSING), pd.DataFrame(MISSING_LATER)
    return str_frame(MISSING), str_frame(MISSING_LATER)


def same_values(a, b):
    assert np.asarray(a).shape == np.asarray(b).shape
    assert [[repr(v) for v in row] for row in np.asarray(a).tolist()] == \
        [[repr(v) for v in row] for row in np.asarray(b).tolist()]


@pytest.mark.parametrize("settings", [{}, {"encoded_missing_value": -2}])
def test_missing_values_encoded_and_given_back_as_ordinal_encoder_does(missing_data, settings):
    fit, later = missing_data
    reference = OrdinalEncoder(**settings).fit(fit)
    encoder = RankCoder()
    for name, value in settings.items():
        setattr(encoder, name, value)
    encoder.fit(fit)
    for X in (fit, later):
        expected = reference.transform(X)
        codes = encoder.transform(X)
        np.testing.assert_array_equal(codes, expected)
        same_values(encoder.inverse_transform(codes.copy()),
                    reference.inverse_transform(expected.copy()))
    np.testing.assert_array_equal(encoder.fit_transform(fit), reference.transform(fit))


def test_missing_and_unknown_values_together():
    fit = np.array([["a", 1.0], [None, np.nan], ["b", 2.0]], dtype=object)
    later = np.array([["z", np.nan], [np.nan, 7.0], [None, 1.0]], dtype=object)
    reference = OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1).fit(fit)
    encoder = RankCoder(handle_unknown="use_encoded_value")
    encoder.unknown_value = -1
    codes = encoder.fit(fit).transform(later)
    np.testing.assert_array_equal(codes, reference.transform(later))
    same_values(encoder.inverse_transform(codes), reference.inverse_transform(codes))


@pytest.mark.parametrize("fit, later, unknown", [
    (objects("a", "b"), objects("a", np.nan), "[nan]"),
    (objects("a", np.nan), objects(None, "a"), "[None]"),
    (np.array([1.0, 2.0]), np.array([np.nan, 1.0]), "[nan]"),
])
def test_missing_values_unseen_at_fit_are_unknown(fit, later, unknown):
    fit, later = fit.reshape(-1, 1), later.reshape(-1, 1)
    message = f"Found unknown categories {unknown} in column 0 during transform"
    with pytest.raises(ValueError, match="Found unknown categories"):
        OrdinalEncoder().fit(fit).transform(later)
    with pytest.raises(ValueError) as caught:
        RankCoder().fit(fit).transform(later)
    assert str(caught.value) == message


def test_transform_checks_missing_values_as_asked():
    encoder = RankCoder().fit(objects("a", np.nan).reshape(-1, 1))
    with pytest.raises(ValueError, match="Input contains NaN"):
        encoder._transform(objects(np.nan).reshape(-1, 1))
    X_int, _ = encoder._transform(objects(np.nan).reshape(-1, 1), ensure_all_finite="allow-nan")
    assert X_int.tolist() == [[1]]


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


def unseen_category_folds():
    """Rows whose texts each occur in one fold only, so that every fold's
    validation part holds categories its training part never saw."""
    X = np.array([[f"t{i}", "x" if i % 2 else "y"] for i in range(12)], dtype=object)
    return X, np.array([0, 1] * 6)


@pytest.mark.parametrize("unknown_value", [-1, np.nan])
def test_unknown_value_set_by_the_caller_survives_clone(unknown_value):
    X, y = unseen_category_folds()
    encoder = RankCoder(handle_unknown="use_encoded_value")
    encoder.unknown_value = unknown_value
    twin = clone(encoder)
    assert twin.get_params() == encoder.get_params()
    np.testing.assert_array_equal(twin.unknown_value, unknown_value)
    pipe = Pipeline([("codes", encoder),
                     ("model", HistGradientBoostingClassifier(max_iter=5))])
    assert cross_val_score(pipe, X, y, cv=3, error_score="raise").shape == (3,)
    search = GridSearchCV(pipe, {"model__max_depth": [2, 3]}, cv=3, error_score="raise")
    codes = search.fit(X, y).best_estimator_.named_steps["codes"]
    np.testing.assert_array_equal(codes.unknown_value, unknown_value)
    assert "unknown_value" not in clone(RankCoder(handle_unknown="use_encoded_value")).__dict__


def test_set_params_to_error_drops_the_unknown_value_as_the_constructor_does():
    tolerant = RankCoder(handle_unknown="use_encoded_value")
    tolerant.unknown_value = -1
    strict = clone(tolerant).set_params(handle_unknown="error")  # as grid search tunes it
    assert strict.unknown_value is None
    X = objects("a", "b").reshape(-1, 1)
    assert strict.fit(X).transform(X).tolist() == [[0.0], [1.0]]
    with pytest.raises(ValueError, match="unknown categor"):
        strict.transform(objects("c").reshape(-1, 1))


def test_encoded_missing_value_set_by_the_caller_survives_clone():
    X = np.array([["a"], [np.nan], ["b"]], dtype=object)
    encoder = RankCoder()
    encoder.encoded_missing_value = -2
    twin = clone(encoder)
    assert twin.encoded_missing_value == -2
    assert twin.fit_transform(X).ravel().tolist() == [0, -2, 1]


def test_module_surface():
    assert rank_coder.OrdinalEncoder is OrdinalEncoder and rank_coder.np is np
    assert not hasattr(rank_coder, "__all__")


# Hostile objects: Python code run by a hash, a comparison or a conversion
# frees or resizes what a walk reads; each case ends in a Python result or
# exception (RuntimeError for a column resized under the walk). Each runs in
# a forked child, so that a crash fails that case alone.

HOSTILE = {
    "a plain text added to the unknown values meets an __eq__ that shrinks the column": """
        class Same:
            def __hash__(self):
                return hash("x")
            def __eq__(self, other):
                values.resize(1, refcheck=False)
                return False
        values = np.array([Same()] + ["x"] * 200000, dtype=object)
        result = outcome(lambda: _original_encode_check_unknown(values, objects("a"), True))
        assert isinstance(result, RuntimeError), result
    """,
    "an __eq__ puts a key that shrinks the column into the caller's table": """
        class Shrinks:
            def __hash__(self):
                return hash("a")
            def __eq__(self, other):
                if type(other) is str:
                    values.resize(1, refcheck=False)
                return False
        class Rearranges:
            done = False
            def __hash__(self):
                return hash("a")
            def __eq__(self, other):
                if not Rearranges.done:
                    Rearranges.done = True
                    table.clear()
                    table[Shrinks()] = 5
                    table["a"] = 0
                return other == "a"
        table = {"a": 0, "b": 1}
        values = np.array([Rearranges()] + ["a"] * 200000, dtype=object)
        result = outcome(lambda: _fast_encode_python(values, objects("a", "b"), True, table))
        assert isinstance(result, RuntimeError), result
    """,
    "a hash shrinks the column before its codes are all written": """
        class Shrinks:
            def __hash__(self):
                values.resize(1, refcheck=False)
                return hash("a")
            def __eq__(self, other):
                return other == "a"
        for call in (lambda: _fast_encode_python(values, objects("a"), True, {"a": 0}),
                     lambda: _original_encode_check_unknown(values, objects("b"), True)):
            values = np.array([Shrinks()] + ["a"] * 1000, dtype=object)
            result = outcome(call)
            assert isinstance(result, RuntimeError), result
    """,
    "the NaN test's conversion to float shrinks the column": """
        import numbers
        class Real:
            def __float__(self):
                values.resize(1, refcheck=False)
                return float("nan")
        numbers.Real.register(Real)
        for call in (lambda: _original_encode_check_unknown(values, objects("a"), True),
                     lambda: _fast_encode(values, objects("a", np.nan), True)):
            values = np.array(["a", Real()] + [float("nan")] * 100000, dtype=object)
            result = outcome(call)
            assert isinstance(result, RuntimeError), result
    """,
    "an __eq__ rewrites the caller's column while transform checks it for unknowns": """
        class Rewrites:
            def __hash__(self):
                return hash("x")
            def __eq__(self, other):
                X[:, 0] = ["b" * (i % 7 + 20) for i in range(len(X))]
                return False
        encoder = RankCoder().fit(objects("a", "b").reshape(-1, 1))
        X = np.array([Rewrites()] + ["x"] * 5000 + ["a"] * 5000, dtype=object).reshape(-1, 1)
        result = outcome(lambda: encoder.transform(X))
        assert isinstance(result, ValueError) and "Found unknown categories" in str(result)
    """,
    "an __eq__ shortens the fitted categories and tables (indices checked)": """
        class Shortens:
            def __hash__(self):
                return hash("a")
            def __eq__(self, other):
                encoder.categories_.pop()
                encoder.ordinalEncodingTables_.clear()
                return other == "a"
        encoder = RankCoder().fit(np.array([["a", "b"], ["b", "a"]], dtype=object))
        X = np.array([[Shortens(), "a"], ["b", "b"]], dtype=object)
        assert isinstance(outcome(lambda: encoder.transform(X)), (IndexError, KeyError))
    """,
    "comparisons that answer at random and clear the column (Python's own sort)": """
        import random
        class Liar:
            def __init__(self, n):
                self.n = n
            def __hash__(self):
                return self.n % 3
            def __eq__(self, other):
                return random.random() < 0.5
            def __lt__(self, other):
                values[:] = None
                return random.random() < 0.5
            __le__ = __lt__
        for _ in range(20):
            values = np.array([Liar(i) for i in range(50)], dtype=object)
            result = outcome(lambda: _fast_encode(values, encode=True))
            assert isinstance(result, (tuple, TypeError, ValueError)), result
        encoder = RankCoder(categories=[[Liar(i) for i in range(30)]])
        X = np.array([[Liar(i)] for i in range(30)], dtype=object)
        assert isinstance(outcome(lambda: encoder.fit(X).transform(X)), (np.ndarray, Exception))
    """,
    "codes past 64 bits and codes that are not ints": """
        values = objects("a", "b", "a", "c")
        table = {"a": 2 ** 70, "b": -(2 ** 64), "c": 1.5}
        codes = _fast_encode(values, objects("a", "b", "c"), True, table=table)[1]
        assert codes.tolist() == [2 ** 70, -(2 ** 64), 2 ** 70, 1.5]
    """,
    "texts that are not UTF-8 in messages": """
        class Odd:
            def __hash__(self):
                return 1
            def __repr__(self):
                return "\\udc80"
        error = outcome(lambda: _fast_encode(objects(Odd()), objects("a"), True))
        assert type(error) is ValueError
        assert str(error) == "y contains previously unseen labels: \\udc80"
        encoder = RankCoder().fit(objects("a").reshape(-1, 1))
        error = outcome(lambda: encoder.transform(objects(Odd()).reshape(-1, 1)))
        assert type(error) is ValueError
        assert str(error) == "Found unknown categories [\\udc80] in column 0 during transform"
        X = np.array([["\\udc80"], ["b"]])
        codes = RankCoder().fit(X).transform(X)
        assert codes.tolist() == [[1.0], [0.0]]
    """,
}

HOSTILE_NAMES = {"np": np, "objects": objects, "RankCoder": RankCoder, "_fast_encode": _fast_encode,
                 "_fast_encode_python": _fast_encode_python,
                 "_original_encode_check_unknown": _original_encode_check_unknown}


@pytest.mark.parametrize("body", HOSTILE.values(), ids=list(HOSTILE))
def test_hostile_objects_end_in_python(body, in_child):
    in_child(body, **HOSTILE_NAMES)
