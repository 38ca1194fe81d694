"""ImputerWrapper, StringLabeler and ToValues: the classes for outside callers."""
import copy
import pickle
import re

import numpy as np
import pandas as pd
import pytest
import sklearn
from sklearn.base import clone
from sklearn.exceptions import NotFittedError

import zelkor_libs.quenrix.transforms.forge_addons as fa

UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"


@pytest.mark.parametrize(
    "make, pattern",
    [
        (fa.ImputerWrapper, "TA2-Imputer_" + UUID),
        (fa.StringLabeler, "TA2-StringLabeler_" + UUID),
        (fa.ToValues, "TV-_" + UUID),
    ],
)
def test_identifiers(make, pattern):
    a, b = make(), make()
    assert re.fullmatch(pattern, a.uid) and a.uid != b.uid
    assert a.long_name == a.uid
    if make is fa.ToValues:
        assert len(a.uid) == 40 and a.name == a.uid
    else:
        assert a.name in a.uid


# ------------------------------------------------------------------- ToValues


def test_to_values():
    tv = fa.ToValues()
    assert tv.get_params() == {}
    assert repr(tv) == "zelkor_libs.quenrix.transforms.forge_addons.ToValues()"
    with pytest.raises(NotImplementedError, match="^set_params not implemented yet$"):
        tv.set_params(a=1)
    with pytest.raises(TypeError):
        tv.fit(np.ones((2, 2)))
    assert tv.fit(np.ones((2, 2)), None) is tv
    frame = pd.DataFrame({"a": [1, 2], "b": [3.0, 4.0]})
    np.testing.assert_array_equal(tv.transform(frame), frame.values)
    with pytest.raises(AttributeError):
        tv.transform(np.ones((2, 2)))
    other = clone(tv)
    assert type(other) is fa.ToValues and other.uid != tv.uid
    assert pickle.loads(pickle.dumps(tv)).uid == tv.uid


# -------------------------------------------------------------- ImputerWrapper


@pytest.fixture
def int_and_float():
    return pd.DataFrame({"i": [1, 2, 3], "f": [1.0, np.nan, 3.0]})


def test_imputer_wrapper_restores_fit_dtypes_and_relabels_rows(int_and_float):
    imp = fa.ImputerWrapper()
    assert type(imp.sklimputr) is fa.Imputer
    assert imp.fit(int_and_float, None) is imp
    pd.testing.assert_series_equal(imp.dtypes_, int_and_float.dtypes)
    X = int_and_float.set_axis([10, 11, 12])
    out = imp.transform(X)
    expected = pd.DataFrame({"i": [1, 2, 3], "f": [1.0, 2.0, 3.0]})
    pd.testing.assert_frame_equal(out, expected)
    # The caller's frame is not changed.
    assert np.isnan(X.loc[11, "f"]) and list(X.index) == [10, 11, 12]


def test_imputer_wrapper_needs_y_and_a_fit():
    with pytest.raises(TypeError):
        fa.ImputerWrapper().fit(pd.DataFrame({"a": [1.0]}))
    with pytest.raises(NotFittedError):
        fa.ImputerWrapper().transform(pd.DataFrame({"a": [1.0]}))


@pytest.mark.parametrize("labels", [[0, 1, 2], ["a", "b", "c"]])
def test_imputer_wrapper_reorders_columns_to_the_fit_order(labels):
    fit = pd.DataFrame(dict(zip(labels, [[1.0, np.nan, 1.0], [5, 6, 7], [10.0, 20.0, np.nan]])))
    imp = fa.ImputerWrapper().fit(fit, None)
    shuffled = fit[[labels[2], labels[0], labels[1]]]
    out = imp.transform(shuffled)
    # Every column is filled with its own fit-time mean, never with another's.
    assert list(out.columns) == labels
    assert out[labels[0]].tolist() == [1.0, 1.0, 1.0]
    assert out[labels[1]].tolist() == [5, 6, 7] and out[labels[1]].dtype == "int64"
    assert out[labels[2]].tolist() == [10.0, 20.0, 15.0]


@pytest.mark.parametrize("columns", [["a"], ["a", "b", "z"], ["a", "a"]])
def test_imputer_wrapper_refuses_frames_without_the_fit_columns(columns):
    imp = fa.ImputerWrapper().fit(pd.DataFrame({"a": [1.0, np.nan], "b": [2.0, 3.0]}), None)
    X = pd.DataFrame(np.ones((2, len(columns))), columns=columns)
    with pytest.raises(ValueError, match="not the columns seen at fit"):
        imp.transform(X)


def test_imputer_wrapper_ignores_a_global_pandas_output_setting(int_and_float):
    imp = fa.ImputerWrapper().fit(int_and_float, None)
    X = int_and_float.set_axis([5, 6, 7])
    expected = imp.transform(X)
    with sklearn.config_context(transform_output="pandas"):
        out = fa.ImputerWrapper().fit(int_and_float, None).transform(X)
    pd.testing.assert_frame_equal(out, expected)


def test_imputer_wrapper_fit_on_an_array_fails_after_fitting_the_imputer():
    imp = fa.ImputerWrapper()
    with pytest.raises(AttributeError):
        imp.fit(np.array([[1.0, np.nan], [2.0, 3.0]]), None)
    assert not hasattr(imp, "dtypes_") and hasattr(imp.sklimputr, "statistics_")


def test_imputer_wrapper_pickles_fitted(int_and_float):
    imp = fa.ImputerWrapper().fit(int_and_float, None)
    for other in (pickle.loads(pickle.dumps(imp)), clone(imp, safe=False)):
        assert other.uid == imp.uid
        pd.testing.assert_frame_equal(other.transform(int_and_float), imp.transform(int_and_float))


# --------------------------------------------------------------- StringLabeler


@pytest.fixture
def mixed():
    """age int64, city (5 names over 100 rows), comment (100 texts), when (100 dates)."""
    n = 100
    cities = ["Oslo", "Lima", "Pune", "Kyiv", "Baku"]
    when = pd.date_range("2001-03-04 05:06:07", periods=n, freq="37h").strftime("%Y-%m-%d %H:%M:%S")
    X = np.empty((n, 4), dtype=object)
    X[:, 0] = np.arange(n) + 20
    X[:, 1] = [cities[i % 5] for i in range(n)]
    X[:, 2] = [f"free text number {i}" for i in range(n)]
    X[:, 3] = list(when)
    dtypes = [np.dtype("int64"), np.dtype("O"), np.dtype("O"), np.dtype("O")]
    return X, ["age", "city", "comment", "when"], dtypes


def test_string_labeler_labels_dates_and_drops(mixed):
    X, names, dtypes = mixed
    before = X.copy()
    sl = fa.StringLabeler()
    assert sl.fit(X, None, names, dtypes) is sl
    assert (sl.col_names_, sl.col_dtypes_, sl.col_count_) == (names, dtypes, 4)
    assert sl.string_feats_ == [1, 2, 3]
    assert sl.string_datetime_feats_ == [3] and sl.string_categorical_feats_ == [1]
    assert sl.label_maps_ == {1: {"Oslo": 0, "Lima": 1, "Pune": 2, "Kyiv": 3, "Baku": 4}}
    out = sl.transform(X)
    assert out.shape == (100, 3) and out.dtype == np.int64
    np.testing.assert_array_equal(out[:, 0], np.arange(100) + 20)
    np.testing.assert_array_equal(out[:5, 1], [0, 1, 2, 3, 4])
    expected = pd.to_datetime(X[:, 3]).as_unit("ns").astype(np.int64).values
    np.testing.assert_array_equal(out[:, 2], expected)
    assert sl.new_column_names_ == ["age", "city__catlist", "when__dt"]
    assert sl.new_column_dtypes_ == [np.dtype("int64"), np.dtype("int16"), np.dtype("int64")]
    np.testing.assert_array_equal(X, before)
    # drop_string_cols changes nothing.
    other = fa.StringLabeler(drop_string_cols=False)
    np.testing.assert_array_equal(other.fit(X, None, names, dtypes).transform(X), out)
    own = ("drop_string_cols", "uid", "long_name")
    assert {k: v for k, v in vars(other).items() if k not in own} == \
        {k: v for k, v in vars(sl).items() if k not in own}


@pytest.mark.parametrize("columns", [[2], [2, 2], []])
def test_string_labeler_dropping_every_column_gives_no_columns(mixed, columns):
    X, names, dtypes = mixed
    X = X[:, columns]  # free text alone, twice, or no column at all
    sl = fa.StringLabeler().fit(X, None, [names[c] for c in columns], [dtypes[c] for c in columns])
    assert sl.string_categorical_feats_ == sl.string_datetime_feats_ == []
    out = sl.transform(X)
    assert out.shape == (100, 0) and out.dtype == X.dtype
    assert sl.new_column_names_ == sl.new_column_dtypes_ == []


def test_string_labeler_date_switch_is_the_true_object_only(mixed):
    X, names, dtypes = mixed
    sl = fa.StringLabeler(datetime_to_epoch=1).fit(X, None, names, dtypes)
    # No date test: 100 distinct dates are not categorical and are dropped.
    assert sl.string_datetime_feats_ == [] and sl.string_categorical_feats_ == [1]
    assert sl.transform(X).shape == (100, 2)


def test_string_labeler_label_codes_and_unseen_values():
    X = np.array([["red"], ["green"], ["red"], ["blue"]], dtype=object)
    X = np.vstack([X] * 10)  # 40 rows, 3 distinct: categorical
    sl = fa.StringLabeler().fit(X, None, ["colour"], [np.dtype("O")])
    assert sl.label_maps_ == {0: {"red": 0, "green": 1, "blue": 2}}
    out = sl.transform(np.array([["yellow"], ["red"], ["blue"]], dtype=object))
    np.testing.assert_array_equal(out, [[-1], [0], [2]])


@pytest.mark.parametrize(
    "column, kind",
    [
        (["2020-01-0%d" % (i % 10) if i % 10 else "2020-01-10" for i in range(200)], "dt"),
        (["yes", "no"], "cat"),
    ],
)
def test_string_labeler_dates_win_and_two_values_are_labelled(column, kind):
    X = np.array(column, dtype=object)[:, None]
    sl = fa.StringLabeler().fit(X, None, [7], ["object"])
    assert (sl.string_datetime_feats_, sl.string_categorical_feats_) == (
        ([0], []) if kind == "dt" else ([], [0]))
    sl.transform(X)
    assert sl.new_column_names_ == ["7__" + ("dt" if kind == "dt" else "catlist")]


@pytest.mark.parametrize("empty", [[None], [np.nan], [""], [pd.NaT], [pd.NA],
                                   [None, np.nan, "", pd.NaT]],
                         ids=["None", "NaN", "empty text", "NaT", "NA", "all of them"])
def test_string_labeler_takes_a_column_without_text_for_no_date(empty):
    """An optional comment column that the fit rows leave empty."""
    comment = np.array((empty * 40)[:40], dtype=object)
    X = np.column_stack([np.arange(40), comment])
    sl = fa.StringLabeler().fit(X, None, ["id", "comment"], [np.dtype("int64"), np.dtype("O")])
    assert sl.string_datetime_feats_ == []
    later = np.array([[1, "arrived late"], [2, None]], dtype=object)
    assert sl.transform(later)[0, 0] == 1
    assert "comment__dt" not in sl.new_column_names_


def test_string_labeler_epoch_is_nanoseconds():
    X = np.array([["1970-01-01 00:00:01"], ["1970-01-01 00:00:02"]], dtype=object)
    out = fa.StringLabeler().fit(X, None, ["t"], ["object"]).transform(X)
    np.testing.assert_array_equal(out[:, 0], [1_000_000_000, 2_000_000_000])


@pytest.mark.parametrize("written, other", [("%d/%m/%Y", "10/13/2020"),
                                            ("%m/%d/%Y", "13/10/2020")])
def test_string_labeler_reads_every_batch_in_the_order_of_its_fit(written, other):
    days = pd.date_range("2020-01-01", "2020-12-31", freq="D")
    X = np.array(days.strftime(written), dtype=object)[:, None]
    sl = fa.StringLabeler().fit(X, None, ["when"], ["object"])
    # chunks of a week: most hold only texts that either order reads
    chunks = np.concatenate([sl.transform(X[i:i + 7]) for i in range(0, len(X), 7)])
    np.testing.assert_array_equal(chunks[:, 0], days.as_unit("ns").asi8)
    # a text only the other order reads is refused, named with its column
    with pytest.raises(ValueError, match=rf"^column 'when' holds '{other}': '{other}' can only "
                                         rf"be read"):
        sl.transform(np.array([["01/02/2020"], [other]], dtype=object))


@pytest.mark.parametrize("texts, dates", [
    (["2020-01-01", "2021-02-03"], [(2020, 1, 1), (2021, 2, 3)]),
    (["13/01/2020 10:30", "06/10/2020 08:00"], [(2020, 1, 13, 10, 30), (2020, 10, 6, 8)]),
], ids=["iso", "day first"])
def test_string_labeler_reads_a_numpy_text_array_as_the_object_array_of_its_texts(texts, dates):
    epochs = [pd.Timestamp(*d).value for d in dates]
    for X in (np.array(texts)[:, None], np.array(texts, dtype=object)[:, None]):
        sl = fa.StringLabeler().fit(X, None, ["when"], [np.dtype("O")])
        assert sl.string_datetime_feats_ == [0] and sl.string_categorical_feats_ == []
        for Y in (X, X.astype(object), X.astype(str)):
            np.testing.assert_array_equal(sl.transform(Y)[:, 0], epochs)


def test_string_labeler_carried_columns_keep_names_and_common_type():
    X = np.array([[1.5, "a", 3], [2.5, "b", 4]], dtype=object)
    sl = fa.StringLabeler(col_names=[10, "s", 11], col_dtypes=["float64", "object", "int64"])
    out = sl.fit(X, None).transform(X)
    assert out.dtype == np.float64
    np.testing.assert_array_equal(out, [[1.5, 0, 3], [2.5, 1, 4]])
    assert sl.new_column_names_ == [10, "s__catlist", 11]
    assert sl.new_column_dtypes_ == ["float64", np.dtype("int16"), "int64"]
    # The one-letter object code as a string is not a string column.
    coded = fa.StringLabeler().fit(X, None, ["x", "s", "y"], ["float64", "O", "int64"])
    assert coded.string_feats_ == [] and coded.transform(X).dtype == object


def test_string_labeler_fit_arguments_win_for_that_fit_only():
    X = np.array([["a", 1], ["b", 2]], dtype=object)
    sl = fa.StringLabeler(col_names=["p", "q"], col_dtypes=["object", "int64"])
    sl.fit(X, None)
    assert sl.col_names_ == ["p", "q"] and sl.string_feats_ == [0]
    sl.fit(X, None, col_names=["r", "s"], col_dtypes=["int64", "int64"])
    assert sl.col_names_ == ["r", "s"] and sl.string_feats_ == []
    assert (sl.col_names, sl.col_dtypes) == (["p", "q"], ["object", "int64"])


def test_string_labeler_reads_a_frames_dtypes_by_position():
    frame = pd.DataFrame({"n": [1, 2, 3, 4], "s": ["x", "y", "x", "x"]})
    sl = fa.StringLabeler().fit(frame.values, None, frame.columns, frame.dtypes)
    # pandas 3 types the text column as str; it is a string column all the same.
    assert sl.string_categorical_feats_ == [1]
    np.testing.assert_array_equal(sl.transform(frame.values), [[1, 0], [2, 1], [3, 0], [4, 0]])


def test_string_labeler_width_mismatch_and_unfitted():
    X = np.array([[1, 2, 3]], dtype=object)
    sl = fa.StringLabeler().fit(X, None, ["a", "b", "c"], ["int64"] * 3)
    sl.transform(X)
    with pytest.raises(ValueError, match=re.escape(
            "Input dimensions not the same as in fit (3) and predict (4)")):
        sl.transform(np.ones((1, 4), dtype=object))
    assert sl.new_column_names_ == [] and sl.new_column_dtypes_ == []
    fresh = fa.StringLabeler()
    with pytest.raises(AttributeError):
        fresh.transform(X)
    assert fresh.new_column_names_ == []


@pytest.mark.parametrize(
    "X, dtypes, error",
    [
        (np.array([["a"]], dtype=object), None, TypeError),  # no dtypes anywhere
        # texts beside numbers, which numpy cannot sort even without the gap
        (np.array([["a"], [1.5], [np.nan]], dtype=object), ["object"], TypeError),
    ],
)
def test_string_labeler_documented_failures(X, dtypes, error):
    sl = fa.StringLabeler()
    with pytest.raises(error):
        sl.fit(X, None, ["c"], dtypes).transform(X)


def test_string_labeler_static_helpers():
    nan = float("nan")
    # NaN is a key like any other: one code for the same NaN object.
    assert fa.StringLabeler.get_label_map(["b", "a", "b", nan, nan, 3]) == \
        {"b": 0, "a": 1, nan: 2, 3: 3}
    out = fa.StringLabeler.get_labels(np.array(["a", "z", "b"], dtype=object), {"a": 5, "b": 6})
    assert out.dtype == np.int64 and out.tolist() == [5, -1, 6]
    # The result takes the kind of the first code, sized to hold every code.
    out = fa.StringLabeler.get_labels(np.array(["a", "b", "z"], dtype=object),
                                      {"a": "x", "b": "long"})
    assert out.tolist() == ["x", "long", "-1"]
    with pytest.raises(ValueError):
        fa.StringLabeler.get_labels(np.array([], dtype=object), {"a": 0})
    unhashable = np.empty(1, dtype=object)
    unhashable[0] = ["a"]
    with pytest.raises(TypeError):
        fa.StringLabeler.get_labels(unhashable, {"a": 0})


@pytest.mark.parametrize("gap", ["nan", "none", "both"])
def test_string_labeler_gives_missing_cells_one_label(gap):
    """A category column with gaps is labelled; every missing cell, whatever
    object holds it, gets the one label of its own, after a pickle too."""
    rng = np.random.default_rng(4)
    sex = rng.choice(["male", "female"], 120).astype(object)
    gaps = np.arange(3, 120, 11)
    # Each gap its own NaN object, or None, or both kinds.
    sex[gaps] = [float("nan") if gap == "nan" or (gap == "both" and i % 2) else None
                 for i in range(len(gaps))]
    X = np.column_stack([np.arange(120), sex])
    sl = fa.StringLabeler().fit(X, None, ["id", "sex"], [np.dtype("int64"), np.dtype("O")])
    assert sl.string_categorical_feats_ == [1]
    assert sorted(sl.label_maps_[1].values()) == [0, 1, 2]
    later = X[gaps[:4]].copy()
    later[:, 1] = [np.nan, None, float("nan"), pd.NaT]
    for fitted in (sl, pickle.loads(pickle.dumps(sl))):
        codes = fitted.transform(X)[:, 1]
        (missing,) = set(codes[gaps])
        assert set(np.delete(codes, gaps)) == {0, 1, 2} - {missing}
        assert fitted.transform(later)[:, 1].tolist() == [missing] * 4


def test_string_labeler_pickles_and_copies_fitted(mixed):
    X, names, dtypes = mixed
    sl = fa.StringLabeler().fit(X, None, names, dtypes)
    expected = sl.transform(X)
    for other in (pickle.loads(pickle.dumps(sl)), copy.deepcopy(sl), clone(sl, safe=False)):
        np.testing.assert_array_equal(other.transform(X), expected)
        assert other.label_maps_ == sl.label_maps_
