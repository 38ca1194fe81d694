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
        return transform.new_column_names_, transform.new_column_dtypes_, new
    return run


def string_labels(frame, dtypes):
    labeler = fa.StringLabeler().fit(frame.to_numpy(), None, list(frame.columns), dtypes)
    return labeler.transform(frame.to_numpy()), labeler.new_column_names_


def group_statistic(cls):
    def run(frame, dtypes):
        X = frame[["key", "count"]].to_numpy()
        fitted = cls().fit(X)
        return fitted.aggs, fitted.transform(X)
    return run


GROUP_STATISTICS = [fa.GroupByMean, fa.GroupByStd, fa.GroupByMedian, fa.GroupByMin, fa.GroupByMax]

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
    **{cls.__name__: (group_statistic(cls), "own") for cls in GROUP_STATISTICS},
}
KINDS = [np.dtype("int64"), np.dtype("int64"), np.dtype("float64"), np.dtype("bool"), np.dtype("O")]


def assert_same(got, expected):
    if isinstance(expected, pd.Series):
        pd.testing.assert_series_equal(got, expected, check_exact=True)
    elif isinstance(expected, np.ndarray):
        assert got.dtype == expected.dtype
        np.testing.assert_array_equal(got, expected)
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


# Small nullable kinds (parquet files written by Spark or Arrow, tables
# downcast to save memory): computed in the dtype of the same table's matrix
# with numpy dtypes, never in the column's own narrow kind (a table of small
# integers alone has a small integer matrix, with numpy dtypes too).
ROWS = np.arange(60)
COORDINATES = {f"{end}_{axis}": (np.float32(centre + sign * ROWS / 97), "Float32", None)
               for end, sign in [("pickup", 1), ("dropoff", -1)]
               for axis, centre in [("lat", 40.7), ("long", -73.9)]}
# name -> (values, nullable dtype, rows left empty in the table with gaps)
SMALL_KINDS = {
    "age": (np.where(ROWS % 5 == 0, 71, ROWS % 9 + 1), "UInt8", ROWS % 7 == 3),
    "temp": (ROWS % 11 - 5, "Int8", ROWS % 7 == 4),
    "count": (ROWS * 37 % 1000, "Int16", None),
    "income": (52000 + ROWS * 13, "Int32", ROWS % 7 == 5),
    "grp": (ROWS % 4 + 1, "Int8", None),
    "ratio": (ROWS / 3 + 0.1, "Float32", ROWS % 7 == 2),
    "trip_distance": (ROWS % 13 + 0.5, "Float32", ROWS % 7 == 6),
    "walk_distance": (ROWS * 7 % 500, "Int16", None),
    **COORDINATES,
    "pickup_time": (1_600_000_000 + ROWS * 3600, "Int64", None),
    "dropoff_time": (1_600_000_900 + ROWS * 3600, "Int64", None),
}
# table -> (its columns, the dtype of the plain table's matrix without gaps)
SMALL_KIND_TABLES = {
    "every kind": (["age", "temp", "count", "income", "grp", "ratio", "trip_distance", *COORDINATES],
                   "float64"),
    "bytes": (["age", "temp", "grp"], "int16"),
    "integers": (["age", "temp", "count", "income", "grp"], "int32"),
    "float32": (["age", "grp", "ratio", "trip_distance", *COORDINATES], "float32"),
    "epochs": (["age", "grp", "walk_distance", "pickup_time", "dropoff_time"], "int64"),
}


def small_kind_frames(columns, gaps, kinds=SMALL_KINDS):
    """The named columns of `kinds` as a table of nullable kinds (pd.NA in the
    gaps, where asked for) and as the same table with numpy dtypes (NaN in the
    gaps, an integer column with a gap as float64)."""
    nullable = pd.DataFrame({name: pd.array(kinds[name][0], dtype=kinds[name][1])
                             for name in columns})
    for name in columns:
        empty = kinds[name][2]
        if gaps and empty is not None:
            nullable.loc[empty, name] = pd.NA
    plain = pd.DataFrame({name: column.to_numpy(
        dtype="float64" if column.hasnans and column.dtype.kind in "iu" else column.dtype.numpy_dtype,
        na_value=np.nan) for name, column in nullable.items()})
    return plain, nullable


@pytest.fixture(params=[(table, gaps) for table in SMALL_KIND_TABLES for gaps in (False, True)],
                ids=lambda p: p[0] + (" with gaps" if p[1] else ""))
def small_kinds(request):
    """small_kind_frames of one of SMALL_KIND_TABLES, with or without gaps."""
    table, gaps = request.param
    columns, matrix_dtype = SMALL_KIND_TABLES[table]
    plain, nullable = small_kind_frames(columns, gaps)
    assert plain.to_numpy().dtype == ("float64" if gaps else matrix_dtype)
    assert nullable.to_numpy().dtype == object
    return plain, nullable


# Every name the factory builds: the registry's name lists and the rest.
REGISTRY = sorted(set(cf.TransformBase.GetAllTransformNames())
                  | set(cf.TransformBase.GetAllUnaryTransformNames())
                  | set(cf.TransformBase.GetAllBinaryTransformNames())
                  | {"exp", "onehot", "pair", "ica", "speed", "distance", "m_distance"})


def new_columns(name, frame, dtypes):
    """The names, dtypes and values of the new columns of the named transform
    fitted on frame.to_numpy() and transforming it, or the ValueError it
    raises (the estimators that refuse NaN)."""
    X = frame.to_numpy()
    np.random.seed(0)  # the estimators and the predicates' samples draw from it
    transform = cf.TransformBase.GetTransformObj(name)
    try:
        transform.fit(X, None, list(frame.columns), dtypes)
        new = transform.transform(X, return_new_cols_only=True)
    except ValueError as error:
        return str(error)
    return transform.new_column_names_, [str(d) for d in transform.new_column_dtypes_], new


@pytest.mark.filterwarnings("ignore::RuntimeWarning", "ignore::sklearn.exceptions.ConvergenceWarning")
@pytest.mark.parametrize("name", REGISTRY)
def test_small_nullable_kinds_compute_as_the_plain_table(small_kinds, name):
    plain, nullable = small_kinds
    expected = new_columns(name, plain, [d.numpy_dtype for d in nullable.dtypes])
    got = new_columns(name, nullable, list(nullable.dtypes))
    if isinstance(expected, str):
        assert got == expected
        return
    assert got[:2] == expected[:2]
    assert got[2].dtype == expected[2].dtype
    np.testing.assert_array_equal(got[2], expected[2])


@pytest.mark.filterwarnings("ignore::RuntimeWarning", "ignore::sklearn.exceptions.ConvergenceWarning")
def test_every_registry_transform_meets_the_small_kinds():
    produced = set()
    for columns, _ in SMALL_KIND_TABLES.values():
        frame = small_kind_frames(columns, gaps=False)[1]
        produced |= {name for name in REGISTRY
                     if not isinstance(result := new_columns(name, frame, list(frame.dtypes)), str)
                     and result[0]}
    assert produced == set(REGISTRY)


# An age of 71 as UInt8, an income of 52,000 as Int32, the root of 3: beside a
# float column (a float64 matrix, as the plain table's) and beside texts or
# booleans (an object matrix, on which the plain table's numpy functions
# fail), where each column is computed at 64 bits.
@pytest.mark.parametrize("beside, dtypes", [
    ("rate", ["float64", "float64", "float64"]),
    ("name", ["int64", "int64", "float64"]),
    ("flag", ["int64", "int64", "float64"]),
])
def test_small_integers_do_not_wrap(beside, dtypes):
    others = {"rate": ROWS / 4, "name": ROWS.astype(str), "flag": ROWS % 2 == 0}
    frame = pd.DataFrame({"age": np.r_[71, 3, ROWS[2:] + 5], "income": np.r_[52000, 3, ROWS[2:] * 9],
                          "share": np.r_[4.0, 3.0, ROWS[2:] / 2], beside: others[beside]})
    frame = frame.convert_dtypes().astype({"age": "UInt8", "income": "Int32", "share": "Float32"})
    names = ["age", "income", "share"]
    square = new_columns("square", frame, list(frame.dtypes))
    root = new_columns("sqrt", frame, list(frame.dtypes))
    assert square[0][:3] == [f"square({n})" for n in names] and square[1][:3] == dtypes
    assert square[2][0, :3].tolist() == [5041, 2_704_000_000, 16]
    assert root[2][1, :3].tolist() == [np.sqrt(3.0)] * 3


# Given no dtypes, the group statistics read a nullable frame's matrix as the
# numbers it holds: whole numbers as int64, floats and a column with a gap as
# float64. That is the plain table's output where its kinds are 64-bit (the
# tests above), and its output at 64 bits where they are narrower.
@pytest.mark.parametrize("gaps", [False, True], ids=["no gaps", "gaps"])
@pytest.mark.parametrize("key, value", [("grp", "age"), ("temp", "income"), ("age", "ratio")])
@pytest.mark.parametrize("cls", GROUP_STATISTICS)
def test_group_statistics_read_small_nullable_kinds_at_64_bits(cls, key, value, gaps):
    plain, nullable = small_kind_frames([key, value], gaps)
    wide = plain.astype({name: "int64" if dtype.kind in "iu" else "float64"
                         for name, dtype in plain.dtypes.items()}).to_numpy()
    X = nullable.to_numpy()
    fitted, expected = cls().fit(X), cls().fit(wide)
    assert_same((fitted.aggs, fitted.transform(X)), (expected.aggs, expected.transform(wide)))


# Three keys past 2**53, each 2 from the next, closer than float64's spacing
# there, and values beside them: name -> (values, nullable dtype, rows left empty).
KEY_ROWS = np.arange(12)
LARGE_KEYS = {
    "near 2**64": (np.uint64(2**64 - 1) - (KEY_ROWS % 3 * 2).astype(np.uint64), "UInt64",
                   KEY_ROWS % 5 == 1),
    "near 2**63": (2**63 - 1 - KEY_ROWS % 3 * 2, "Int64", KEY_ROWS % 5 == 1),
    "near -2**63": (-2**63 + KEY_ROWS % 3 * 2, "Int64", KEY_ROWS % 5 == 1),
    "bytes": (KEY_ROWS * 7 % 20, "UInt8", KEY_ROWS % 5 == 3),
    "signed": (KEY_ROWS % 7 - 3, "Int8", KEY_ROWS % 5 == 3),
    "wide": (KEY_ROWS * 1000 - 5000, "Int64", KEY_ROWS % 5 == 3),
    "fractions": (KEY_ROWS / 4 + 0.1, "Float64", KEY_ROWS % 5 == 3),
}
# Key and values whose plain table has an integer matrix, which keeps the keys apart.
INTEGER_MATRICES = [("near 2**64", "bytes"), ("near 2**63", "signed"),
                    ("near -2**63", "bytes"), ("near -2**63", "wide")]


@pytest.mark.parametrize("key, value", INTEGER_MATRICES)
@pytest.mark.parametrize("cls", GROUP_STATISTICS)
def test_group_statistics_of_large_keys_give_the_plain_output(cls, key, value):
    plain, nullable = small_kind_frames([key, value], False, LARGE_KEYS)
    wide, X = plain.to_numpy(), nullable.to_numpy()
    assert wide.dtype.kind in "iu"
    fitted, expected = cls().fit(X), cls().fit(wide)
    assert_same((fitted.aggs, fitted.transform(X)), (expected.aggs, expected.transform(wide)))


# With a gap, beside floats or beside signed values of UInt64 keys, the plain
# table's matrix is float64 and merges the keys. The nullable one's keeps each
# apart: the statistics of the plain matrix with every key replaced by its
# rank, under the exact keys. A missing key is left out.
@pytest.mark.parametrize("gaps", [False, True], ids=["no gaps", "gaps"])
@pytest.mark.parametrize("key, value", INTEGER_MATRICES + [
    ("near 2**64", "signed"), ("near 2**64", "fractions"), ("near -2**63", "fractions")])
@pytest.mark.parametrize("cls", GROUP_STATISTICS)
def test_group_statistics_keep_large_keys_apart(cls, key, value, gaps):
    plain, nullable = small_kind_frames([key, value], gaps, LARGE_KEYS)
    ranks, keys = pd.factorize(nullable[key], sort=True)
    ranked = plain.to_numpy(copy=True)
    ranked[:, 0] = np.where(ranks < 0, np.nan, ranks)
    X = nullable.to_numpy()
    fitted, expected = cls().fit(X), cls().fit(ranked)
    assert len(keys) == 3 and fitted.aggs.index.tolist() == keys.tolist()
    assert fitted.aggs.index.dtype == nullable[key].dtype.numpy_dtype
    keyed = ranks >= 0
    got, want = fitted.transform(X), expected.transform(ranked)
    assert got.index[keyed].tolist() == X[keyed, 0].tolist()
    for g, w in [(fitted.aggs, expected.aggs), (got, want)]:
        assert_same(g.reset_index(drop=True), w.reset_index(drop=True))


# Rows zipped from the plain table's columns hold numpy scalars: their
# integer keys are kept apart as the nullable table's Python ints are.
@pytest.mark.parametrize("key, value", INTEGER_MATRICES + [
    ("near 2**64", "signed"), ("near 2**64", "fractions"), ("near -2**63", "fractions")])
@pytest.mark.parametrize("cls", GROUP_STATISTICS)
def test_group_statistics_keep_numpy_integer_keys_apart(cls, key, value):
    plain, nullable = small_kind_frames([key, value], False, LARGE_KEYS)
    scalars = np.array(list(zip(plain[key].to_numpy(), plain[value].to_numpy())), dtype=object)
    X = nullable.to_numpy()
    fitted, expected = cls().fit(scalars), cls().fit(X)
    assert_same((fitted.aggs, fitted.transform(scalars)), (expected.aggs, expected.transform(X)))
