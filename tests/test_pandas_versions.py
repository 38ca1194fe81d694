"""pandas 2 and 3 alike: text columns of every text dtype, dates, read-only arrays."""
import warnings

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.quenrix.transforms import formula_bank as fb
from zelkor_libs.transformers import exportable as ex
from zelkor_libs.utils import array_kit as ak
from zelkor_libs.utils import column_predicates as cp
from zelkor_libs.utils.frame_helpers import DataUtils

FC = ak.FCplus
DATES = ["2020-01-31", "2021-12-01", "2022-03-04", "2020-01-31"]
WORDS = ["a b", "c", "d", "a b"]
SEX = ["male", "female", "female", "male"]


def text_dtype(name):
    if name == "object":
        return object
    if name == "string":
        return pd.StringDtype()
    try:  # pandas 3's default for texts; pandas 2.3 builds it on request
        return pd.StringDtype(na_value=np.nan)
    except TypeError:
        pytest.skip("this pandas has no str dtype")


@pytest.fixture(params=["object", "str", "string"])
def text_column(request):
    """Builds a Series of texts with the dtype of the parameter."""
    dtype = text_dtype(request.param)
    return lambda values, name="c": pd.Series(values, dtype=dtype, name=name)


def whatis_answer(column):
    found, code, stats = ak.numpy_whatis(column, return_stats_flag=True)
    return found, code, stats["datetime_column_flag"], stats["constant_column_flag"]


# Each check with the answer it gives an object column of these texts.
CHECKS = [
    (cp.is_string_in_datetime_format, DATES, True),
    (cp.is_string_in_datetime_format, WORDS, False),
    (FC.is_column_string_in_datetime_format, DATES, True),
    (FC.is_column_string, WORDS, True),
    (FC.is_column_categorical, WORDS, True),
    (FC.is_column_timestamp, DATES, False),
    (FC.is_column_missing, WORDS, False),
    (lambda c: cp.is_epoch(c.rename("date")), DATES, False),
    (lambda c: FC.is_column_sex(c.to_frame(0)), SEX, True),
    (lambda c: FC.is_column_age(c.to_frame(0)), DATES, False),
    (lambda c: DataUtils.all_feats_numeric(c.to_frame()), WORDS, False),
    (whatis_answer, DATES, ([], "char_str", True, False)),
]


@pytest.mark.parametrize("check, values, expected", CHECKS)
def test_text_dtypes_answer_as_object_columns(text_column, check, values, expected):
    assert check(text_column(values)) == expected


def test_date_fields_use_todays_spellings():
    dates = pd.Series(["2021-01-04 10:00", "2021-01-10 23:00"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = fb.date_extract(dates)
        tz_aware = pd.Series(pd.to_datetime(dates).dt.tz_localize("UTC"))
        assert FC.is_column_timestamp(tz_aware) is True
    assert out["dayofweek"].tolist() == [0, 6]
    assert out["hour"].tolist() == [10, 23]


def read_only(values, shape=None):
    a = np.array(values, dtype=object)
    if shape:
        a = a.reshape(shape)
    a.flags.writeable = False
    return a


# Functions that write their result into the array they are given: a
# read-only array (pandas 3's `values`) gives the same result, from a copy.
@pytest.mark.parametrize(
    "call, values, expected",
    [
        (lambda X: ak.compress_str_column(X, []), ["a b", "c", None], ["ab", "c", None]),
        (lambda X: ak.numpy_column_float2str(X, False), [1.0, "b", np.nan], ["1", "b", "?"]),
        (
            lambda X: ak.get_unique_values(X, fast_str_conversion_flag=False),
            [2.5, "b", 1.0],
            ["1", "2.5", "b"],
        ),
    ],
)
def test_read_only_arrays_are_copied_before_writing(call, values, expected):
    X = read_only(values)
    assert list(call(X)) == expected
    assert list(X) == values


def test_compress_strings_transforms_a_read_only_frame_array():
    frame = pd.DataFrame({"a": ["x y", "z"], "b": ["1", "2"]}, dtype=object)
    X = frame.to_numpy()
    X.flags.writeable = False
    encoder = ex.CompressStrings(dtypes_list=["char_str", "int_str"], misslist_list=[[], []])
    out = encoder.fit(X).transform(X)
    assert out.tolist() == [["xy", "1"], ["z", "2"]]
    assert X.tolist() == [["x y", "1"], ["z", "2"]]
