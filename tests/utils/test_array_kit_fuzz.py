"""array_kit on random mixed object columns: no crash, and the answers numpy
and Python give for the same columns."""
import contextlib
import io
import itertools
import random

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import array_kit as ak

VALUES = ["?", "", "-", "a", "b b", " x\t", "1", "12", "2.5", "1e5", "nan", "*", "~", "-3",
          0, 1, 7, -3, 2 ** 70, 1.0, 2.5, -0.0, 0.0, 1e20, float("inf"), float("nan"), np.nan,
          None, True, False, np.float64(2.5), np.int64(3), np.float32(1.5), pd.NaT]
MARKER_POOL = ["?", "", "-", np.nan, None, 1, 2.5, "a", "1", True]


def random_column(rng):
    pool = rng.sample(VALUES, rng.randint(1, 8))
    n = rng.choice([1, 2, 3, 17, 40, 300])
    out = np.empty(n, dtype=object)
    out[:] = [rng.choice(pool) for _ in range(n)]
    return out


def random_markers(rng):
    markers = rng.sample(MARKER_POOL, rng.randint(0, 4))
    return rng.choice([markers, tuple(markers), ak.global_missing_values_reference_list])


def numpy_unique(y, counts):
    """np.unique with the text fallback of get_unique_values."""
    try:
        return np.unique(y, return_counts=counts)
    except TypeError as e:
        if "'str'" not in str(e):
            return e
        return np.unique(y.astype(str), return_counts=counts)


def same(a, b):
    if isinstance(a, tuple):
        return all(same(x, y) for x, y in zip(a, b))
    return a.dtype == b.dtype and str(a.tolist()) == str(b.tolist())


@pytest.mark.parametrize("seed", range(40))
def test_random_columns(seed, monkeypatch):
    rng = random.Random(seed)
    unique_values = ak.get_unique_values
    with contextlib.redirect_stdout(io.StringIO()):
        for _ in range(10):
            X = random_column(rng)
            markers = random_markers(rng)

            expected = numpy_unique(X, True)
            if isinstance(expected, Exception):
                with pytest.raises(Exception, match="^Exception raised!"):
                    ak.get_unique_values(X, return_counts=True)
            else:
                assert same(ak.get_unique_values(X, return_counts=True), expected)

            mask = ak.numpy_isin(X, tuple(markers))
            assert mask.tolist() == [x in set(markers) for x in X]

            combined, masks, found = ak.numpy_compute_missing_indicator(X, markers)
            one_by_one = [ak.numpy_isin(X, [m]) for m in markers]
            assert found == [m for m, k in zip(markers, one_by_one) if k.any()]
            assert combined.tolist() == np.logical_or.reduce([np.zeros(len(X), bool)] + one_by_one).tolist()

            Y = ak.numpy_replace_values(X, "F", list(markers), invert_flag=rng.random() < 0.5)
            assert Y is X or (Y.dtype == object and len(Y) == len(X))

            try:
                stats = ak.numpy_whatis(X, list(markers), return_stats_flag=True)[2]
            except Exception as e:
                assert str(e).startswith("Exception raised!")
            else:
                kept = len(X) - stats["missing_mask"].sum()
                if markers:
                    assert stats["unique_values_counts"].sum() == kept
                # The debug run tests the markers one by one, and a rebound
                # get_unique_values is called through the module.
                with monkeypatch.context() as patch:
                    patch.setattr(ak, "get_unique_values", lambda *a, **k: unique_values(*a, **k))
                    slow = ak.numpy_whatis(X, list(markers), debug=True, return_stats_flag=True)[2]
                for key in ("missing_values", "dtype_str", "dtypes_cnt", "dtypes_weighted_cnt_dict"):
                    assert str(stats[key]) == str(slow[key])

            for call in (lambda: ak.numpy_floatstr2float(X, markers),
                         lambda: ak.numpy_isintstr(X, markers),
                         lambda: ak.compress_str_column(X.copy(), markers),
                         lambda: ak.compress_str_column(X, markers, "hash"),
                         lambda: ak.numpy_get_categories(X, [0], list(markers))):
                try:
                    call()
                except (TypeError, ValueError, OverflowError, AttributeError):
                    pass
                except Exception as e:
                    assert str(e).startswith("Exception raised!")


def odd_inputs():
    objects = np.array(["a b", 1, 2.5, None, np.nan, "?", True], dtype=object)
    read_only = objects.copy()
    read_only.flags.writeable = False
    unhashable = np.empty(2, dtype=object)
    unhashable[0], unhashable[1] = ["x"], {"a": 1}
    return [np.array(5), np.zeros((0, 3)), np.zeros((2, 2, 2)), objects[::2], read_only,
            np.stack([objects, objects], 1)[:, ::-1], np.arange(5, dtype=">i8"),
            np.array([1 + 2j, np.nan]), np.array([b"a b", b"?"]),
            np.array(["2020-01-01", "NaT"], dtype="M8[ns]"),
            np.array([(1, 2.0)], dtype=[("a", "i4"), ("b", "f8")]),
            np.array([2 ** 64 - 1], dtype=np.uint64), pd.Series(objects), [1, "a"], None, "text",
            unhashable]


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("X", odd_inputs(), ids=lambda X: type(X).__name__)
def test_odd_inputs_raise_python_errors(X):
    calls = [
        lambda r: ak.numpy_isin(X, r), lambda r: ak.numpy_compute_missing_indicator(X, r),
        lambda r: ak.numpy_replace_values(X, [1, 2], r, True), lambda r: ak.get_unique_values(X, r),
        lambda r: ak.numpy_whatis(X, r, return_stats_flag=True), lambda r: ak.numpy_floatstr2float(X, r),
        lambda r: ak.numpy_isintstr(X, r), lambda r: ak.compress_str_column(X, r, "hash"),
        lambda r: ak.numpy_get_categories(X, [0, 1], r),
        lambda r: ak.get_constant_column_indices_missingvalues(X, r),
    ]
    with contextlib.redirect_stdout(io.StringIO()):
        for refs in [None, ["?", np.nan], ("?",), [["x"]], 5]:
            for call in calls:
                try:
                    call(refs)
                except Exception:
                    pass


COLUMN = np.array(["1", "x", "2.5"], dtype=object)
TABLE = np.array([["1", "x"], ["2.5", "y"]], dtype=object)


@pytest.mark.parametrize("call", [
    lambda F: ak.numpy_isintstr(F(COLUMN)),
    lambda F: ak.numpy_column_float2str(F(COLUMN), False),
    lambda F: ak.numpy_floatstr2float(F(COLUMN)),
    lambda F: ak.compress_str_column(F(COLUMN), []),
    lambda F: ak.numpy_whatis(F(COLUMN)),
    lambda F: ak.numpy_whatis(F(COLUMN), ["x"]),
    lambda F: ak.get_constant_column_indices_missingvalues(F(TABLE)),
    lambda F: ak.numpy_get_categories(F(TABLE), [0], []),
    lambda F: ak.numpy_replace_values(F(TABLE), 0, ["x"]),
])
def test_a_count_of_another_type_is_the_type_error_range_gives(call, float_shape):
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        call(float_shape)


def one_type_pool(kind, rng, size):
    """The hard cases of one exact type and about `size` random values of it."""
    if kind == "str":
        special = ["", "?", "a", "ab", "ab\x00", "é", "éa", "\ud800", "\U0001f600", "z" * 20,
                   "prefix__1", "prefix__10", "prefix__2", "1", "2.5", "nan", " 7 "]
        alphabet = "ab é\u4e2d\U0001f600-.0"
        made = ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))
                for _ in range(size)]
        return special + made
    if kind == "float":
        special = [0.0, -0.0, 1.0, -1.0, 2.5, float("inf"), float("-inf"), float("nan"), 1e300,
                   5e-324, -5e-324, 2.0 ** 53, 2.0 ** 53 + 2]
        return special + [rng.choice([round(rng.gauss(0, 100), rng.randint(0, 3)),
                                      float(rng.randint(-50, 50))]) for _ in range(size)]
    special = [0, 1, -1, 2 ** 63 - 1, -2 ** 63, 2 ** 62]
    return special + [rng.randint(-10 ** rng.randint(1, 18), 10 ** 18) for _ in range(size)]


@pytest.mark.parametrize("kind", ["str", "float", "int"])
@pytest.mark.parametrize("seed", range(9))
def test_one_type_columns_match_numpy_and_the_generic_path(kind, seed, monkeypatch):
    date_test_inputs = []
    monkeypatch.setattr(ak.FCplus, "is_column_string_in_datetime_format",
                        staticmethod(lambda values: date_test_inputs.append(values.tolist())))
    rng = random.Random(seed)
    pool = one_type_pool(kind, rng, rng.choice([5, 60, 3000]))
    if kind == "str" and seed % 3:
        pool = ["x" + v for v in pool]  # no text reads as a number
    if kind == "float" and seed % 3:
        pool = [v for v in pool if v == v]  # without NaN, both zeros
        if seed % 3 == 2:
            pool = [v for v in pool if v != 0] + [0.0]  # one zero
    X = np.empty(rng.choice([1, 50, 8000]), dtype=object)
    X[:] = [rng.choice(pool) for _ in range(len(X))]
    assert same(ak.get_unique_values(X, return_counts=True), np.unique(X, return_counts=True))

    unique_values = ak.get_unique_values

    def whatis(generic, markers, **options):
        """numpy_whatis and the values its date test saw; with a rebound
        get_unique_values it takes the generic path through the module."""
        date_test_inputs.clear()
        with monkeypatch.context() as patch:
            if generic:
                patch.setattr(ak, "get_unique_values", lambda *a, **k: unique_values(*a, **k))
            result = ak.numpy_whatis(X, list(markers), **options)
        return result, str(date_test_inputs)

    for markers, use_dtype_str1 in itertools.product([[], ["?", np.nan], ["?", 1, 2.5]],
                                                     [True, False]):
        options = {"use_dtype_str1_flag": use_dtype_str1}
        expected, seen = whatis(True, markers, return_stats_flag=True, **options)
        result, result_seen = whatis(False, markers, return_stats_flag=True, **options)
        assert str(result) == str(expected) and result_seen == seen
        pair, pair_seen = whatis(False, markers, **options)
        assert str(pair) == str(expected[:2]) and pair_seen == seen
