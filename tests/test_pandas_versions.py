"""pandas 2 and 3 alike: text columns of every text dtype, dates, read-only
arrays, nullable dtypes."""
import warnings

import numpy as np
import pandas as pd
import pytest

from zelkor_libs.quenrix.transforms import candidate_forge as cf
from zelkor_libs.quenrix.transforms import forge_addons as fa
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


# Nullable dtypes (convert_dtypes(), read_csv(dtype_backend="numpy_nullable"),
# parquet): each column counts as its numpy kind and pd.NA as a missing cell.
NUMBERS = ["key", "count", "size"]


@pytest.fixture
def plain_and_nullable():
    """One table with numpy dtypes (an integer column with a gap is float64,
    NaN there) and after convert_dtypes() (Int64, Float64, boolean, string,
    pd.NA in the gaps)."""
    i = np.arange(60)
    plain = pd.DataFrame({
        "key": i % 4 + 1,
        "count": np.where(i % 7 == 3, np.nan, i % 5 + 1.0),
        "size": np.where(i % 9 == 4, np.nan, i * 0.25 + 0.1),
        "flag": i % 3 == 0,
        "colour": pd.Series(np.array(["red", "green", "blue"], dtype=object)[i % 3]).mask(i % 11 == 5),
    })
    nullable = plain.convert_dtypes()
    assert [str(d) for d in nullable.dtypes] == ["Int64", "Int64", "Float64", "boolean", "string"]
    return plain, nullable


def registry_output(name):
    def run(frame, dtypes):
        transform = cf.TransformBase.GetTransformObj(name)
        X = frame[NUMBERS].to_numpy()
        transform.fit(X, None, NUMBERS, dtypes[:3])
        new = transform.transform(X, return_new_cols_only=True)
        return transform.new_column_names_, np.asarray(new, dtype=float)
    return run


def string_labels(frame, dtypes):
    labeler = fa.StringLabeler().fit(frame.to_numpy(), None, list(frame.columns), dtypes)
    return labeler.transform(frame.to_numpy()), labeler.new_column_names_


def group_statistic(cls):
    def run(frame, dtypes):
        X = frame[["key", "count"]].to_numpy()
        fitted = cls().fit(X)
        return fitted.aggs.astype(float), fitted.transform(X).astype(float)
    return run


# Entry -> (its output for a frame and the dtypes declared for it, and the
# dtypes declared for the plain table: its own, or the numpy kinds of the
# nullable ones, which count an Int64 column with a gap as an integer).
NULLABLE_ENTRIES = {
    "MakeDFReady": (lambda f, d: list(cf.MakeDFReady().fit(f, None).transform(f).columns), "own"),
    "all_feats_numeric": (lambda f, d: [DataUtils.all_feats_numeric(f[NUMBERS]),
                                        DataUtils.all_feats_numeric(f)], "own"),
    "StringLabeler": (string_labels, "own"),
    **{name: (registry_output(name), "kinds")
       for name in ["freq", "onehot", "abs", "sum", "stdscaler", "groupbystd", "nxor"]},
    **{cls.__name__: (group_statistic(cls), "own")
       for cls in [fa.GroupByMean, fa.GroupByStd, fa.GroupByMedian, fa.GroupByMin, fa.GroupByMax]},
}
KINDS = [np.dtype("int64"), np.dtype("int64"), np.dtype("float64"), np.dtype("bool"), np.dtype("O")]


def assert_same(got, expected):
    if isinstance(expected, (pd.Series, np.ndarray)):
        np.testing.assert_array_equal(np.asarray(got), np.asarray(expected))
        if isinstance(expected, pd.Series):
            assert got.index.tolist() == expected.index.tolist()
    elif isinstance(expected, (tuple, list)) and any(isinstance(e, (pd.Series, np.ndarray)) for e in expected):
        assert len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_same(g, e)
    else:
        assert got == expected


@pytest.mark.parametrize("entry, plain_dtypes", NULLABLE_ENTRIES.values(), ids=NULLABLE_ENTRIES.keys())
def test_nullable_dtypes_give_the_plain_output(plain_and_nullable, entry, plain_dtypes, capsys):
    plain, nullable = plain_and_nullable
    expected = entry(plain, list(plain.dtypes) if plain_dtypes == "own" else KINDS)
    assert_same(entry(nullable, list(nullable.dtypes)), expected)
    assert capsys.readouterr().out == ""


def test_string_labeler_reads_pd_na_under_numpy_dtypes(plain_and_nullable):
    plain, nullable = plain_and_nullable
    expected = string_labels(plain, list(plain.dtypes))
    assert_same(string_labels(nullable, list(plain.dtypes)), expected)
