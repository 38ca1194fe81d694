"""TA1, TA2, TAM, TNoOp and Tproxy: candidates, constraint checks through the
graph cache, column computation, naming and descriptions."""
import multiprocessing
import pickle
import random
import re

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.decomposition import PCA
from sklearn.kernel_approximation import Nystroem

from zelkor_libs.quenrix.transforms import formula_bank as fb
from zelkor_libs.quenrix.transforms.candidate_forge import (TA1, TA2, TAM, CandidatesSpaceDescriptor,
                                                            TNoOp, Tproxy)
from zelkor_libs.utils import column_predicates as cp

NAMES = ["pos", "mixed", "flag", "other"]


@pytest.fixture
def X():
    """Four float columns: positive, with negatives, two-valued (categorical), positive."""
    rng = np.random.RandomState(0)
    return np.column_stack([rng.rand(40) * 10 + 1, rng.rand(40) * 10 - 5,
                            np.arange(40) % 2, rng.rand(40) + 2])


def dtypes(X):
    return [X.dtype] * X.shape[1]


def sqrt_ta1(**kw):
    return TA1(np.sqrt, "sqrt", ["numeric"], [cp.is_non_negative, cp.is_not_categorical], **kw)


def ta2(fun, name, **kw):
    return TA2(fun, name, ["numeric"], [cp.is_not_categorical], ["numeric"], [cp.is_not_categorical], **kw)


def fitted(t, X, names=NAMES):
    return t.fit(X, None, names, dtypes(X))


def recorder(name, answer, log):
    def predicate(col):
        log.append((name, col))
        return answer
    predicate.__name__ = name
    return predicate


# --- constraint checks ------------------------------------------------------

def test_sqrt_skips_negative_and_categorical_columns(X):
    # is_non_negative answers a numpy False for the column with negatives.
    assert fitted(sqrt_ta1(), X).colids_ == [0, 3]


@pytest.mark.parametrize("answer, rejects", [
    (False, True), (np.False_, True), (None, False), (0, False), ([], False), (np.True_, False),
])
def test_answers_that_reject_and_raw_answers_cached(answer, rejects, make_graph):
    graph = make_graph()
    t = TA1(np.sqrt, "t", ["numeric"], [recorder("p", answer, [])], tgraph=graph)
    col = np.ones(3)
    assert t.all_fc_satisifed(col, "c") is (not rejects)
    assert graph.cache[("p", "c")] is answer
    # the cached answer counts the same
    assert t.all_fc_satisifed(col, "c") is (not rejects)


def test_cache_is_shared_between_transforms_by_names(make_graph):
    graph, log = make_graph(), []
    pred = recorder("p", True, log)
    a = TA1(np.sqrt, "a", ["numeric"], [pred], tgraph=graph)
    b = TA2(np.add, "b", ["numeric"], [], ["numeric"], [pred], tgraph=graph)
    assert a.all_fc_satisifed(np.ones(2), "c")
    assert b.all_fc2_satisifed(np.zeros(2), "c")
    assert len(log) == 1
    assert graph.calls == [("contains", "p", "c"), ("add", "p", "c", True),
                           ("contains", "p", "c"), ("satisfy", "p", "c")]


def test_first_rejection_stops_and_no_graph_recomputes(make_graph):
    graph, log = make_graph(), []
    t = TA1(np.sqrt, "t", ["numeric"], [recorder("no", False, log), recorder("yes", True, log)],
            tgraph=graph)
    assert t.all_fc_satisifed(np.ones(2), "c") is False
    assert [n for n, _ in log] == ["no"] and ("yes", "c") not in graph.cache
    plain = TA1(np.sqrt, "t", ["numeric"], [recorder("yes", True, log)])
    plain.all_fc_satisifed(np.ones(2), "c")
    plain.all_fc_satisifed(np.ones(2), "c")
    assert [n for n, _ in log] == ["no", "yes", "yes"]
    empty = TA1(np.sqrt, "t", ["numeric"], [], tgraph=graph)
    calls = len(graph.calls)
    assert empty.all_fc_satisifed(np.ones(2), "c") and len(graph.calls) == calls


def test_cached_rejection_is_not_recomputed(make_graph):
    log = []
    graph = make_graph(cache={("p", "c"): np.False_})
    t = TA1(np.sqrt, "t", ["numeric"], [recorder("p", True, log)], tgraph=graph)
    assert t.all_fc_satisifed(np.ones(2), "c") is False and log == []


def test_graph_errors_propagate():
    class Failing:
        def fcache_contains_key(self, *a):
            raise RuntimeError("graph down")

    t = TA1(np.sqrt, "t", ["numeric"], [cp.is_positive], tgraph=Failing())
    with pytest.raises(RuntimeError, match="graph down"):
        t.all_fc_satisifed(np.ones(2), "c")


def test_name_reading_predicates_get_a_named_series():
    log = []
    t = TA1(np.sqrt, "t", ["numeric"], [recorder("is_epoch", True, log), recorder("other", True, log)])
    t.all_fc_satisifed(np.arange(3), "when")
    (_, first), (_, second) = log
    assert isinstance(first, pd.Series) and first.name == "when"
    assert isinstance(second, np.ndarray)


# --- candidates and fit -----------------------------------------------------

@pytest.mark.parametrize("name, expected", [
    ("sum", [(0, 1), (0, 2), (1, 2)]),
    ("diff", [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]),
    (None, [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]),
])
def test_ta2_enumeration_folds_commutative_names(name, expected):
    X = np.random.RandomState(1).rand(30, 3)
    t = ta2(np.add, name)
    assert t.get_candidates(X, ["a", "b", "c"], dtypes(X)) == expected
    assert t.get_candidates_space_descriptor(X, ["a", "b", "c"], dtypes(X)).get_size() == 6


def test_ta2_folding_can_swap_positions():
    X = np.random.RandomState(1).rand(30, 3)
    t = TA2(np.multiply, "product", ["int64"], [], ["float64"], [])
    assert t.get_candidates(X, list("abc"), ["float64", "float64", "int64"]) == [(0, 2), (1, 2)]


def test_types_filter_before_predicates():
    log = []
    X = np.zeros((5, 2))
    t = TA1(np.sqrt, "t", ["int"], [recorder("p", True, log)])
    assert t.get_candidates(X, ["a", "b"], dtypes(X)) == [] and log == []
    empty = np.zeros((5, 0))
    assert TA1(np.sqrt).get_candidates(empty, [], []) == []
    assert ta2(np.add, "sum").get_candidates_space_descriptor(empty, [], []).get_size() == 0


def test_dtype_lookup_failure_prints_then_raises(X, capsys):
    with pytest.raises(IndexError):
        sqrt_ta1().get_candidates(X, NAMES, dtypes(X)[:3])
    out = capsys.readouterr().out.split("\n")
    assert out[0] == "4" and len(out) == 2 + 40


def test_failed_search_leaves_no_stale_candidates(X):
    t = fitted(sqrt_ta1(), X)
    with pytest.raises(IndexError):
        t.fit(X, None, NAMES, dtypes(X)[:3])
    assert t.colids_ is None
    t2 = fitted(ta2(np.add, "sum"), X)
    with pytest.raises(IndexError):
        t2.fit(X, None, NAMES, dtypes(X)[:3])
    assert t2.colid_pairs_ is None


@pytest.mark.parametrize("cap", [None, 2.0, np.int64(1), True, 12, 100])
def test_caps_that_do_not_apply(cap, make_graph):
    X = np.random.RandomState(2).rand(30, 4)
    t = fitted(ta2(np.subtract, "diff", tgraph=make_graph(cap)), X)
    assert len(t.colid_pairs_) == 12 and t.colid_pairs_[0] == (0, 1)


@pytest.mark.parametrize("transform", [sqrt_ta1, lambda **kw: ta2(np.add, "sum", **kw)])
def test_cap_samples_reproducibly_from_the_descriptor(transform, make_graph):
    X = np.random.RandomState(2).rand(30, 4) + 1
    names = list("abcd")
    t = transform(tgraph=make_graph(3))
    desc = t.get_candidates_space_descriptor(X, names, dtypes(X))
    random.seed(11)
    expected = [desc.get_candidate(i) for i in sorted(random.sample(range(desc.get_size()), 3))]
    random.seed(11)
    got = t.fit(X, None, names, dtypes(X))
    got = getattr(t, "colids_", None) if isinstance(t, TA1) else t.colid_pairs_
    assert got == expected and len(got) == 3
    assert all(isinstance(c, int) for c in got) or all(len(c) == 2 for c in got)


def test_cap_zero_leaves_no_candidates(X, make_graph):
    assert fitted(sqrt_ta1(tgraph=make_graph(0)), X).colids_ == []


def test_apply_all_false(X, capsys):
    one = X[:, :1]
    t = sqrt_ta1(apply_all=False)
    assert t.fit(one, None, ["pos"], dtypes(one)) is t and t.colids_ == [0]
    assert t.fit(X, None, NAMES, dtypes(X)) is None and t.colids_ == [0]
    assert capsys.readouterr().out == "More columns than 1 provided for apply_all in transform sqrt\n"


def test_fit_reuses_earlier_names_and_rebuilds_descriptions(X):
    t = fitted(sqrt_ta1(), X)
    first = t.col_as_json_objects_
    t.fit(X, None)
    assert t.col_names_ == NAMES and t.col_as_json_objects_ == first
    assert t.col_as_json_objects_ is not first
    given = [{"featureName": n, "type": "feature", "x": 1} for n in NAMES]
    assert sqrt_ta1(col_as_json_objects=given).fit(X, None, NAMES, dtypes(X)).col_as_json_objects_ is given


def test_constructor_defaults_and_uids():
    t = TA1(np.sqrt)
    assert (t.name, t.datatypes, t.feat_constraints, t.tgraph, t.apply_all) == ("sqrt", None, [], None, True)
    assert re.fullmatch(r"TA1-sqrt_[0-9a-f-]{36}", t.uid) and t.long_name == t.uid
    t2 = TA2(np.add, None, ["numeric"], None, ["numeric"], None)
    assert t2.name == "add" and t2.uid.startswith("TA2-None_") and t2.feat_constraints1 == []
    assert t2._datatypes_converted is False
    assert TA1(np.sqrt).uid != TA1(np.sqrt).uid


# --- transform --------------------------------------------------------------

def test_ta1_columns_names_and_descriptions(X):
    t = fitted(sqrt_ta1(), X)
    out = t.transform(X)
    assert out.shape == (40, 6) and np.array_equal(out[:, :4], X)
    assert np.allclose(out[:, 4:], np.sqrt(X[:, [0, 3]]))
    assert t.new_column_names_ == ["sqrt(pos)", "sqrt(other)"]
    assert t.new_column_dtypes_ == [np.dtype("float64")] * 2
    desc = t.new_column_as_json_objects_[0]
    assert list(desc) == ["functionName", "type", "parameter"]
    assert desc["parameter"][0] is t.col_as_json_objects_[0]


def test_ta2_names_nest_descriptions(X):
    first = fitted(sqrt_ta1(), X)
    out = first.transform(X)
    names = NAMES + first.new_column_names_
    jsons = first.col_as_json_objects_ + first.new_column_as_json_objects_
    t = ta2(np.subtract, "diff")
    t.fit(out, None, names, dtypes(out), jsons)
    new = t.transform(out, return_new_cols_only=True)
    i = t.colid_pairs_.index((4, 0))
    assert t.new_column_names_[i] == "diff(sqrt(pos)__pos)"
    assert np.allclose(new[:, i], out[:, 4] - out[:, 0])
    param = t.new_column_as_json_objects_[i]["parameter"]
    assert param[0]["parameter"][0] == {"featureName": "pos", "type": "feature"}
    assert param[1] is jsons[0]


def test_non_finite_results_become_zero():
    X = np.array([[0.0, 1.0], [2.0, 0.0], [0.0, 0.0], [3.0, 4.0]])
    t = TA2(np.true_divide, "divide", ["numeric"], [], ["numeric"], [])
    t.fit(X, None, ["a", "b"], dtypes(X))
    with np.errstate(all="ignore"):
        out = t.transform(X, return_new_cols_only=True)
    assert out.tolist() == [[0.0, 0.0], [0.0, 0.0], [0.0, 0.0], [0.75, 4 / 3]]
    t1 = TA1(np.log, "log", ["numeric"], [])
    t1.fit(X, None, ["a", "b"], dtypes(X))
    with np.errstate(all="ignore"):
        assert t1.transform(X, return_new_cols_only=True)[:3, 0].tolist() == [0.0, np.log(2), 0.0]


@pytest.mark.parametrize("fun", [np.asarray, lambda c: c, lambda c: pd.Series(c)])
def test_callers_matrix_is_never_written(fun):
    X = np.array([[np.nan, 1.0], [np.inf, 2.0]])
    t = TA1(fun, "same", ["numeric"], [])
    t.fit(X, None, ["a", "b"], dtypes(X))
    out = t.transform(X, return_new_cols_only=True)
    assert out[:, 0].tolist() == [0.0, 0.0]
    assert np.isnan(X[0, 0]) and np.isinf(X[1, 0])


def test_clashing_names_get_digit_suffixes():
    X = np.ones((3, 3))
    t = TA1(np.sqrt, "sqrt", ["numeric"], [])
    t.fit(X, None, ["a", "sqrt(a)", "a"], dtypes(X))
    t.transform(X)
    first, second, third = t.new_column_names_
    assert re.fullmatch(r"sqrt\(a\)(-\d)+", first)
    assert second == "sqrt(sqrt(a))"
    assert re.fullmatch(r"sqrt\(a\)(-\d)+", third) and third != first


def test_integer_names_are_written_in_decimal():
    X = np.ones((3, 2))
    t = ta2(np.add, "sum")
    t = TA2(np.add, "sum", ["numeric"], [], ["numeric"], [])
    t.fit(X, None, [10, 20], dtypes(X))
    t.transform(X)
    assert t.new_column_names_ == ["sum(10__20)"]


def test_no_candidates():
    X = np.ones((3, 2))
    t = TA1(np.sqrt, "sqrt", ["int"], []).fit(X, None, ["a", "b"], dtypes(X))
    assert t.transform(X) is X
    empty = t.transform(X, return_new_cols_only=True)
    assert empty.shape == (3, 0) and empty.dtype == np.float32
    assert t.new_column_names_ == [] and t.new_column_as_json_objects_ == []


def test_ta1_transform_guards(X, capsys):
    t = fitted(sqrt_ta1(), X)
    with pytest.raises(AssertionError):
        t.transform(pd.DataFrame(X))
    t.apply_all = False
    assert t.transform(X) is None
    assert capsys.readouterr().out == (" More than admissible number of columns provided for transform "
                                       "with apply_all=False for transform sqrt\n")
    t.apply_all = 0
    assert t.transform(X).shape == (40, 6)
    with pytest.raises(AttributeError):
        sqrt_ta1().transform(X)


def test_dates_from_epochs_give_one_column_per_part():
    X = np.array([[0], [1_000_000_000], [1_600_000_000]], dtype=np.int64) * 10**9
    t = TA1(fb.date_extract, "dtextr", ["int64"], [cp.is_epoch])
    t.fit(X, None, ["created_time"], [X.dtype])
    assert t.colids_ == [0]
    out = t.transform(X, return_new_cols_only=True)
    assert out.shape == (3, 6)
    assert out[1].tolist() == [9, 36, 9, 2001, 6, 1]  # 2001-09-09 01:46:40, a Sunday
    assert t.new_column_names_ == [f"dtextr(created_time)_{j}" for j in range(6)]
    assert [d["parameter"][0] for d in t.new_column_as_json_objects_] == [
        {"output_index": j} for j in range(6)]


# --- the process pool -------------------------------------------------------

def failing(col):
    raise ValueError("bad column")


@pytest.mark.parametrize("make", [sqrt_ta1, lambda **kw: ta2(np.add, "sum", **kw)])
def test_pool_gives_the_sequential_result_and_leaves_no_worker(make, X, make_graph):
    sequential = fitted(make(), X)
    expected = sequential.transform(X)
    t = fitted(make(tgraph=make_graph(multiprocessing=True)), X)
    assert np.array_equal(t.transform(X, n_jobs=2), expected)
    assert t.new_column_names_ == sequential.new_column_names_
    assert t.new_column_as_json_objects_ == sequential.new_column_as_json_objects_
    assert multiprocessing.active_children() == []


def test_pool_switch_and_worker_errors(X, make_graph):
    # multiprocessing == 1: TA1 stays sequential (n_jobs unused), TA2 takes the pool.
    assert fitted(sqrt_ta1(tgraph=make_graph(multiprocessing=1)), X).transform(X, n_jobs=0).shape == (40, 6)
    with pytest.raises(ValueError):
        fitted(ta2(np.add, "sum", tgraph=make_graph(multiprocessing=1)), X).transform(X, n_jobs=0)
    t = TA1(failing, "f", ["numeric"], [], tgraph=make_graph(multiprocessing=True))
    t.fit(X, None, NAMES, dtypes(X))
    with pytest.raises(ValueError, match="bad column"):
        t.transform(X, n_jobs=2)
    assert not hasattr(t, "new_column_names_")
    assert multiprocessing.active_children() == []


# --- clone and pickle -------------------------------------------------------

@pytest.mark.parametrize("make", [sqrt_ta1, lambda: ta2(np.add, "sum"), lambda: TAM(PCA(), "pca")])
def test_clone_and_pickle_of_fitted_transforms(make, X):
    t = fitted(make(), X)
    expected = t.transform(X)
    again = pickle.loads(pickle.dumps(t))
    assert np.allclose(again.transform(X), expected)
    fresh = clone(t)
    assert type(fresh) is type(t) and not hasattr(fresh, "new_column_names_")
    assert fresh.get_params().keys() == t.get_params().keys()
    assert np.allclose(fitted(fresh, X).transform(X), expected)


# --- TAM ---------------------------------------------------------------------

class Flat:
    """An estimator whose fit returns None and whose output has NaN and inf."""

    def fit(self, X):
        self.seen_ = X.shape
        return None

    def transform(self, X):
        out = np.ones((X.shape[0], 2))
        out[0, 0], out[1, 1] = np.nan, -np.inf
        return out


def test_tam_names_candidates_and_descriptions(X):
    pca = PCA()
    t = TAM(pca, None)
    assert t.name == "PCA" and t.uid.startswith("TAM-None_")
    t.fit(X, None, ["pca_1", "b", "c", "d"], dtypes(X))
    assert t.cands == [(0, 1, 2, 3)] and not hasattr(pca, "components_")
    out = t.transform(X)
    assert out.shape == (40, 8)
    assert t.new_column_names_[0] == "PCA_0"
    assert TAM(Flat, None).name == "type"

    clash = TAM(PCA(), "pca").fit(X, None, ["pca_1", "b", "c", "d"], dtypes(X))
    clash.transform(X)
    assert re.fullmatch(r"pca_1(-\d)+", clash.new_column_names_[1])
    assert clash.new_column_as_json_objects_[1] == {"featureName": clash.new_column_names_[1],
                                                    "type": "feature"}
    desc = clash.get_candidates_space_descriptor(X, None, None)
    assert desc.get_size() == 1
    with pytest.raises(IndexError):
        desc.get_candidate(1)


def test_tam_nystroem_width():
    X = np.random.RandomState(3).rand(100, 7)
    t = TAM(Nystroem(n_components=10), "nystroem").fit(X, None, list("abcdefg"), dtypes(X))
    assert t.transform(X).shape == (100, 17)
    assert t.new_column_names_ == [f"nystroem_{i}" for i in range(10)]


def test_tam_cleans_output_and_keeps_fitted_clone(X):
    t = TAM(Flat, "flat").fit(X, "ignored", NAMES, dtypes(X))
    assert isinstance(t.trans_class_obj_, Flat) and t.trans_class_obj_.seen_ == (40, 4)
    new = t.transform(X, return_new_cols_only=True)
    assert new[0, 0] == 0 and new[1, 1] == 0 and new.shape == (40, 2)
    assert t.transform(X)[:2, 4:].tolist() == [[0, 1], [1, 0]]


def test_tam_descriptions_and_missing_names(X):
    given = [{"featureName": "z", "type": "feature"}] * 4
    assert TAM(PCA(), "pca", col_as_json_objects=given).fit(X, None, NAMES).col_as_json_objects_ is given
    t = TAM(PCA(), "pca").fit(X, None)
    assert t.col_as_json_objects_ is None
    with pytest.raises(TypeError):
        t.transform(X)
    with pytest.raises(AttributeError):
        TAM(PCA(), "pca").transform(X)


# --- TNoOp and Tproxy ---------------------------------------------------------

def test_tnoop(X):
    t = TNoOp(np.sqrt, "noop", ["numeric"], None)
    assert t.fun is None and t.feat_constraints == []
    assert re.fullmatch(r"TNoOp-noop_[0-9a-f-]{36}", t.uid) and t.long_name == t.uid
    assert t.uid != TNoOp(None, "noop", None, None).uid
    assert t.fit(X, None) is t and t.fit(X, None).colids_ == []
    frame = pd.DataFrame(X)
    assert t.transform(X) is X and t.transform(frame) is frame
    assert t.get_params() == {"fun": None, "name": "noop", "datatypes": ["numeric"],
                              "feat_constraints": [], "tgraph": None}


def test_tproxy(X):
    inner = fitted(ta2(np.add, "sum"), X)
    proxy = Tproxy(inner)
    assert (proxy.name, proxy.long_name, proxy.uid) == ("sum", inner.long_name, inner.long_name)
    assert proxy.uid.startswith("TA2-sum_")
    pairs = inner.colid_pairs_
    assert proxy.fit(None, None, None, None) is proxy and inner.colid_pairs_ is pairs
    out = proxy.transform(X, n_jobs=5)
    assert np.array_equal(out, inner.transform(X))
    assert proxy.new_column_names_ == inner.new_column_names_
    proxy.transform(X)
    assert proxy.new_column_names_ is inner.new_column_names_
    with pytest.raises(AttributeError):
        Tproxy(object())


def test_namestr_finds_keys_by_identity():
    obj, equal = [1], [1]
    assert TA1(np.sqrt).namestr(obj, {"a": obj, "b": equal, "c": obj}) == ["a", "c"]
    assert ta2(np.add, "sum").namestr(obj, {}) == []


@pytest.mark.parametrize("name, width", [("clusterdbscan", 1), ("isoforestanomaly", 1), ("nystroem", 10)])
def test_factory_whole_matrix_transforms(name, width, X):
    from zelkor_libs.quenrix.transforms.candidate_forge import TransformBase

    t = TransformBase.GetTransformObj(name).fit(X, None, NAMES, dtypes(X))
    out = t.transform(X)
    assert out.shape == (40, 4 + width)
    assert t.new_column_names_ == [f"{name}_{i}" for i in range(width)]


def test_ta2_keeps_the_first_two_elements_of_each_candidate(X):
    t = ta2(np.add, "sum")
    t.get_candidates = lambda df, names, types: [[0, 1, 9], [3, 2]]
    assert fitted(t, X).colid_pairs_ == [(0, 1), (3, 2)]


def test_non_numeric_frames():
    X = np.array([["a", "b"], ["c", "d"]], dtype=object)
    t = sqrt_ta1().fit(X, None, ["x", "y"], dtypes(X))
    assert t.colids_ == [] and t.transform(X) is X
    forced = TA1(np.sqrt, "sqrt", ["object"], []).fit(X, None, ["x", "y"], dtypes(X))
    with pytest.raises(TypeError):
        forced.transform(X)
    with pytest.raises(ValueError):
        TAM(PCA(), "pca").fit(X, None, ["x", "y"], dtypes(X))
    assert X.tolist() == [["a", "b"], ["c", "d"]]


def integer_matrix():
    rng = np.random.RandomState(0)
    return np.column_stack([rng.randint(0, 5, 60), rng.randint(0, 40, 60),
                            rng.randint(0, 10 ** 6, 60)]), ["grp", "code", "val"]


def geo_matrix():
    rng = np.random.RandomState(0)
    return np.column_stack([rng.rand(60) * 10, rng.rand(60) * 80, rng.rand(60) * 170,
                            rng.rand(60) * 80, rng.rand(60) * 170]), \
        ["dist", "lat_a", "long_a", "lat_b", "long_b"]


@pytest.mark.parametrize("name, data, count", [
    ("freq", integer_matrix, 2),  # "val" is too unique
    ("groupbymean", integer_matrix, 3),
    ("pair", integer_matrix, 2),
    ("stdscaler", geo_matrix, 5),
    ("binning", geo_matrix, 5),
    ("distance", geo_matrix, 4),  # latitude, longitude, the other latitude, the other longitude
])
def test_factory_fitted_and_general_rows_end_to_end(name, data, count):
    from zelkor_libs.quenrix.transforms.candidate_forge import TransformBase

    X, names = data()
    before = X.copy()
    t = TransformBase.GetTransformObj(name).fit(X, None, names, dtypes(X))
    out = t.transform(X)
    assert out.shape == (60, X.shape[1] + count) and np.array_equal(out[:, :X.shape[1]], X)
    assert len(t.new_column_names_) == count
    assert all(n.startswith(name + "(") for n in t.new_column_names_)
    assert np.array_equal(X, before)
