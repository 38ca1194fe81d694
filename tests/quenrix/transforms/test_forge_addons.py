import copy
import inspect
import math
import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.impute import SimpleImputer

import zelkor_libs.quenrix.transforms.forge_addons as fa
import zelkor_libs.utils.column_predicates as column_predicates
from zelkor_libs.quenrix.transforms.estimator_bridge import QuenrixTransformer

GROUP_BY = [fa.GroupByMean, fa.GroupByStd, fa.GroupByMedian, fa.GroupByMin, fa.GroupByMax]


@pytest.fixture
def keyed():
    """Keys 1, 1, 2 with the values 10, 20, 5."""
    return np.array([[1, 10], [1, 20], [2, 5]])


# ---------------------------------------------------------------- module set-up


def test_module_binds_its_names_in_order():
    names = [name for name in vars(fa) if not name.startswith("__")]
    assert names == [
        "pd", "np", "column_predicates", "uuid", "DataUtils", "LabelEncoder",
        "QuenrixTransformer", "KNeighborsClassifier", "DBSCAN", "StandardScaler",
        "IsolationForest", "Imputer", "ImputerWrapper", "StringLabeler", "Frequency", "Pair",
        "GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMin", "GroupByMax", "NXOR",
        "ClusterDBSCAN", "IsolationForestAnomaly", "ToValues",
    ]
    assert fa.column_predicates is column_predicates
    # Today's scikit-learn has no old-style imputer: the fallback is bound.
    assert fa.Imputer is SimpleImputer
    assert fa.DataUtils.__module__ == "zelkor_libs.quenrix.transforms.candidate_forge"


@pytest.mark.parametrize(
    "cls, signatures",
    [
        (fa.ImputerWrapper, {"__init__": "(self)", "fit": "(self, X, y)",
                             "transform": "(self, X)"}),
        (fa.StringLabeler, {
            "__init__": "(self, drop_string_cols=True, datetime_to_epoch=True, col_names=None, "
                        "col_dtypes=None)",
            "fit": "(self, X, y, col_names=None, col_dtypes=None)",
            "transform": "(self, X)",
            "get_epochs_from_datetime": "(self, column)",
            "get_labels": "(column, label_map)",
            "get_label_map": "(dfc)",
        }),
        (fa.Frequency, {"fit": "(self, X, y=None)", "transform": "(self, X)",
                        "get_hsh": "(self, x)"}),
        (fa.Pair, {"__init__": "(self)", "fit": "(self, X, y=None)", "transform": "(self, X)",
                   "get_hsh": "(self, x)"}),
        *[(cls, {"fit": "(self, X, y=None)", "transform": "(self, X)", "get_val": "(self, x)"})
          for cls in GROUP_BY],
        (fa.NXOR, {"fit": "(self, X, y=None)", "transform": "(self, X)"}),
        (fa.ClusterDBSCAN, {"fit": "(self, X, y=None)", "transform": "(self, X)"}),
        (fa.IsolationForestAnomaly, {"fit": "(self, X, y=None)", "transform": "(self, X)"}),
        (fa.ToValues, {"__init__": "(self)", "fit": "(self, X, y)", "transform": "(self, X)"}),
    ],
    ids=lambda v: v.__name__ if isinstance(v, type) else "",
)
def test_roster_classes_and_signatures(cls, signatures):
    assert cls.__module__ == fa.__name__
    assert cls.__doc__ is None
    expected_base = QuenrixTransformer if cls is fa.ToValues else object
    assert cls.__bases__ == (expected_base,)
    own = {name for name in vars(cls) if not name.startswith("_") or name == "__init__"}
    assert own == set(signatures)
    for name, text in signatures.items():
        assert str(inspect.signature(vars(cls)[name].__func__
                                     if isinstance(vars(cls)[name], staticmethod)
                                     else vars(cls)[name])) == text
    for name in ("get_labels", "get_label_map"):
        if name in signatures:
            assert isinstance(vars(cls)[name], staticmethod)


@pytest.mark.parametrize("cls", [fa.Frequency, *GROUP_BY, fa.NXOR, fa.ClusterDBSCAN,
                                 fa.IsolationForestAnomaly])
def test_registry_classes_take_no_constructor_arguments(cls):
    obj = cls()
    assert vars(obj) == {}
    with pytest.raises(TypeError):
        cls(1)
    with pytest.raises(AttributeError):
        obj.transform(np.ones((3, 2)))


# -------------------------------------------------------------------- group-by


@pytest.mark.parametrize(
    "cls, key1, key2, dtype",
    [
        (fa.GroupByMean, 15.0, 5.0, "float64"),
        (fa.GroupByStd, math.sqrt(50), np.nan, "float64"),
        (fa.GroupByMedian, 15.0, 5.0, "float64"),
        (fa.GroupByMin, 10, 5, "int64"),
        (fa.GroupByMax, 20, 5, "int64"),
    ],
)
def test_group_by_statistics_and_lookup(cls, key1, key2, dtype, keyed):
    est = cls()
    assert est.fit(keyed) is est
    np.testing.assert_allclose(est.aggs.to_numpy(dtype=float), [key1, key2])
    assert list(est.aggs.index) == [1, 2] and est.aggs.index.name == 0
    assert est.aggs.name == 1 and est.aggs.dtype == dtype
    out = est.transform(np.array([[2, 99], [1, -7], [1, 0], [2, 3]]))
    # One lookup per row, indexed by the keys; the second column is never read.
    np.testing.assert_allclose(out.to_numpy(dtype=float), [key2, key1, key1, key2])
    assert list(out.index) == [2, 1, 1, 2] and out.name == 1
    assert est.get_val(1) == pytest.approx(key1)


@pytest.mark.parametrize(
    "cls, values, expected",
    [
        (fa.GroupByMedian, [1, 2, 3, 10], 2.5),
        (fa.GroupByMean, [4, np.nan], 4.0),
        (fa.GroupByMedian, [4, np.nan], 4.0),
        (fa.GroupByMin, [4, np.nan], 4.0),
        (fa.GroupByMax, [4, np.nan], 4.0),
        (fa.GroupByStd, [4, np.nan], np.nan),
    ],
)
def test_group_by_single_key_statistics(cls, values, expected):
    X = np.column_stack([np.ones(len(values)), values])
    np.testing.assert_equal(cls().fit(X).aggs[1.0], expected)


@pytest.mark.parametrize("cls", GROUP_BY)
def test_group_by_ignores_missing_keys_y_and_extra_columns(cls, keyed):
    reference = cls().fit(keyed).aggs
    # A missing key contributes to no statistic; a third column (even text) and y play no part.
    with_missing = np.vstack([keyed, [np.nan, 1000]]).astype(float)
    pd.testing.assert_series_equal(cls().fit(with_missing).aggs, reference, check_index_type=False,
                                   check_dtype=False)
    framed = pd.DataFrame({"k": keyed[:, 0], "v": keyed[:, 1], "t": ["a", "b", "c"]})
    aggs = cls().fit(framed, y=np.array([5, 6, 7])).aggs
    assert aggs.name == "v" and aggs.index.name == "k"
    np.testing.assert_array_equal(aggs.to_numpy(), reference.to_numpy())


@pytest.mark.parametrize("cls", GROUP_BY)
def test_group_by_unknown_key_raises_key_error(cls, keyed):
    est = cls().fit(keyed)
    for keys in ([[3, 0]], [[1, 0], [np.nan, 0], [3, 0]]):
        with pytest.raises(KeyError, match="3"):
            est.transform(np.array(keys, dtype=float))


# Key columns with missing cells, as pandas counts them missing: each with
# the values 10, 20, 30, 5, 40 in a frame, or as a two-column array.
MISSING_KEYS = {
    "float NaN": [1.0, np.nan, 1.0, 2.0, np.nan],
    "object None, NaN and NA": np.array(["a", None, "a", "b", pd.NA], dtype=object),
    "nullable Int64": pd.array([1, None, 1, 2, None], dtype="Int64"),
    "string dtype": pd.array(["a", None, "a", "b", None], dtype="string"),
    "datetimes with NaT": pd.to_datetime(["2020-01-01", None, "2020-01-01", "2020-01-02", None]),
}


def missing_key_tables():
    for name, keys in MISSING_KEYS.items():
        frame = pd.DataFrame({"k": keys, "v": [10, 20, 30, 5, 40]})
        yield name, frame
        if name.startswith(("float", "object")):
            yield f"{name} array", frame.to_numpy(dtype=float if name.startswith("float") else object)


@pytest.mark.parametrize("fit_missing", [True, False], ids=["fit with them", "fit without"])
@pytest.mark.parametrize("name, X", list(missing_key_tables()),
                         ids=lambda v: v if isinstance(v, str) else "")
@pytest.mark.parametrize("cls", [*GROUP_BY, fa.Frequency])
def test_missing_key_gives_nan_as_pandas_does(cls, name, X, fit_missing):
    frame = pd.DataFrame(X)
    keys = frame.iloc[:, 0]
    if cls is fa.Frequency:
        expected = keys.map(keys.value_counts()).astype(float)
    else:
        aggregate = cls.__name__[len("GroupBy"):].lower()
        expected = frame.groupby(frame.columns[0])[frame.columns[1]].transform(aggregate)
    est = cls().fit(X if fit_missing else X[~keys.isna().to_numpy()])
    out = est.transform(X)
    np.testing.assert_array_equal(out.to_numpy(dtype=float), expected.to_numpy(dtype=float))
    pd.testing.assert_index_equal(out.index, pd.Index(keys), exact=False)
    assert out.name == (frame.columns[0] if cls is fa.Frequency else frame.columns[1])
    lookup = est.get_hsh if cls is fa.Frequency else est.get_val
    assert pd.isna(lookup(keys.iloc[1])) and pd.isna(lookup([keys.iloc[1]]).iloc[0])


@pytest.mark.parametrize(
    "X, error",
    [
        (np.array([[1], [2]]), IndexError),  # no value column
        (pd.DataFrame({"k": [1, 1], "v": ["a", "b"]}), TypeError),  # values the mean rejects
    ],
)
def test_group_by_fit_failure_prints_labels_and_raises_the_original_error(X, error, keyed, capsys):
    est = fa.GroupByMean().fit(keyed)
    before = est.aggs
    with pytest.raises(error):
        est.fit(X)
    assert capsys.readouterr().out.strip() == str(pd.DataFrame(X).columns)
    assert est.aggs is before


def test_group_by_empty_frame_gives_empty_results():
    est = fa.GroupByMean().fit(np.empty((0, 2)))
    assert len(est.aggs) == 0 and len(est.transform(np.empty((0, 2)))) == 0
    with pytest.raises(IndexError):
        est.transform(np.empty((3, 0)))


@pytest.mark.parametrize(
    "index, keys",
    [
        ([3, 1, 2], [2, 2, 3, 1]),  # whole numbers over a short range
        ([1, 10 ** 12, -5], [10 ** 12, -5, 1]),  # a wide range
        ([0.5, 2.25, -1.0], [2.25, -1.0, 0.5]),  # fractions
        ([np.nan, -0.0, 4.0], [0.0, np.nan, 4.0, -0.0]),  # NaN and signed zero
        ([1, 2], [2.0, 1.0]),  # float keys into an integer index
        ([1.0, 2.0], [2, 1]),  # integer keys into a float index
        (np.array([1, 2], dtype=np.uint8), [2, 1]),
        (["b", "a"], ["a", "b", "a"]),
        ([1, 1, 2], [1, 2]),  # not unique
    ],
)
def test_lookup_matches_label_indexing(index, keys):
    aggs = pd.Series(np.arange(len(index)) * 1.5, index=pd.Index(index, name=0), name=1)
    est = fa.GroupByMean()
    est.aggs = aggs
    keys = pd.Series(keys, name=0)
    pd.testing.assert_series_equal(est.get_val(keys), aggs.loc[keys])
    # A strided key column (the first of two) reads the same.
    both = pd.DataFrame({0: keys, 1: keys}).to_numpy()
    if both.dtype != object:
        pd.testing.assert_series_equal(est.transform(both), aggs.loc[keys])
    with pytest.raises(KeyError):
        est.get_val(pd.concat([keys, pd.Series([99.5])], ignore_index=True))


def _keyed_arrays():
    """Two-column arrays of every shape the one-pass grouping takes, and some
    it leaves to pandas, named by what they hold."""
    rng = np.random.default_rng(7)
    n = 3000
    keys = rng.integers(-20, 40, n).astype(float)
    values = rng.normal(size=n) * 1e6 + 1e9  # large offsets: summation order shows
    holes = keys.copy()
    holes[rng.random(n) < 0.1] = np.nan
    spiky = values.copy()
    spiky[rng.random(n) < 0.1] = np.nan
    spiky[:3] = [np.inf, -np.inf, np.inf]
    zeros = np.array([[-0.0, 1.0], [0.0, 2.0], [1.0, 3.0], [0.0, -0.0], [-0.0, 0.0]])
    yield "float keys and values", np.column_stack([keys, values])
    yield "missing keys and values, infinities", np.column_stack([holes, spiky])
    yield "signed zeros", zeros
    yield "signed zeros, positive first", zeros[[1, 0, 2, 3, 4]]
    # Statistics that are zeros: pandas picks the sign by its selection
    # order (median) and, on sorted keys, by numpy's reduction (min, max).
    yield "zeros of both signs in groups", np.array(
        [[1, -0.0], [2, -0.0], [1, 0.0], [2, -0.0], [3, 0.0], [2, 0.0], [3, -0.0], [2, 0.0]])
    signs = np.array([1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1])
    yield "zeros of both signs, sorted keys", np.column_stack(
        [[0.0] * 9 + [1.0, 2.0, 2.0], np.where(signs, -0.0, 0.0)])
    yield "a group of missing values only", np.array([[1.0, np.nan], [2.0, 5.0], [1.0, np.nan]])
    yield "int64", np.column_stack([keys.astype(np.int64), rng.integers(-9, 9, n)])
    yield "sorted keys", np.column_stack([np.sort(keys), values])
    yield "sorted int64", np.column_stack([np.sort(keys).astype(np.int64), rng.integers(0, 9, n)])
    yield "wide key span", np.column_stack([keys * 1e9, values])
    yield "fractional keys", np.column_stack([keys / 4, values])
    yield "keys beyond 2**53", np.array([[2.0 ** 60, 1.0], [2.0 ** 60, 3.0], [1.0, 2.0]])
    yield "int64 extremes", np.array([[2 ** 63 - 1, 1], [-2 ** 63, 2], [2 ** 63 - 1, 5]])
    yield "int32", np.column_stack([keys, values]).astype(np.int32)
    yield "float32", np.column_stack([keys, values]).astype(np.float32)
    yield "Fortran order", np.asfortranarray(np.column_stack([keys, values]))
    yield "one row", np.array([[3.0, 4.0]])


@pytest.mark.parametrize("name, X", list(_keyed_arrays()), ids=lambda v: v if isinstance(v, str) else "")
@pytest.mark.parametrize("cls", GROUP_BY)
def test_group_by_equals_pandas_bit_for_bit(cls, name, X):
    aggregate = {fa.GroupByMean: "mean", fa.GroupByStd: "std", fa.GroupByMedian: "median",
                 fa.GroupByMin: "min", fa.GroupByMax: "max"}[cls]
    frame = pd.DataFrame(X)
    expected = frame.groupby(0)[1].agg(aggregate)
    est = cls().fit(X)
    pd.testing.assert_series_equal(est.aggs, expected, check_exact=True)
    for ours, theirs in ((est.aggs.index, expected.index), (est.aggs, expected)):
        np.testing.assert_array_equal(np.signbit(ours.to_numpy()), np.signbit(theirs.to_numpy()))
    found = frame[frame[0].isin(expected.index)]
    pd.testing.assert_series_equal(est.transform(found.to_numpy()), expected.loc[found[0]],
                                   check_exact=True)


@pytest.mark.parametrize("name, X", list(_keyed_arrays()), ids=lambda v: v if isinstance(v, str) else "")
def test_frequency_equals_pandas_counts(name, X):
    frame = pd.DataFrame(X)
    expected = frame.groupby([0])[0].count()
    est = fa.Frequency().fit(X)
    pd.testing.assert_series_equal(est.hsh_, expected)
    np.testing.assert_array_equal(np.signbit(est.hsh_.index.to_numpy()),
                                  np.signbit(expected.index.to_numpy()))
    found = frame[frame[0].isin(expected.index)]
    pd.testing.assert_series_equal(est.transform(found.to_numpy()), expected.loc[found[0]])


# ------------------------------------------------------------ frequency and pair


def test_frequency_counts_first_column_and_looks_up_by_label():
    est = fa.Frequency()
    assert est.fit(np.array([[2], [2], [7], [2]])) is est
    assert est.hsh_.to_dict() == {2: 3, 7: 1} and est.hsh_.dtype == "int64" and est.hsh_.name == 0
    out = est.transform(np.array([[7], [2], [2], [7]]))
    assert list(out) == [1, 3, 3, 1] and list(out.index) == [7, 2, 2, 7]
    assert est.get_hsh(2) == 3
    # Only the first column counts, and a later fit replaces the counts.
    est.fit(np.array([[5, 9], [5, 8], [6, 9]]), y=[1, 2, 3])
    assert est.hsh_.to_dict() == {5: 2, 6: 1}
    assert list(est.transform(np.array([[6, 0], [5, 1]]))) == [1, 2]


def test_frequency_skips_missing_at_fit_and_refuses_unseen_values():
    est = fa.Frequency().fit(np.array([[1.0], [np.nan], [1.0]]))
    assert est.hsh_.to_dict() == {1.0: 2}
    for X in ([[1.0], [9.0]], [[np.nan], [9.0]]):
        with pytest.raises(KeyError, match="9"):
            est.transform(np.array(X))
    with pytest.raises(IndexError):
        fa.Frequency().fit(np.empty((3, 0)))


def test_frequency_on_a_frame_keeps_its_labels():
    frame = pd.DataFrame({"a": ["x", "y", "x"], "b": [1, 2, 3]})
    est = fa.Frequency().fit(frame)
    assert est.hsh_.name == "a" and est.hsh_.to_dict() == {"x": 2, "y": 1}
    assert list(est.transform(frame)) == [2, 1, 2]
    pd.testing.assert_frame_equal(frame, pd.DataFrame({"a": ["x", "y", "x"], "b": [1, 2, 3]}))


@pytest.mark.parametrize("dtype", [">f8", ">i8"])
def test_frequency_counts_the_other_byte_order_as_the_native_one(dtype):
    X = np.array([[2, 0], [2, 1], [7, 0], [-1, 1], [2, 0]], dtype=dtype)
    native = X.astype(X.dtype.newbyteorder("="))
    est, reference = fa.Frequency().fit(X), fa.Frequency().fit(native)
    pd.testing.assert_series_equal(est.hsh_, reference.hsh_)
    pd.testing.assert_series_equal(est.transform(X[::-1]), reference.transform(native[::-1]))
    # A frame with such a column is counted as pandas counts it.
    frame = pd.DataFrame({"a": X[:, 0]})
    try:
        expected = frame.groupby(["a"])["a"].count()
    except ValueError:  # pandas 2 cannot group it
        expected = None
    if expected is not None:
        pd.testing.assert_series_equal(fa.Frequency().fit(frame).hsh_, expected)


def test_pair_cannot_be_constructed_and_its_shell_reads_frames():
    with pytest.raises(ValueError, match="^Class def not complete$"):
        fa.Pair()
    shell = fa.Pair.__new__(fa.Pair)
    frame = pd.DataFrame({"a": [2, 7], "b": [0, 0]})
    assert shell.fit(frame) is shell and vars(shell) == {}
    with pytest.raises(IndexError):
        shell.fit(frame[["a"]])
    with pytest.raises(AttributeError):
        shell.fit(np.ones((2, 2)))
    with pytest.raises(AttributeError):
        shell.transform(frame)
    shell.hsh_ = pd.Series({2: 5, 7: 1})
    assert list(shell.transform(frame)) == [5, 1]


# ------------------------------------------------------------------------- NXOR


def test_nxor_centred_product():
    est = fa.NXOR()
    assert est.fit(np.array([[1, 10], [3, 20]])) is est
    assert (est.m1, est.m2) == (2.0, 15.0)
    X = np.array([[1, 10], [3, 20], [2, 30], [0, 5]])
    np.testing.assert_array_equal(est.transform(X), [5.0, 5.0, 0.0, 20.0])
    # A third column changes nothing; swapping the columns swaps the means only.
    np.testing.assert_array_equal(est.transform(np.column_stack([X, X[:, 0] * 9])),
                                  [5.0, 5.0, 0.0, 20.0])
    swapped = fa.NXOR().fit(np.array([[10, 1], [20, 3]]))
    assert (swapped.m1, swapped.m2) == (15.0, 2.0)
    np.testing.assert_array_equal(swapped.transform(X[:, ::-1]), [5.0, 5.0, 0.0, 20.0])


def test_nxor_mean_of_fit_data_is_the_population_covariance():
    rng = np.random.default_rng(0)
    X = rng.normal(size=(50, 2))
    out = fa.NXOR().fit(X).transform(X)
    assert out.shape == (50,)
    assert out.mean() == pytest.approx(np.cov(X.T, bias=True)[0, 1])


@pytest.mark.parametrize(
    "fit_X, transform_X, error",
    [
        (np.array([[np.nan, 1.0], [2.0, 3.0]]), np.array([[1.0, 1.0]]), None),
        (np.ones((3, 1)), None, IndexError),
        (pd.DataFrame(np.ones((3, 2))), None, Exception),
        (np.array([["a", 1], ["b", 2]], dtype=object), None, TypeError),
    ],
)
def test_nxor_missing_and_bad_input(fit_X, transform_X, error):
    if error is None:
        assert np.isnan(fa.NXOR().fit(fit_X).transform(transform_X)).all()
    else:
        with pytest.raises(error):
            fa.NXOR().fit(fit_X)


# ------------------------------------------------------- clusters and anomalies


def test_cluster_dbscan_few_rows_are_noise_identical_rows_one_cluster():
    rng = np.random.default_rng(1)
    few = rng.normal(size=(8, 2))
    est = fa.ClusterDBSCAN()
    assert est.fit(few) is est
    np.testing.assert_array_equal(est.transform(few), np.full((8, 1), -1))
    same = np.tile([[1.0, 2.0]], (12, 1))
    out = fa.ClusterDBSCAN().fit(same, y=np.arange(12)).transform(np.array([[1.0, 2.0]]))
    assert out.shape == (1, 1) and out[0, 0] == 0
    assert est.knn.n_neighbors == 7 and est.scaler.mean_.shape == (2,)
    small = fa.ClusterDBSCAN().fit(rng.normal(size=(5, 2)))
    with pytest.raises(ValueError):
        small.transform(few)  # fewer than 7 fit rows to vote


def test_cluster_dbscan_labels_new_rows_by_nearest_fit_rows():
    rng = np.random.default_rng(2)
    blobs = np.vstack([rng.normal(0, 0.05, (30, 2)), rng.normal(5, 0.05, (30, 2))])
    est = fa.ClusterDBSCAN().fit(blobs)
    out = est.transform(np.array([[0.0, 0.0], [5.0, 5.0]]))
    assert out.shape == (2, 1) and out[0, 0] != out[1, 0] and set(out.ravel()) <= {0, 1}


def test_isolation_forest_anomaly_is_deterministic():
    rng = np.random.default_rng(3)
    X = np.vstack([rng.normal(size=(60, 3)), [[40.0, 40.0, 40.0]]])
    first = fa.IsolationForestAnomaly().fit(X).transform(X)
    second = fa.IsolationForestAnomaly().fit(X, y=np.zeros(61)).transform(X)
    assert first.shape == (61, 1) and set(first.ravel()) <= {1, -1} and first[-1, 0] == -1
    np.testing.assert_array_equal(first, second)
    assert fa.IsolationForestAnomaly().fit(X).isoforest.random_state == 0
    assert fa.IsolationForestAnomaly().fit(X).transform(X[:1]).shape == (1, 1)


# ----------------------------------------------------- clone and pickle, fitted


def _fitted():
    rng = np.random.default_rng(4)
    X = np.column_stack([rng.integers(0, 3, 40), rng.normal(size=40)]).astype(float)
    for cls in [fa.Frequency, *GROUP_BY, fa.NXOR, fa.ClusterDBSCAN, fa.IsolationForestAnomaly]:
        yield pytest.param(cls().fit(X), X, id=cls.__name__)


@pytest.mark.parametrize("est, X", list(_fitted()))
def test_fitted_estimators_pickle_copy_and_clone(est, X):
    expected = np.asarray(est.transform(X))
    for other in (pickle.loads(pickle.dumps(est)), copy.deepcopy(est), clone(est, safe=False)):
        assert type(other) is type(est) and other is not est
        np.testing.assert_array_equal(np.asarray(other.transform(X)), expected)
