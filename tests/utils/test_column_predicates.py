import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils import column_predicates as cp


def cycle(n, distinct):
    return np.arange(n) % distinct


@pytest.mark.parametrize(
    "column, categorical, mult_cats",
    [
        (cycle(1000, 19), True, True),
        (cycle(1000, 20), False, False),
        (cycle(1000, 2), True, False),
        (cycle(1000, 3), True, True),
        (np.array([1, 2, 1]), True, False),
        (cycle(100, 10), False, False),
        (cycle(100, 9), True, True),
    ],
)
def test_categorical_thresholds(column, categorical, mult_cats):
    assert cp.is_categorical(column) is categorical
    assert cp.is_not_categorical(column) is (not categorical)
    assert cp.is_categorical_mult_cats(column) is mult_cats
    frame = pd.DataFrame({"c": column})
    assert cp.is_categorical(frame) is categorical


@pytest.mark.parametrize(
    "column, expected",
    [(cycle(10, 7), True), (cycle(10, 8), False), (np.array([0.5, 0.5, 1.5]), True)],
)
def test_lt80pc_unique_int(column, expected):
    assert cp.is_lt80pc_unique_int(column) is expected


@pytest.mark.parametrize("column, expected", [([5, 5, 5], True), ([5, 6], False), ([], False)])
def test_is_constant(column, expected):
    assert cp.is_constant(np.array(column)) is expected


def test_sign_tests_return_unconverted_comparisons():
    positive = cp.is_positive(np.array([1, 2]))
    assert isinstance(positive, np.bool_) and positive and positive is not True
    assert not cp.is_positive(np.array([0, 1])) and cp.is_non_negative(np.array([0, 1]))
    frame_result = cp.is_positive(pd.DataFrame({"a": [1, 2]}))
    assert isinstance(frame_result, pd.Series) and frame_result.tolist() == [True]
    assert not cp.is_positive(np.array([1.0, np.nan]))
    assert cp.is_positive(pd.Series([1.0, np.nan]))


def test_is_not_all_non_negative():
    assert cp.is_not_all_non_negative(pd.DataFrame({"a": [-1, 2]})) is True
    assert cp.is_not_all_non_negative(pd.DataFrame({"a": [0, 2]})) is False
    for column in (np.array([1]), pd.Series([1])):
        with pytest.raises(AttributeError):
            cp.is_not_all_non_negative(column)
    with pytest.raises(ValueError):
        cp.is_not_all_non_negative(pd.DataFrame({"a": [1], "b": [2]}))


@pytest.mark.parametrize("predicate", [cp.is_categorical, cp.is_lt80pc_unique_int, cp.is_not_categorical])
def test_empty_column_divides_by_zero(predicate):
    with pytest.raises(ZeroDivisionError):
        predicate(np.array([]))


@pytest.mark.parametrize("column", [pd.Series(["a", np.nan, 1.0]), np.array(["a", np.nan, 1.0], dtype=object)])
def test_unsortable_column_prints_and_reraises(column, capsys):
    with pytest.raises(TypeError):
        cp.is_categorical(column)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("exception '<' not supported")
    assert lines[1] == str(type(column))
    assert lines[-1] == "True"


# Texts and the positions of their gaps. Counting the missing cells as one
# value decides one predicate in each: ignoring them or counting each apart
# answers otherwise.
GAPPED = {
    "two texts": (["male", "female"] * 172, range(3, 344, 31)),  # mult_cats
    "one text": (["a"] * 10, [9]),  # is_constant
    "seven texts": (list("abcdefg") + ["a"] * 3, [7, 8, 9]),  # lt80pc
    "nineteen texts": ([f"t{i % 19}" for i in range(300)], range(0, 300, 20)),  # categorical
}
DISTINCT_PREDICATES = [cp.is_categorical, cp.is_not_categorical, cp.is_categorical_mult_cats,
                       cp.is_lt80pc_unique_int, cp.is_constant]


@pytest.mark.parametrize("texts, gaps", GAPPED.values(), ids=GAPPED.keys())
def test_missing_cells_beside_texts_count_as_one_more_text(texts, gaps, gapped, capsys):
    column = gapped(texts, gaps)
    filled = np.array(texts, dtype=object)
    filled[list(gaps)] = "zz"
    assert [p(column) for p in DISTINCT_PREDICATES] == [p(filled) for p in DISTINCT_PREDICATES]
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "values, expected",
    [
        (["2020-01-31", "2021-12-01"], True),
        (["2020-01-31", "31/12/2021 10:00"], True),
        (["2020-01-31", "not a date"], False),
        ([None, "2020-01-31", ""], True),
        # no date at all: every cell missing, empty or read as a missing date
        ([None, None], False),
        ([np.nan, "", None], False),
        (["  ", "\t", None], False),
        (["nan", "NaT"], False),
        ([], False),
    ],
)
def test_is_string_in_datetime_format(values, expected):
    assert cp.is_string_in_datetime_format(pd.Series(values, dtype=object)) is expected
    assert cp.is_string_in_datetime_format(np.array(values, dtype=object)) is expected
    assert cp.is_string_in_datetime_format(pd.Series(values, dtype="string")) is expected
    # a numpy text array (dtype 'U' for texts) answers as the object array of its texts
    assert cp.is_string_in_datetime_format(np.array(values)) is expected


def test_is_string_in_datetime_format_needs_object_dtype():
    assert cp.is_string_in_datetime_format(pd.Series([1.5, 2.5])) is False
    with pytest.raises(AttributeError):
        cp.is_string_in_datetime_format(pd.DataFrame({"a": ["2020-01-01"]}))


@pytest.mark.parametrize(
    "name, dtype, expected",
    [
        ("created__dt", np.int64, True),
        ("CREATED__DT", np.int64, False),
        ("Timestamp", np.int64, True),
        ("update_count", np.int64, True),
        ("EPOCH_MS", np.int64, True),
        ("count", np.int64, False),
        ("date\udc80", np.int64, True),
        ("date", np.int32, False),
    ],
)
def test_is_epoch(name, dtype, expected):
    assert cp.is_epoch(pd.Series([1, 2], dtype=dtype, name=name)) is expected


@pytest.mark.parametrize(
    "name, dtype, expected",
    [
        ("trip_distance", np.float64, True),
        ("log(trip_distance)", np.float64, False),
        ("Distance", np.float64, False),
        ("distance", object, False),
        ("distance", np.uint8, True),
        ("trip_distance\udc80", np.float64, True),
        ("trip_distance", "Float64", True),
        ("distance", "Int64", True),
    ],
)
def test_is_distance(name, dtype, expected):
    assert cp.is_distance(pd.Series([1, 2], dtype=dtype, name=name)) is expected


@pytest.mark.parametrize("predicate", [cp.is_epoch, cp.is_distance, cp.is_latitude, cp.is_longitude])
def test_unnamed_columns_are_not_recognised(predicate):
    assert predicate(np.array([1.0, 2.0])) is False
    assert predicate(np.array([1, 2], dtype=np.int64)) is False


@pytest.mark.parametrize(
    "column, name, expected",
    [
        (pd.Series([10.0, -20.0, 89.0], name="lat"), None, True),
        (pd.Series([1.0] * 9 + [91.5], name="lat"), None, False),
        (pd.Series([1.0, np.nan], name="lat"), None, False),
        (pd.Series([10.0, -20.0], dtype="Float64", name="lat"), None, True),
        (pd.Series([1.0, None], dtype="Float64", name="lat"), None, False),
        (pd.Series([1, 2], name="lat"), None, False),
        (pd.Series([1.0, 2.0], name="Latitude"), None, False),
        (pd.Series([1.0, 2.0], name="plate_weight"), None, True),
        (pd.Series([1.0, 2.0], name="sqrt(lat)"), None, False),
        (pd.Series([1.0, 2.0], name="x"), "lat", True),
        (pd.Series([1.0, 2.0], name="lat\udc80"), None, True),
    ],
)
def test_is_latitude(column, name, expected):
    np.random.seed(0)
    assert cp.is_latitude(column, name) is expected


def test_is_longitude():
    column = pd.Series([170.0, -179.5, 0.0], name="pickup_longitude")
    assert cp.is_longitude(column) is True
    assert cp.is_longitude(column, name="speed") is False
    assert cp.is_longitude(pd.Series([1.0, 2.0]), name="long") is True
    assert cp.is_longitude(column.astype(np.float32)) is True
    assert cp.is_longitude(pd.Series([181.0], name="long")) is False
    # the first element is read by position, whatever the index labels
    assert cp.is_longitude(pd.Series([1.0, 2.0], index=[5, 6], name="long")) is True


def test_coordinate_errors():
    with pytest.raises(AttributeError):
        cp.is_latitude(np.array([1.0]), name="lat")
    # the range function compares each sampled value in Python
    for odd in ("x", None):
        with pytest.raises(TypeError):
            cp.is_latitude(pd.Series([1.0, odd], dtype=object, name="lat"))
    with pytest.raises(IndexError):
        cp.is_latitude(pd.Series([], dtype=float, name="lat"))


@pytest.mark.parametrize("predicate", [cp.is_categorical, cp.is_not_categorical,
                                       cp.is_categorical_mult_cats, cp.is_lt80pc_unique_int,
                                       cp.is_constant])
@pytest.mark.parametrize("values, where", [(["a", "b", "a"] * 10, np.s_[::4]),
                                           ([5] * 6, np.s_[:])], ids=["texts", "all unset"])
def test_unset_cells_count_as_none(predicate, values, where, unset_cells, in_child):
    """numpy's unique gets None in an unset cell, as every other read gives it:
    the same answer or the same TypeError as with None."""
    in_child("""
        def answer(how):
            column = np.array(values, dtype=object)
            column[where] = None
            if how == "unset":
                unset(column, where)
            return portable(outcome(lambda: predicate(column)))
        assert answer("unset") == answer("none")
    """, np=np, predicate=predicate, values=values, where=where, unset=unset_cells[0],
             portable=unset_cells[1])
