"""The type conversion transformers of exportable: CompressStrings,
FloatStr2Float, float32_transform and boolean2float."""
import hashlib
import inspect
import math

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.transformers import exportable
from zelkor_libs.transformers.exportable import (
    CompressStrings,
    FloatStr2Float,
    boolean2float,
    float32_transform,
)
from zelkor_libs.utils.array_kit import global_missing_values_reference_list


def md5(text):
    return int(hashlib.md5(text.encode("utf-8")).hexdigest(), 16)


@pytest.mark.parametrize(
    "cls, signature, doc",
    [
        (CompressStrings, "(compress_type='string', dtypes_list=None, misslist_list=None, "
         "missing_values_reference_list=None, activate_flag=True)",
         "\n    Removes spaces and special characters from string columns of a numpy array\n    "),
        (FloatStr2Float, "(dtypes_list, missing_values_reference_list=None, activate_flag=True)",
         None),
        (float32_transform, "(activate_flag=True)",
         "\n    Transforms a float64 numpy array to float32\n    "),
        (boolean2float, "(activate_flag=True)", "\n    This is a template for classes\n    "),
    ],
)
def test_signatures_and_docstrings(cls, signature, doc):
    assert str(inspect.signature(cls)) == signature
    assert cls.__doc__ == doc
    assert cls.__bases__ == (exportable.BaseEstimator, exportable.TransformerMixin)


@pytest.mark.parametrize("cls", [CompressStrings, lambda: FloatStr2Float(["float_str"])])
def test_marker_list_defaults_to_the_shared_tuple(cls):
    est = cls()
    assert est.missing_values_reference_list is global_missing_values_reference_list
    assert est.get_params()["missing_values_reference_list"] is global_missing_values_reference_list


# CompressStrings


@pytest.fixture
def texts():
    return np.array([["New York", 1], [" a b ", 2], ["?", 3], [np.nan, 4], ["abc", 5], [1.5, 6]],
                    dtype=object)


def cells(a):
    return [["nan" if v != v else v for v in row] for row in a.tolist()]


def test_compress_strings_removes_whitespace(texts):
    before = cells(texts)
    est = CompressStrings(dtypes_list=["char_str", "int_num"], misslist_list=[["?"], []])
    Y = est.fit(texts).transform(texts)
    assert [row[0] for row in cells(Y)] == ["NewYork", "ab", "?", "nan", "abc", "1.5"]
    assert Y[:, 1].tolist() == [1, 2, 3, 4, 5, 6]
    assert cells(texts) == before  # the caller's X keeps its texts


@pytest.mark.parametrize("dtype", [object, str, bytes])
def test_compress_strings_writes_a_new_array_only(dtype):
    X = np.array([[" a b ", "c"], ["d e", "f g"]], dtype=dtype)
    before = X.copy()
    Y = CompressStrings(dtypes_list=["char_str", "char_str"], misslist_list=[[], []]).transform(X)
    expected = np.array([["ab", "c"], ["de", "fg"]], dtype=dtype)
    assert Y.dtype == X.dtype and Y.tolist() == expected.tolist()
    np.testing.assert_array_equal(X, before)


def test_compress_strings_hash_leaves_x_alone(texts):
    before = texts.copy()
    Y = CompressStrings("hash", ["char_str", "char_str"], [["?"], ["3"]]).fit_transform(texts)
    assert [v if v == v else "nan" for v in Y[:, 0]] == [
        md5("New York"), md5(" a b "), "nan", "nan", md5("abc"), md5("1.5")]
    assert [v if v == v else "nan" for v in Y[:, 1]] == [
        md5("1"), md5("2"), "nan", md5("4"), md5("5"), md5("6")]
    np.testing.assert_array_equal(texts[:, 1], before[:, 1])
    assert texts[0, 0] == "New York"


def test_compress_strings_only_string_columns_change():
    X = np.array([[1.5, 2.0]])
    Y = CompressStrings(dtypes_list=["char_str", "char_str"], misslist_list=[[], []]).transform(X)
    assert Y is not X and Y.tolist() == X.tolist()


def test_compress_strings_needs_an_entry_per_column(texts):
    with pytest.raises(IndexError):
        CompressStrings().fit(texts).transform(texts)
    with pytest.raises(IndexError):
        CompressStrings(dtypes_list=["int_num", "int_num"], misslist_list=[[]]).transform(texts)
    before = cells(texts)
    with pytest.raises(IndexError):  # after compressing column 0
        CompressStrings(dtypes_list=["char_str"], misslist_list=[[]]).transform(texts)
    assert cells(texts) == before


def test_compress_strings_switched_off(texts):
    est = CompressStrings(activate_flag=False).fit(texts)
    assert est.transform(texts) is texts


# FloatStr2Float


def test_float_strings_become_floats(capsys):
    X = np.array([["1.5", "a"], ["?", "b"], ["", "c"], ["-", "d"], ["abc", "e"], ["2e2", "f"]],
                 dtype=object)
    Y = FloatStr2Float(["float_str", "char_str"]).fit(X).transform(X)
    assert Y.dtype == object and Y[:, 1].tolist() == list("abcdef")
    column = Y[:, 0].tolist()
    assert all(type(v) is float for v in column)
    assert [v for v in column if v == v] == [1.5, 200.0]
    assert [i for i, v in enumerate(column) if v != v] == [1, 2, 3, 4]
    assert capsys.readouterr().out.splitlines()[-1] == "Setting value abc to NaN"
    assert X[0, 0] == "1.5"


def test_explicit_marker_list_replaces_the_default(capsys):
    X = np.array([["?"], ["2.5"]], dtype=object)
    Y = FloatStr2Float(["float_str"], []).transform(X)
    assert math.isnan(Y[0, 0]) and Y[1, 0] == 2.5
    assert "Setting value ? to NaN" in capsys.readouterr().out


def test_float_numbers_pass_as_objects():
    X = np.array([[1.5, 2.0], [np.nan, 4.0]])
    Y = FloatStr2Float(["float_num", "float_num"]).transform(X)
    assert Y.dtype == object
    np.testing.assert_array_equal(Y.astype(float), X)


@pytest.mark.parametrize("dtypes_list", [[], ["float_str"], ["float_str"] * 3])
def test_float_str2float_needs_one_code_per_column(dtypes_list):
    X = np.array([["1.5", "2.5"]], dtype=object)
    with pytest.raises(ValueError, match=f"dtypes_list has {len(dtypes_list)} entries but X "
                                         "has 2 columns"):
        FloatStr2Float(dtypes_list).transform(X)


@pytest.mark.parametrize("X", [
    np.array([["1.5", "a"], ["?", 2], ["1.5", None], [" 3 ", 2.5]], dtype=object),
    np.arange(6.0).reshape(3, 2), np.arange(6).reshape(3, 2), np.array([[True, False]]),
    np.array([["1.5", "x"], ["?", "y"]]), np.array([["1.5", "x"], ["2", "y"]], dtype=object).T])
def test_float_str2float_columns_as_numpy_assigns_them(X, monkeypatch):
    from zelkor_libs.utils import array_kit as ak
    Y = FloatStr2Float(["float_str", "char_str"], ["?"]).transform(X)
    expected = np.empty(X.shape, dtype=object)
    expected[:, 0] = ak.numpy_floatstr2float(X[:, 0], ["?"])
    expected[:, 1] = X[:, 1].copy()
    assert [type(v) for v in Y.ravel()] == [type(v) for v in expected.ravel()]
    assert str(Y.tolist()) == str(expected.tolist())
    if X.dtype == object:
        assert all(a is b for a, b in zip(Y[:, 1], X[:, 1]))
    # A rebound conversion is called, and its result assigned as numpy does.
    monkeypatch.setattr(exportable, "numpy_floatstr2float", lambda column, markers: [7])
    assert FloatStr2Float(["float_str", "char_str"]).transform(X)[:, 0].tolist() == [7] * len(X)


@pytest.mark.parametrize("step", [
    lambda X: CompressStrings("string", ["char_str", "char_str"], [[], []]).transform(X),
    lambda X: FloatStr2Float(["float_str", "char_str"]).transform(X),
    lambda X: exportable.NumImputer("mean", np.nan).fit(X),
])
def test_a_width_of_another_type_is_the_type_error_range_gives(step, float_shape):
    X = float_shape(np.array([["1.5", "x"], ["2", "y"]], dtype=object))
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        step(X)


@pytest.mark.parametrize("markers", [None, [], ["?"]], ids=["default markers", "none", "other"])
def test_float_str2float_reads_pandas_na_as_a_missing_cell(markers, capsys):
    frame = pd.DataFrame({"price": ["1.5", None, "2e2", None],
                          "code": ["a", "b", None, "d"]}).convert_dtypes()
    X = frame.to_numpy()
    assert X[1, 0] is pd.NA
    Y = FloatStr2Float(["float_str", "char_str"], markers).fit(X).transform(X)
    np.testing.assert_array_equal(Y[:, 0].astype(float), [1.5, np.nan, 200.0, np.nan])
    assert Y[2, 1] is pd.NA
    assert "Setting value" not in capsys.readouterr().out


def test_float_str2float_switched_off():
    X = np.array([["1.5"]], dtype=object)
    assert FloatStr2Float([], activate_flag=False).fit(X).transform(X) is X


def test_float_str2float_none_value_raises():
    with pytest.raises(TypeError):
        FloatStr2Float(["float_str"], []).transform(np.array([[None]], dtype=object))


# float32_transform and boolean2float


@pytest.mark.filterwarnings("ignore:overflow encountered in cast")
@pytest.mark.parametrize(
    "cls, X, dtype",
    [
        (float32_transform, np.array([[1.1, 2.0]]), np.float32),
        (float32_transform, np.array([[1e300, -1e300]]), np.float32),
        (boolean2float, np.array([[True, False]]), np.float64),
    ],
)
def test_conversion_applies(cls, X, dtype):
    before = X.copy()
    Y = cls().fit(X).transform(X)
    assert Y.dtype == dtype and Y.shape == X.shape
    np.testing.assert_array_equal(Y, X.astype(dtype))
    np.testing.assert_array_equal(X, before)
    np.testing.assert_array_equal(cls().fit_transform(X), Y)


@pytest.mark.parametrize(
    "cls, X",
    [
        (float32_transform, np.array([[1.0, 2.0]], dtype=np.float32)),
        (float32_transform, np.array([[0, 1]])),
        (float32_transform, np.array([[True, False]])),
        (float32_transform, np.array([[1.5, "a"]], dtype=object)),
        (boolean2float, np.array([[0, 1]])),
        (boolean2float, np.array([[True, False]], dtype=object)),
        (boolean2float, np.array([[np.nan, 1.0]])),
    ],
)
def test_conversion_passes_other_arrays_through(cls, X):
    assert cls().fit(X).transform(X) is X


@pytest.mark.parametrize("cls, X", [(float32_transform, np.array([[1.5]])),
                                    (boolean2float, np.array([[True]]))])
def test_conversion_switch_is_read_at_each_transform(cls, X):
    est = cls(activate_flag=False).fit(X)
    assert est.transform(X) is X
    assert est.set_params(activate_flag=True).transform(X) is not X
