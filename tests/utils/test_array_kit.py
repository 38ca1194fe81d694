"""array_kit: module frame, error raiser, selection and reshaping, value tests,
float, boolean and float32 conversion."""
import inspect
import logging
import sys

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import array_kit as ak
from zelkor_libs.utils import column_predicates


def test_module_constants_and_imports():
    markers = ak.global_missing_values_reference_list
    assert type(markers) is tuple and markers[:3] == ("?", "", "-")
    assert len(markers) == 4 and markers[3] is np.nan
    assert float("nan") not in markers and "?" in markers
    assert ak.logger is logging.getLogger()
    assert ak.cpred is column_predicates
    assert ak.np is np and ak.pd is pd


DEFINITION_ORDER = [
    "numpy_select_columns", "numpy_flatten_column", "numpy_replace_values",
    "numpy_permute_array", "numpy_floatstr2float", "setValueOrDefault", "numpy_boolean2float",
    "compress_string", "compress_str_column", "convert_float32", "numpy_whatis",
    "numpy_get_categories", "numpy_remove_second_dim", "isint",
    "numpy_is_column_monotonic_increasing", "numpy_is_column_monotonic_decreasing",
    "numpy_isintstr", "numpy_compute_missing_indicator", "numpy_isin", "indicator_mask",
    "get_unique_values", "isfloat", "numpy_column_float2str", "ORX_raise_exception",
    "numpy_putmask", "numpy_is_column_datetime", "get_constant_column_indices_missingvalues",
    "transform_row",
]


def test_functions_are_defined_in_order():
    names = [n for n in vars(ak) if n in DEFINITION_ORDER]
    assert names == DEFINITION_ORDER


@pytest.mark.parametrize(
    "func, text",
    [
        (ak.numpy_whatis, "(X: numpy.ndarray, missing_values_reference_list=None, "
                          "stop_at_one_missing_value_flag=False, debug=False, "
                          "use_dtype_str1_flag=True, return_stats_flag=False)"),
        (ak.get_unique_values, "(y: numpy.ndarray, exclusion_list=None, return_index=False, "
                               "return_inverse=False, return_counts=False, "
                               "fast_str_conversion_flag=True)"),
        (ak.indicator_mask, "(reference_set: 'set', l)"),
        (ak.ORX_raise_exception, "(error_message=None, exception_type='Exception', "
                                 "exception_obj=None, exception_trace_flag=False, "
                                 "logger_error_flag=True)"),
        (ak.numpy_replace_values, "(X, filling_value, reference_values_list, invert_flag=False)"),
        (ak.compress_str_column, "(X, misslist, compress_type='string')"),
    ],
)
def test_signatures(func, text):
    assert str(inspect.signature(func)) == text


def test_docstrings():
    assert ak.setValueOrDefault.__doc__ is None and ak.ORX_raise_exception.__doc__ is None
    assert ak.numpy_select_columns.__doc__ == (
        "Selects columns from numpy array (doesnt work with Pandas objects).")
    assert ak.numpy_replace_values.__doc__.startswith("\n        :param X: Input matrix: ndarray\n")
    assert "then\n               it is applicable to each column\n" in ak.numpy_replace_values.__doc__
    assert ak.numpy_replace_values.__doc__.endswith("Default False\n    ")


@pytest.mark.parametrize("variable, default, expected", [(None, 5, 5), (0, 5, 0), (False, True, False)])
def test_set_value_or_default(variable, default, expected):
    assert ak.setValueOrDefault(variable, default) is expected


def test_set_value_or_default_returns_the_object_itself():
    empty = []
    assert ak.setValueOrDefault(variable=empty, def_value=[1]) is empty


@pytest.mark.parametrize(
    "kind, raised",
    [("ValueError", ValueError), ("TypeError", TypeError), ("FileNotFoundError", FileNotFoundError),
     ("valueerror", Exception), ("KeyError", Exception), (ValueError, Exception), (None, Exception)],
)
def test_orx_raises_by_type_name(kind, raised, caplog):
    with caplog.at_level(logging.ERROR):
        with pytest.raises(raised) as info:
            ak.ORX_raise_exception("bad %s value", kind)
    assert type(info.value) is raised and info.value.args == ("bad %s value",)
    assert info.value.__cause__ is None
    assert [r.getMessage() for r in caplog.records] == ["bad %s value"]


def test_orx_default_message_and_silent_logging(caplog):
    with caplog.at_level(logging.ERROR):
        with pytest.raises(Exception) as info:
            ak.ORX_raise_exception()
        assert info.value.args == ("Exception raised!\n",)
        with pytest.raises(Exception):
            ak.ORX_raise_exception("quiet", logger_error_flag=False)
    assert [r.getMessage() for r in caplog.records] == ["Exception raised!\n"]


def test_orx_appends_the_traceback_of_a_caught_exception(caplog):
    try:
        {}["missing"]
    except KeyError as e:
        caught = e
    with caplog.at_level(logging.ERROR):
        with pytest.raises(Exception) as info:
            ak.ORX_raise_exception("head:", exception_obj=caught, exception_trace_flag=True)
    text = info.value.args[0]
    assert text.startswith("head:Traceback (most recent call last):\n")
    assert text.endswith("KeyError: 'missing'\n\nExiting ...")
    assert caplog.records[0].getMessage() == text
    with pytest.raises(Exception) as info:
        ak.ORX_raise_exception("plain", exception_obj=caught)
    assert info.value.args == ("plain",)
    with pytest.raises(TypeError):
        ak.ORX_raise_exception(7, exception_obj=caught, exception_trace_flag=True)


@pytest.fixture
def matrix():
    return np.arange(15).reshape(5, 3)


@pytest.mark.parametrize("indices", [None, [], (0, 1), np.array([0, 1])])
def test_select_columns_without_a_list_selects_nothing(matrix, indices, caplog):
    with caplog.at_level(logging.WARNING):
        result, flag = ak.numpy_select_columns(matrix, indices)
    assert result is matrix and flag is False and not caplog.records


@pytest.mark.parametrize("indices, columns", [([2, 0], [2, 0]), ([1, 1], [1, 1])])
def test_select_columns(matrix, indices, columns):
    result, flag = ak.numpy_select_columns(matrix, columns_indices_list=indices)
    assert flag is True and np.array_equal(result, matrix[:, columns])


def test_select_object_columns_as_numpy_indexes_them():
    """Object tables in every layout against numpy's own X[:, indices]:
    the same objects, shape, strides and flags, and one reference taken per
    copied cell."""
    rng = np.random.default_rng(3)
    for _ in range(200):
        rows, width = int(rng.integers(1, 9)), int(rng.integers(1, 6))
        X = np.empty((rows, width), dtype=object)
        X[:] = [[object() if rng.random() < 0.3 else int(rng.integers(-5, 5)) + 0.5
                 for _ in range(width)] for _ in range(rows)]
        X = [X, np.asfortranarray(X), X[::-1], X[:, ::-1]][int(rng.integers(0, 4))]
        indices = [int(i) for i in rng.integers(0, width, int(rng.integers(1, 7)))]
        before = [sys.getrefcount(o) for o in X.ravel()]
        expected = X[:, indices]
        result, flag = ak.numpy_select_columns(X, indices)
        assert flag is True and result.shape == expected.shape and result.dtype == object
        assert result.strides == expected.strides and result.flags == expected.flags
        assert result.base.shape == expected.base.shape and result.base.base is None
        assert all(a is b for a, b in zip(result.ravel(), expected.ravel()))
        del expected, result
        assert [sys.getrefcount(o) for o in X.ravel()] == before


def test_select_object_columns_reads_unset_cells_as_none(unset_cells, in_child):
    """An object array's unset (null) cells are copied as None, as numpy's
    indexing gives them, not dereferenced."""
    in_child("""
        X = unset(np.empty((3, 2), dtype=object))
        result, flag = ak.numpy_select_columns(X, [1, 0])
        assert flag is True and result.tolist() == [[None, None]] * 3
    """, np=np, ak=ak, unset=unset_cells[0])


def tables_with_unset_cells():
    """(values, where) pairs: object arrays of these values, to be read with
    None in the cells `where` and with those cells unset. A long column
    takes the walks that remember objects by identity."""
    texts = np.array(["a", "?", "b", "a", 1.5, "b"] * 4000, dtype=object)
    return [(np.array(["a", "?", "x", "b", "x", "a"], dtype=object), np.s_[2::2]),
            (np.array(["a"] * 5, dtype=object), np.s_[:]),
            (texts, np.s_[::3]),
            (np.array([["a", "?", 1.5], ["a", "b", 2.5], ["a", "x", 1.5]], dtype=object),
             np.s_[1:, 1])]


@pytest.mark.parametrize("call", [
    lambda X: ak.numpy_whatis(X, ["?"], return_stats_flag=True),
    lambda X: ak.numpy_whatis(X, ["?"], stop_at_one_missing_value_flag=True),
    lambda X: ak.get_constant_column_indices_missingvalues(X, ["?"]),
    lambda X: ak.get_constant_column_indices_missingvalues(X, [None], True),
    lambda X: ak.get_unique_values(X.ravel(), return_counts=True),
    lambda X: ak.get_unique_values(X.ravel(), ["?"], return_counts=True),
    lambda X: ak.get_unique_values(X.ravel(), ["?"], return_index=True, return_inverse=True),
    lambda X: ak.numpy_get_categories(X.reshape(len(X), -1), [0], ["?"]),
    lambda X: ak.numpy_isin(X, ["?", None]),
    lambda X: ak.numpy_compute_missing_indicator(X, ["?"]),
    lambda X: ak.numpy_replace_values(X, "z", [None, "?"]),
    lambda X: ak.numpy_replace_values(X, "z", ["?"], True),
    lambda X: ak.numpy_floatstr2float(X, ["?"]),
    lambda X: ak.compress_str_column(X, ["?"]),
], ids=["whatis", "whatis stop", "constant columns", "constant columns reversed", "unique",
        "unique excluding", "unique index", "categories", "isin", "missing indicator",
        "replace", "replace inverted", "floatstr2float", "compress"])
def test_unset_cells_read_as_none(call, unset_cells, in_child):
    """An object array's unset (null) cells give what None in them gives:
    the walks read them as numpy does, and what numpy sorts holds None."""
    in_child("""
        for values, where in tables():
            with_none = values.copy()
            with_none[where] = None
            expected = portable(outcome(lambda: call(with_none)))
            assert portable(outcome(lambda: call(unset(values.copy(), where)))) == expected
    """, call=call, tables=tables_with_unset_cells, unset=unset_cells[0],
             portable=unset_cells[1])


@pytest.mark.parametrize(
    "indices, first",
    [([0, 3], "1th index is 3: this is out of dataset column range [0,3-1]"),
     ([5, 7], "0th index is 5: this is out of dataset column range [0,3-1]"),
     ([-1], "0th index is -1: this is out of dataset column range [0,3-1]")],
)
def test_select_columns_out_of_range(matrix, indices, first, caplog):
    with caplog.at_level(logging.WARNING):
        result, flag = ak.numpy_select_columns(matrix, indices)
    assert result is matrix and flag is False
    assert [r.getMessage() for r in caplog.records] == [
        "numpy_select_columns(): train_sample_columns_index_list " + first,
        "No column selection will occur."]


@pytest.mark.parametrize("X", [np.arange(3), ["only"]])
def test_select_columns_single_column(X, caplog):
    with caplog.at_level(logging.WARNING):
        result, flag = ak.numpy_select_columns(X, [0])
    assert result is X and flag is False
    assert [r.getMessage() for r in caplog.records] == [
        "numpy_select_columns(): Input array has only one column. No column selection will occur."]


def test_select_columns_of_lists(caplog):
    result, flag = ak.numpy_select_columns(["a", "b", "c"], [2, 0])
    assert flag is True and result == ["c", "a"] and isinstance(result[0], np.str_)
    with caplog.at_level(logging.WARNING):
        assert ak.numpy_select_columns([], [0])[1] is False
    assert len(caplog.records) == 2


def test_flatten_and_remove_second_dim():
    column = np.array([[1], [2], [3]])
    assert ak.numpy_flatten_column(column).tolist() == [1, 2, 3]
    rows = np.empty(2, dtype=object)
    rows[0], rows[1] = np.array([[1, 2]]), np.array([[3, 4]])
    assert ak.numpy_flatten_column(rows).tolist() == [1, 2, 3, 4]
    flat, wide = np.arange(3), np.arange(6).reshape(3, 2)
    assert ak.numpy_flatten_column(flat) is flat and ak.numpy_flatten_column(wide) is wide
    assert ak.numpy_remove_second_dim(np.zeros((2, 1, 3))).shape == (6,)
    assert ak.numpy_remove_second_dim(wide) is wide
    with pytest.raises(IndexError):
        ak.numpy_flatten_column(np.array([]))


def test_permute_array():
    X = np.array([["x0", "x1", "x2"]] * 2)
    assert ak.numpy_permute_array(X, [2, 0, 1], 0)[0].tolist() == ["x1", "x2", "x0"]
    assert ak.numpy_permute_array(X, [1, 0]).shape == (2, 2)
    rows = np.array([[0], [1], [2]])
    assert ak.numpy_permute_array(rows, [2, 0, 1], 1).ravel().tolist() == [1, 2, 0]
    for args in [(None,), ([],), ([1, 0, 2], 2)]:
        copy = ak.numpy_permute_array(X, *args)
        assert copy is not X and np.array_equal(copy, X)
    with pytest.raises(IndexError):
        ak.numpy_permute_array(np.arange(3), [1, 0], 0)


class KeepColumns:
    def __init__(self, columns):
        self.columns = columns

    def transform(self, X):
        return X[:, self.columns]


def test_transform_row():
    empty = []
    assert ak.transform_row(KeepColumns([0]), empty) is empty
    hollow = [[], []]
    assert ak.transform_row(KeepColumns([0]), hollow) is hollow
    assert ak.transform_row(KeepColumns([2, 0]), ["a", "b", "c"]).tolist() == ["c", "a"]


@pytest.mark.parametrize(
    "value, is_int, is_float",
    [(7, True, True), ("12", True, True), (" 12 ", True, True), (True, True, True),
     (3.5, True, True), ("3.5", False, True), ("abc", False, False), ("", False, False),
     (float("nan"), False, True), ("1e3", False, True), ("nan", False, True), ("inf", False, True),
     ("1,5", False, False), ("1_000", True, True), ("\u0661\u0662", True, True),
     ("\u0665.5\u00a0", False, True), ("\uff49\uff4e\uff46", False, False), ("1\ud800", False, False),
     ("\u00e9", False, False)],
)
def test_isint_isfloat(value, is_int, is_float):
    assert ak.isint(value) is is_int and ak.isfloat(value) is is_float


def test_isint_follows_the_int_digit_limit():
    limit = sys.get_int_max_str_digits()
    try:
        sys.set_int_max_str_digits(700)
        assert ak.isint("9" * 700) is True and ak.isint("-" + "9" * 701) is False
        column = np.array(["9" * 701], dtype=object)
        assert ak.numpy_whatis(column) == ([], "char_str")
        assert ak.isfloat("9" * 701) is True
    finally:
        sys.set_int_max_str_digits(limit)


@pytest.mark.parametrize(
    "func, value, error",
    [(ak.isint, None, TypeError), (ak.isint, float("inf"), OverflowError),
     (ak.isfloat, None, TypeError), (ak.isfloat, 10 ** 400, OverflowError)],
)
def test_isint_isfloat_pass_other_errors(func, value, error):
    with pytest.raises(error):
        func(value)


@pytest.mark.parametrize(
    "values, markers, expected",
    [(["a", "b"], None, True), (["a", "b", "12"], None, False), (["3.5"], None, True),
     (["?", "1", "x"], ["?", "1"], True), (["?", "1", "x"], None, False), ([], None, True),
     (["?", "?"], ["?"], True)],
)
def test_numpy_isintstr(values, markers, expected):
    assert ak.numpy_isintstr(np.array(values, dtype=object), markers) is expected


def test_numpy_isintstr_types_and_errors():
    assert ak.numpy_isintstr(np.array([3.5])) is False
    with pytest.raises(TypeError):
        ak.numpy_isintstr(np.array(["a", None], dtype=object))
    assert ak.numpy_isintstr(np.array([np.nan, "a"], dtype=object), [np.nan]) is True
    with pytest.raises(AttributeError):
        ak.numpy_isintstr(["a"])


@pytest.mark.parametrize(
    "column, increasing, decreasing, parsed",
    [(np.array(["2020-01-01", "2020-02-01", "2020-03-01"], dtype=object), True, False, True),
     (np.array(["2020-01-01"] * 3, dtype=object), True, True, True),
     (np.array([], dtype=object), True, True, True),
     (np.array(["2020-01-01", "no date"], dtype=object), False, False, False),
     (np.array([["2020-01-01"]], dtype=object), False, False, False),
     (np.array([1, 2, 3]), True, False, True)],
)
def test_date_column_tests(column, increasing, decreasing, parsed):
    assert ak.numpy_is_column_monotonic_increasing(column) == increasing
    assert ak.numpy_is_column_monotonic_decreasing(column) == decreasing
    assert ak.numpy_is_column_datetime(column) is parsed


def test_floatstr2float(capsys):
    X = np.array(["1.5", "2", "?", "abc", np.nan], dtype=object)
    kept = X.copy()
    result = ak.numpy_floatstr2float(X, ["?", "-", np.nan])
    assert result.dtype == np.float64 and np.array_equal(result, [1.5, 2.0, np.nan, np.nan, np.nan],
                                                         equal_nan=True)
    assert capsys.readouterr().out == (
        "could not convert string to float: 'abc'\nSetting value abc to NaN\n")
    assert all(a is b for a, b in zip(X, kept))
    ak.numpy_floatstr2float(X)
    assert capsys.readouterr().out.count("Setting value") == 2


def test_floatstr2float_narrow_text_column_takes_nan(capsys):
    # A marker in a one-character text column becomes NaN, not a cut text.
    result = ak.numpy_floatstr2float(np.array(["1", "2", "?"]), ["?"])
    assert np.array_equal(result, [1.0, 2.0, np.nan], equal_nan=True)
    ak.numpy_floatstr2float(np.array(["1", "x"]))
    assert capsys.readouterr().out == (
        "could not convert string to float: np.str_('x')\nSetting value x to NaN\n")


def test_floatstr2float_parses_like_python():
    X = np.array([" 7 ", "1e3", "nan", "-inf", "1_000", 2, True, 2.5], dtype=object)
    result = ak.numpy_floatstr2float(X)
    assert np.array_equal(result, [7, 1000, np.nan, -np.inf, 1000, 2, 1, 2.5], equal_nan=True)
    floats = np.array([1.0, np.nan])
    assert ak.numpy_floatstr2float(floats) is not floats
    with pytest.raises(TypeError):
        ak.numpy_floatstr2float(np.array(["1", None], dtype=object))
    with pytest.raises(AttributeError):
        ak.numpy_floatstr2float(["1"])


class ArraySubclass(np.ndarray):
    """An array of another class, which the conversion walks element by element."""


@pytest.mark.parametrize("markers", [None, ["?", np.nan]])
@pytest.mark.parametrize("as_given", [lambda X: X, lambda X: X.view(ArraySubclass)],
                         ids=["array", "array subclass"])
def test_floatstr2float_reads_pandas_na_as_nan(as_given, markers):
    X = np.array(["1.5", pd.NA, "?", 2, pd.NA], dtype=object)
    result = ak.numpy_floatstr2float(as_given(X), markers)
    np.testing.assert_array_equal(result, [1.5, np.nan, np.nan, 2.0, np.nan])


def test_boolean2float():
    X = np.array([[True, False], [False, True]])
    assert np.array_equal(ak.numpy_boolean2float(X), X.astype(float))
    masked = ak.numpy_boolean2float(np.array([True, False]), [False])
    assert np.array_equal(masked, [1.0, np.nan], equal_nan=True)
    for other in [np.arange(2), np.ones(2), np.array([True, False], dtype=object)]:
        assert ak.numpy_boolean2float(other) is other


def test_convert_float32():
    X = np.ones(3)
    assert ak.convert_float32(X).dtype == np.float32
    for same in [np.ones(2, dtype=np.float32), np.ones(2, dtype=np.float16), np.arange(2)]:
        assert ak.convert_float32(same) is same
    assert ak.convert_float32(np.arange(2), force_flag=True).dtype == np.float32
    with pytest.raises(ValueError):
        ak.convert_float32(np.array(["x"]), True)


# Seeded random columns: numpy_floatstr2float against a plain-Python
# reference of its documented loop, printed lines included.

class Text(str):
    """A str subclass whose float() is its own."""

    def __float__(self):
        return 42.0


class Marker:
    """Equal to the text "zz" (so found among markers holding it), and
    float() reads it as 7."""

    def __eq__(self, other):
        return isinstance(other, Marker) or other == "zz"

    def __hash__(self):
        return hash("zz")

    def __float__(self):
        return 7.0


def floatstr_reference(X, markers):
    values, lines = [], []
    for v in X:
        if v in markers:
            values.append(np.nan)
            continue
        try:
            values.append(float(v))
        except ValueError as e:
            values.append(np.nan)
            lines += [str(e), f"Setting value {v} to NaN"]
    return np.array(values, dtype=float), lines


def random_number_texts(rng, size, distinct, extras):
    pool = ["1.5", " 2 ", "1e3", "nan", "-inf", "1_000", "abc", "?", "", "-", "zz", "٣", "0.1"]
    pool += [f"{i / 8}" for i in range(distinct)] + [f"x{i}" for i in range(distinct // 10)]
    values = [pool[k] for k in rng.integers(0, len(pool), size)]
    # Equal texts as separate objects too.
    values = ["".join(v) if flip else v for v, flip in zip(values, rng.random(size) < 0.5)]
    for k in np.flatnonzero(rng.random(size) < 0.2) if extras else []:
        values[k] = extras[rng.integers(0, len(extras))]
    out = np.empty(size, dtype=object)
    out[:] = values
    return out


NUMBER_EXTRAS = (np.nan, 3, -0.0, 2.5, True, 2 ** 70, float("nan"))
OPAQUE_EXTRAS = NUMBER_EXTRAS + (Text("1.5"), np.str_("2.5"), np.str_("bad"), Marker(), np.float64(4.5))


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("distinct", [4, 500])
@pytest.mark.parametrize("extras", [(), NUMBER_EXTRAS, OPAQUE_EXTRAS], ids=["texts", "numbers", "others"])
def test_floatstr2float_matches_reference(seed, distinct, extras, capsys):
    rng = np.random.default_rng(seed)
    X = random_number_texts(rng, 300, distinct, extras)
    kept = X.copy()
    markers = [["?", "", "-", np.nan], ("?", "zz", 2.5), {"-", 3}, [Marker(), "?"], []][seed % 5]
    expected, lines = floatstr_reference(X, markers)
    result = ak.numpy_floatstr2float(X, markers)
    assert result.dtype == np.float64
    assert np.array_equal(result, expected, equal_nan=True)
    assert np.array_equal(np.signbit(result), np.signbit(expected))
    assert capsys.readouterr().out.splitlines() == lines
    assert all(a is b for a, b in zip(X, kept))
    U = X[[isinstance(v, str) for v in X]].astype(str)
    expected, lines = floatstr_reference(U, markers)
    assert np.array_equal(ak.numpy_floatstr2float(U, markers), expected, equal_nan=True)
    assert capsys.readouterr().out.splitlines() == lines


def test_floatstr2float_reads_decimals_as_float_does():
    rng = np.random.default_rng(7)
    texts = ["1.", ".5", "-.5", "+0", "-0.0", "00012.5000", "1" * 400, "9" * 400 + ".5",
             "0." + "0" * 330 + "1", "0." + "0" * 310 + "49406564584124654"]
    for _ in range(500):
        digits = "".join(map(str, rng.integers(0, 10, rng.integers(1, 25))))
        point = rng.integers(0, len(digits) + 1)
        texts.append(rng.choice(["", "-", "+"]) + digits[:point] + "." + digits[point:])
    result = ak.numpy_floatstr2float(np.array(texts, dtype=object))
    expected = np.array([float(t) for t in texts])
    assert np.array_equal(result, expected) and np.array_equal(np.signbit(result), np.signbit(expected))


def test_floatstr2float_of_mostly_distinct_texts(capsys):
    # Enough distinct values for the memo to give up part-way.
    X = np.array([f"{i}.5" if i % 7 else f"x{i % 3}" for i in range(40_000)], dtype=object)
    expected, lines = floatstr_reference(X, ["?"])
    assert np.array_equal(ak.numpy_floatstr2float(X, ["?"]), expected, equal_nan=True)
    assert capsys.readouterr().out.splitlines() == lines
