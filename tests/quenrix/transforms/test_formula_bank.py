import numpy as np
import pandas as pd
import pytest

from zelkor_libs.quenrix.transforms import formula_bank as fb

DAY_AND_FIVE_HOURS_NS = (24 + 5) * 3600 * 10**9


def test_arithmetic_formulas():
    assert fb.distance(0, 0, 3, 4) == 5.0
    assert fb.distance(2, 3, 2, 3) == 0.0
    assert fb.m_distance(0, 0, 3, 4) == 7
    assert fb.speed(10, 2, 4) == 5.0 and fb.speed(10, 4, 2) == -5.0
    assert fb.sigmoid(0) == 0.5
    cubed = fb.cube(np.array([2, -3], dtype=np.int64))
    assert cubed.dtype == np.int64 and cubed.tolist() == [8, -27]


def test_formulas_work_element_wise_on_arrays_and_series():
    lat = pd.Series([0.0, 1.0])
    out = fb.distance(lat, lat, lat + 3, lat + 4)
    assert isinstance(out, pd.Series) and out.tolist() == [5.0, 5.0]
    times = np.array([1.0, 1.0])
    with np.errstate(divide="ignore"):
        assert np.isinf(fb.speed(np.array([1.0, 1.0]), times, times)).all()
    with pytest.raises(ZeroDivisionError):
        fb.speed(1, 2, 2)


def test_dummyret2():
    assert fb.dummyret2(3) == (3, 6)
    values = [1]
    first, second = fb.dummyret2(values)
    assert first is values and second == [1, 1]


def test_hash_pair_separates_the_two_texts():
    out = fb.hash_pair(pd.Series([1, 12]), pd.Series([23, 3]))
    assert out.tolist() == [hash("1,23"), hash("12,3")]
    assert fb.hash_pair(np.array([1.5]), np.array([np.nan])).tolist() == [hash("1.5,nan")]


def test_date_extract_from_epoch_nanoseconds():
    out = fb.date_extract(pd.Series([0, DAY_AND_FIVE_HOURS_NS], index=[7, 8]))
    assert list(out.columns) == ["day", "week", "month", "year", "dayofweek", "hour"]
    assert out.index.tolist() == [7, 8]
    assert out.values.tolist() == [[1, 1, 1, 1970, 3, 0], [2, 1, 1, 1970, 4, 5]]


def test_date_extract_parses_mixed_text_formats_and_arrays():
    out = fb.date_extract(np.array(["2021-01-04 10:00", "05/01/2021"], dtype=object))
    assert out["day"].tolist() == [4, 1] and out["month"].tolist() == [1, 5]
    assert out["week"].tolist() == [1, 17]
    with pytest.raises(AttributeError):
        fb.date_extract(5)


def test_only_one_dimensional_arrays_are_taken_as_series():
    block = np.array([[1], [2]])
    with pytest.raises(AttributeError):
        fb.hash_pair(block, block)
    with pytest.raises(TypeError):
        fb.date_extract(block)


def test_dimension_counts_compare_as_python_numbers():
    class FloatDims(np.ndarray):
        ndim = property(lambda self: float(np.ndarray.ndim.__get__(self)))

    class Scalar:
        ndim = 0.0

    a = np.array([1.5, 2.5]).view(FloatDims)
    assert fb.hash_pair(a, a).tolist() == [hash("1.5,1.5"), hash("2.5,2.5")]
    with pytest.raises(AttributeError, match="'Scalar' object has no attribute 'dt'"):
        fb.date_extract(Scalar())


@pytest.mark.parametrize("call", [fb.date_extract, lambda a: fb.hash_pair(a, a)],
                         ids=["date_extract", "hash_pair"])
def test_arrays_reach_pandas_with_none_in_unset_cells(call, unset_cells, in_child):
    """pandas' dtype inference dereferences an unset cell: the array's Series
    holds None there, and the result is None's."""
    in_child("""
        import datetime as dt
        def result(how):
            values = np.array([dt.timedelta(days=1), None, dt.timedelta(days=2)], dtype=object)
            if how == "unset":
                unset(values, 1)
            return portable(outcome(lambda: call(values)))
        assert result("unset") == result("none")
    """, np=np, call=call, unset=unset_cells[0], portable=unset_cells[1])
