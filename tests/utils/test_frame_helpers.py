import random

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.utils.frame_helpers import DataUtils


def test_type_name_lists():
    ints, floats, numeric = DataUtils.IntDataTypes(), DataUtils.FloatDataTypes(), DataUtils.NumericDataTypes()
    assert len(ints) == 14 and floats == ["float16", "float32", "float64"]
    assert numeric == ints + floats and numeric[0] == "intc"
    numeric.append("changed")
    assert DataUtils.NumericDataTypes()[-1] == "float64"
    for dtype in (np.int8, np.uint64, np.int64, np.float16, np.float64):
        assert np.dtype(dtype) in numeric
    assert np.dtype(bool) not in numeric and np.dtype(object) not in numeric


@pytest.mark.parametrize(
    "cat, expected",
    [
        ("numeric", DataUtils.NumericDataTypes()),
        ("float", DataUtils.FloatDataTypes()),
        ("int", DataUtils.IntDataTypes()),
        ("integer", DataUtils.IntDataTypes()),
        ("int64", ["int64"]),
        ("Numeric", ["Numeric"]),
    ],
)
def test_get_basic_types(cat, expected):
    assert DataUtils.get_basic_types(cat) == expected


def test_get_unique_column_name_extends_until_free():
    name = "sum(a__b)"
    assert DataUtils.get_unique_column_name(name, []) is name
    random.seed(1)
    one = DataUtils.get_unique_column_name("a", ["a"])
    assert one[:2] == "a-" and one[2:].isdigit() and len(one) == 3
    taken = {"a"} | {f"a-{d}" for d in range(10)}
    two = DataUtils.get_unique_column_name("a", taken)
    assert two.count("-") == 2 and two not in taken
    with pytest.raises(TypeError):
        DataUtils.get_unique_column_name(5, [5])


@pytest.mark.parametrize(
    "existing", [["a"], ("a",), {"a"}, {"a": 0}.keys(), {0: "a"}.values(), pd.Index(["a"])]
)
def test_get_unique_column_name_uses_python_membership(existing):
    name = DataUtils.get_unique_column_name("a", existing)
    assert name[:2] == "a-" and name not in existing


def test_get_unique_column_name_follows_the_random_seed():
    random.seed(7)
    first = DataUtils.get_unique_column_name("x", ["x"])
    random.seed(7)
    assert first == "x-" + str(random.randint(0, 9))


@pytest.mark.parametrize(
    "values, expected",
    [([1.0, np.nan, np.inf, -np.inf], [1.0, 0.0, 0.0, 0.0]), ([1.0, np.inf, -np.inf], [1.0, 0.0, 0.0])],
)
def test_replace_nan_and_inf(values, expected):
    col = pd.Series(values)
    out = DataUtils.replace_nan_and_inf(col)
    assert out.tolist() == expected and out.dtype == np.float64
    assert col.tolist()[0] == 1.0 and np.isnan(col).sum() == np.isnan(values).sum()


def test_replace_nan_and_inf_returns_clean_input_itself():
    for col in (pd.Series([1.0, 2.0]), pd.Series([1, 2]), np.array([1.0])):
        assert DataUtils.replace_nan_and_inf(col) is col


def test_replace_nan_and_inf_frames_and_errors():
    frame = pd.DataFrame({"a": [1.0, np.nan], "b": [np.inf, 2.0]})
    assert DataUtils.replace_nan_and_inf(frame).values.tolist() == [[1.0, 0.0], [0.0, 2.0]]
    with pytest.raises(AttributeError):
        DataUtils.replace_nan_and_inf(np.array([np.nan]))
    with pytest.raises(TypeError):
        DataUtils.replace_nan_and_inf(pd.Series(["a"], dtype=object))


def test_all_feats_numeric():
    frame = pd.DataFrame({"a": np.array([1], np.int64), "b": np.array([1], np.uint8), "c": np.array([1.0], np.float32)})
    assert DataUtils.all_feats_numeric(frame) is True
    assert DataUtils.all_feats_numeric(pd.DataFrame()) is True
    assert DataUtils.all_feats_numeric(frame.assign(d=[True])) is False
    assert DataUtils.all_feats_numeric(frame.assign(d=["x"])) is False


def test_all_feats_numeric_prints_and_reraises(capsys):
    frame = pd.DataFrame([[1, 2]], columns=["a", "a"])
    with pytest.raises(AttributeError):
        DataUtils.all_feats_numeric(frame)
    out = capsys.readouterr().out
    assert "Index(['a', 'a']" in out
    with pytest.raises(AttributeError):
        DataUtils.all_feats_numeric([1])
