"""TGen, TB1 and TB2: candidates, feature-constraint checks through the
caller's graph, capped fits, outputs, names and descriptions."""
import multiprocessing
import pickle
import random

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp
from sklearn.base import clone
from sklearn.preprocessing import OneHotEncoder, StandardScaler

from zelkor_libs.quenrix.transforms import candidate_forge as cf
from zelkor_libs.quenrix.transforms.candidate_forge import TB1, TB2, TGen
from zelkor_libs.utils import column_predicates as cp


@pytest.fixture
def table():
    """Three float columns a, b, c and one int column k."""
    X = np.array([[1.0, 2.0, 3.0, 1], [4.0, 5.0, np.nan, 2], [7.0, 8.0, 9.0, 1],
                  [0.5, 1.5, 2.5, 2]])
    return X, ["a", "b", "c", "k"], [np.dtype("float64")] * 3 + ["int64"]


def numeric_tgen(fun=np.add, arg_count=2, fcs=None, **kwargs):
    return TGen(fun, kwargs.pop("name", "f"), arg_count, [["float"]] * arg_count,
                fcs or [[] for _ in range(arg_count)], **kwargs)


class Doubler:
    """An estimator whose transform doubles its columns; counts fits."""

    def __init__(self):
        self.fits = 0

    def fit(self, X):
        self.fits += 1
        self.width_ = X.shape[1]

    def transform(self, X):
        return X * 2


class Returning:
    """An estimator whose transform returns a value given at class level."""

    result = None

    def fit(self, X, *rest):
        return self

    def transform(self, *columns):
        return type(self).result


# --- TGen construction and candidates ---------------------------------------


class NotAnEstimator:
    fit = staticmethod(lambda X: None)
    transform = "not callable"


@pytest.mark.parametrize(
    "fun, kind",
    [(np.add, "A"), (lambda a, b: a, "A"), (StandardScaler, "B"), (StandardScaler(), "B"),
     (NotAnEstimator(), "A")],
)
def test_tgen_kind_of_fun(fun, kind):
    assert TGen(fun, "f", 1, [["float"]], [[]]).transform_type == kind


def test_tgen_identity_and_parameters():
    t = TGen(np.add, None, 2, [["float"], ["int"]], [[], [cp.is_positive]])
    assert t.name == "add"
    assert t.uid.startswith("Tgen-None_") and len(t.uid) == len("Tgen-None_") + 36
    assert t.long_name == t.uid != TGen(np.add, None, 2, [[1], [2]], [[], []]).uid
    assert list(t.get_params()) == ["fun", "name", "arg_count", "datatypes_list",
                                    "feat_constraints_list", "tgraph", "apply_all",
                                    "col_names", "col_dtypes", "col_as_json_objects"]
    assert t.get_params()["name"] is None or t.get_params()["name"] == "add"
    assert clone(t).datatypes_list == t.datatypes_list


@pytest.mark.parametrize(
    "arg_count, types, fcs, message",
    [(0, [], [], "Need at least 1 argument. Provided 0"),
     (2, [["int"]], [[], []], "Argument count does not match datatype_list (1) or fc_list (2)")],
)
def test_tgen_rejects_inconsistent_arguments(arg_count, types, fcs, message):
    with pytest.raises(ValueError) as error:
        TGen(np.add, "f", arg_count, types, fcs)
    assert str(error.value) == message


def test_tgen_candidates_are_ordered_tuples_of_distinct_qualifying_columns(table):
    X, names, dtypes = table
    t = numeric_tgen()
    expected = [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    assert t.get_candidates(X, names, dtypes) == expected
    assert t.get_candidates_space_descriptor(X, names, dtypes).get_size() == 6
    one = numeric_tgen(arg_count=1)
    assert one.get_candidates(X, names, [str(d) for d in dtypes]) == [(0,), (1,), (2,)]
    mixed = TGen(np.add, "f", 2, [["int"], ["float"]], [[], []])
    assert mixed.get_candidates(X, names, dtypes) == [(3, 0), (3, 1), (3, 2)]
    same = TGen(np.add, "f", 2, [["int"], ["int"]], [[], []])
    assert same.get_candidates(X, names, dtypes) == []
    given = [(0,)]
    assert t.get_candidates_sub(X, 2, given, names, dtypes) is given


def test_tgen_predicates_run_only_on_columns_of_accepted_type(table):
    X, names, dtypes = table
    seen = []

    def is_wide(dfc):
        seen.append(dfc.dtype)
        return bool(dfc.max() > 5)

    t = TGen(np.sqrt, "f", 1, [["int"]], [[is_wide]])
    assert t.get_candidates(X, names, dtypes) == []
    assert len(seen) == 2  # column k only, by the enumeration and the descriptor


# --- Feature-constraint checks through the graph ----------------------------


def answering(value, calls=None, name=None):
    def predicate(dfc):
        if calls is not None:
            calls.append(predicate.__name__)
        return value

    predicate.__name__ = name or f"answers_{value!r}"
    return predicate


def test_constraint_check_without_graph_calls_predicates_every_time():
    calls = []
    t = TB1(StandardScaler, "s", ["float64"], [answering(True, calls)])
    column = np.arange(3.0)
    assert t.all_fc_satisifed(column, "a") is True
    assert t.all_fc_satisifed(column, "a") is True
    assert len(calls) == 2


def test_constraint_check_stops_at_false_and_caches_it(make_graph):
    calls = []
    graph = make_graph()
    p1, p2 = answering(False, calls, "p1"), answering(True, calls, "p2")
    t = TGen(np.sqrt, "f", 1, [["float"]], [[p1, p2]], tgraph=graph)
    assert t.all_fc_satisifed([p1, p2], np.arange(3.0), "a") is False
    assert calls == ["p1"]
    assert graph.calls == [("contains", "p1", "a"), ("add", "p1", "a", False)]
    # A cached False rejects without calling the predicate and adds nothing.
    assert t.all_fc_satisifed([p1, p2], np.arange(3.0), "a") is False
    assert calls == ["p1"] and graph.calls[-1] == ("satisfy", "p1", "a")


@pytest.mark.parametrize(
    "answer, passes",
    [(np.False_, False), (False, False), (None, True), (0, True), (np.True_, True), ("", True)],
)
def test_constraint_answers_reject_only_as_false(make_graph, answer, passes):
    graph = make_graph()
    t = TB1(StandardScaler, "s", ["float64"], [answering(answer, name="p")], tgraph=graph)
    assert t.all_fc_satisifed(np.arange(3.0), "a") is passes
    assert graph.cache[("p", "a")] is answer
    assert t.all_fc_satisifed(np.arange(3.0), "a") is passes  # from the cache


def test_predicates_with_one_name_share_one_cache_entry(make_graph):
    calls = []
    graph = make_graph()
    first, second = answering(False, calls, "same"), answering(True, calls, "same")
    t = TB1(StandardScaler, "s", ["float64"], [first], tgraph=graph)
    assert t.all_fc_satisifed(np.arange(3.0), "a") is False
    t.feat_constraints = [second]
    assert t.all_fc_satisifed(np.arange(5.0), "a") is False
    assert calls == ["same"]


def test_errors_of_graph_and_predicates_propagate(table):
    X, names, dtypes = table

    class Broken:
        max_feature_generate_one_node = None

        def fcache_contains_key(self, *args):
            raise RuntimeError("graph down")

    t = numeric_tgen(fcs=[[cp.is_positive], []], tgraph=Broken())
    with pytest.raises(RuntimeError, match="graph down"):
        t.fit(X, None, names, dtypes)
    with pytest.raises(AttributeError):
        numeric_tgen(fcs=[[cp.is_positive], []], tgraph=0).get_candidates(X, names, dtypes)


# --- TGen fit -----------------------------------------------------------------


@pytest.mark.parametrize("cap", [None, 10.0, True, np.int64(2), 6, 7])
def test_tgen_fit_without_an_effective_cap_takes_every_candidate(table, make_graph, cap):
    X, names, dtypes = table
    t = numeric_tgen(tgraph=make_graph(max_feature_generate_one_node=cap))
    assert t.fit(X, "ignored", names, dtypes) is t
    assert t.candidates_ == [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    assert not hasattr(t, "tobjects_")


def test_tgen_capped_fit_draws_candidates_reproducibly(table, make_graph):
    X, names, dtypes = table
    t = numeric_tgen(tgraph=make_graph(max_feature_generate_one_node=2))
    random.seed(11)
    first = t.fit(X, None, names, dtypes).candidates_
    random.seed(11)
    assert t.fit(X, None, names, dtypes).candidates_ == first
    everything = [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    assert len(first) == 2 and first[0] != first[1]
    assert everything.index(first[0]) < everything.index(first[1])
    t.tgraph.max_feature_generate_one_node = 0
    assert t.fit(X, None, names, dtypes).candidates_ == []
    one = numeric_tgen(fun=np.sqrt, arg_count=1, tgraph=make_graph(max_feature_generate_one_node=2))
    one.fit(X, None, names, dtypes)
    assert len(one.candidates_) == 2 and all(len(c) == 1 for c in one.candidates_)
    assert one.transform(X).shape == (4, 6)


def test_tgen_fit_keeps_column_metadata(table):
    X, names, dtypes = table
    t = numeric_tgen()
    t.fit(X, None, names, dtypes)
    assert t.col_names_ is names and t.col_dtypes is dtypes
    assert t.col_as_json_objects_ == [{"featureName": n, "type": "feature"} for n in names]
    assert t.col_as_json_objects is None
    t.fit(X, None)  # names and dtypes of the first fit
    assert t.col_names is names and len(t.candidates_) == 6
    given = [{"featureName": "x"}] * 4
    assert numeric_tgen(col_as_json_objects=given).fit(X, None, names, dtypes) \
        .col_as_json_objects_ is given
    assert numeric_tgen().fit(X[:, :0], None, None, []).col_as_json_objects_ is None


def test_tgen_fits_a_fresh_estimator_per_candidate(table):
    X, names, dtypes = table
    template = Doubler()
    t = TGen(template, "dbl", 2, [["float"], ["int"]], [[], []]).fit(X, None, names, dtypes)
    assert template.fits == 0
    assert len(t.tobjects_) == 3 and len({id(e) for e in t.tobjects_}) == 3
    assert all(e.fits == 1 and e.width_ == 2 for e in t.tobjects_)  # fit returned None
    by_class = TGen(StandardScaler, "std", 1, [["float"]], [[]]).fit(X, None, names, dtypes)
    assert [e.n_features_in_ for e in by_class.tobjects_] == [1, 1, 1]


# --- TGen transform -------------------------------------------------------------


def one_output(result, X=None):
    """A fitted one-candidate TGen over columns a, b whose estimator returns `result`."""
    Returning.result = result
    X = np.zeros((4, 2)) if X is None else X
    t = TGen(Returning, "g", 2, [["float"], ["float"]], [[], []])
    t.fit(X, None, ["a", "b"], [X.dtype] * 2)
    t.candidates_, t.tobjects_ = t.candidates_[:1], t.tobjects_[:1]
    return t, X


@pytest.mark.parametrize(
    "result, names",
    [
        (np.arange(4.0), ["g(a___b___)"]),
        (np.arange(4.0).reshape(4, 1), ["g(a___b___)"]),
        (np.ones((4, 3)), ["g_0(a___b___)", "g_1(a___b___)", "g_2(a___b___)"]),
        (np.ones((4, 0)), []),
        (pd.Series(np.arange(4.0), name="zz"), ["g(a___b___)"]),
        (pd.DataFrame({"p": np.ones(4), "q": np.zeros(4)}), ["g_0(a___b___)", "g_1(a___b___)"]),
        (sp.csr_matrix(np.eye(4)[:, :2]), ["g_0(a___b___)", "g_1(a___b___)"]),
        (sp.coo_matrix(np.eye(4)[:, :2]), ["g_0(a___b___)", "g_1(a___b___)"]),
        ((np.arange(4.0), np.ones((4, 2))), ["g_0(a___b___)", "g_1(a___b___)", "g_2(a___b___)"]),
        # matched by its type's name only: read as a sequence
        (type("tuple", (list,), {})([np.arange(4.0), np.ones((4, 1))]),
         ["g_0(a___b___)", "g_1(a___b___)"]),
    ],
)
def test_tgen_output_normalisation(result, names):
    t, X = one_output(result)
    out = t.transform(X)
    assert out.shape == (4, 2 + len(names))
    assert t.new_column_names_ == names
    assert len(t.new_column_dtypes_) == len(names)
    for j, description in enumerate(t.new_column_as_json_objects_):
        assert list(description) == ["functionName", "type", "parameter"]
        assert description["functionName"] == "g" and description["type"] == "function"
        params = description["parameter"]
        if len(names) > 1:
            assert params[0] == {"output_index": j}
            params = params[1:]
        assert params[0] is t.col_as_json_objects_[0] and params[1] is t.col_as_json_objects_[1]


def test_tgen_tuple_of_series_uses_the_first_two_and_renames_them():
    series = tuple(pd.Series(np.full(4, float(i)), name=f"s{i}") for i in range(3))
    t, X = one_output(series)
    out = t.transform(X, return_new_cols_only=True)
    assert out.tolist() == [[0.0, 1.0]] * 4
    assert [s.name for s in series] == ["0", "1", "s2"]


@pytest.mark.parametrize("result, error", [([1.0, 2.0, 3.0, 4.0], AttributeError),
                                           ((), IndexError),
                                           ((pd.Series([1.0]),), IndexError)])
def test_tgen_unreadable_results_fail_and_keep_earlier_names(result, error):
    t, X = one_output(np.arange(4.0))
    t.transform(X)
    Returning.result = result
    with pytest.raises(error):
        t.transform(X)
    assert t.new_column_names_ == ["g(a___b___)"]


def test_tgen_cleans_results_without_writing_into_x():
    X = np.array([[np.nan, 1.0], [np.inf, 2.0], [-np.inf, 3.0]])
    before = X.copy()
    t = TGen(lambda a: a, "same", 1, [["float"]], [[]]).fit(X, None, ["a", "b"], [X.dtype] * 2)
    out = t.transform(X, return_new_cols_only=True)
    assert out[:, 0].tolist() == [0.0, 0.0, 0.0] and out[:, 1].tolist() == [1.0, 2.0, 3.0]
    np.testing.assert_array_equal(X, before)
    read_only = np.array([np.nan, 1.0, 2.0, 3.0])
    read_only.flags.writeable = False
    t, X = one_output(read_only)
    assert t.transform(X, return_new_cols_only=True)[:, 0].tolist() == [0.0, 1.0, 2.0, 3.0]
    assert np.isnan(read_only[0])


def test_tgen_names_are_made_unique_within_a_call(table):
    X, names, dtypes = table
    random.seed(3)
    t = TGen(lambda a: a * 2, "f", 1, [["float"]], [[]])
    t.fit(X, None, ["a", "a", "f(a___)", "k"], dtypes)
    t.transform(X)
    first, second, third = t.new_column_names_
    assert first.startswith("f(a___)-") and first[-1].isdigit()
    assert second.startswith("f(a___)-") and second != first
    assert third == "f(f(a___)___)"


def test_tgen_without_candidates(table):
    X, names, dtypes = table
    t = TGen(np.sqrt, "f", 1, [["bool"]], [[]]).fit(X, None, names, dtypes)
    assert t.transform(X) is X
    only_new = t.transform(X, 4, True)
    assert only_new.shape == (4, 0) and only_new.dtype == np.float32
    assert t.new_column_names_ == t.new_column_dtypes_ == t.new_column_as_json_objects_ == []


def test_tgen_helpers():
    t = numeric_tgen()
    assert t.combined_param_name([], ["a"]) == ""
    assert t.combined_param_name([1, 0], ["a", 7]) == "7___a___"
    joined = TGen.get_df_from_tuple_of_series(
        [pd.Series([1.0, 2.0], index=[0, 1]), pd.Series([3.0], index=[2])])
    assert list(joined.columns) == ["0", "1"] and list(joined.index) == [0, 1, 2]
    assert joined.isna().sum().tolist() == [1, 2]
    x = object()
    assert t.namestr(x, {"p": x, "q": 1, "r": x, "s": [x]}) == ["p", "r"]


def test_fitted_tgen_pickles_and_clones(table):
    X, names, dtypes = table
    t = TGen(StandardScaler, "std", 1, [["float"]], [[]]).fit(X, None, names, dtypes)
    expected = t.transform(X)
    copy = pickle.loads(pickle.dumps(t))
    np.testing.assert_array_equal(copy.transform(X), expected)
    assert copy.new_column_names_ == t.new_column_names_
    fresh = clone(t)
    assert not hasattr(fresh, "candidates_") and fresh.fun is StandardScaler


# --- TB1 ------------------------------------------------------------------------


def test_tb1_construction():
    t = TB1(StandardScaler, None, ["numeric"], None)
    assert t.name == type(StandardScaler).__name__
    assert t.uid.startswith("TB1-None_") and t.long_name == t.uid
    assert t.feat_constraints == [] and t.feat_constraints is not TB1(StandardScaler, None, [], None).feat_constraints
    assert list(t.get_params()) == ["tans_class", "name", "datatypes", "feat_constraints",
                                    "tgraph", "apply_all", "col_names", "col_dtypes",
                                    "col_as_json_objects"]


def test_tb1_fit_chooses_columns_and_fits_one_estimator_each(table, make_graph):
    X, names, dtypes = table
    t = TB1(StandardScaler, "std", ["float"], [cp.is_not_categorical])
    assert t.fit(X, "ignored", names, dtypes) is t
    assert t.colids_ == [0, 1, 2] and t.datatypes == ["float16", "float32", "float64"]
    assert [e.mean_[0] for e in t.tobjects_] == pytest.approx([3.125, 4.125, 14.5 / 3])
    random.seed(1)
    capped = TB1(StandardScaler, "std", ["float"], [],
                 tgraph=make_graph(max_feature_generate_one_node=2)).fit(X, None, names, dtypes)
    chosen = [c[0] if isinstance(c, tuple) else c for c in capped.colids_]
    assert len(chosen) == 2 and chosen == sorted(set(chosen))
    plain = TB1(StandardScaler, "std", ["float"], []).fit(X, None, names, dtypes)
    np.testing.assert_array_equal(
        capped.transform(X), np.hstack([X, plain.transform(X, return_new_cols_only=True)[:, chosen]]))
    assert capped.new_column_names_ == [f"std({names[c]})" for c in chosen]
    assert TB1(StandardScaler, "s", ["bool"], []).fit(X, None, names, dtypes).tobjects_ == []


def test_tb1_apply_all_false(table, capsys):
    X, names, dtypes = table
    t = TB1(StandardScaler, "std", ["bool"], [answering(False)], apply_all=False)
    assert t.fit(X, None, names, dtypes) is None
    assert capsys.readouterr().out == "More columns than 1 provided for apply_all in transform std\n"
    assert not hasattr(t, "tobjects_")
    t.fit(X[:, [2]], None, ["c"], ["float64"])
    assert t.colids_ == [0] and len(t.tobjects_) == 1
    t.transform(X[:, [2]])
    names_before = t.new_column_names_
    assert t.transform(X) is None
    assert capsys.readouterr().out == (" More than admissible number of columns provided for "
                                       "transform with apply_all=False for transform std\n")
    assert t.new_column_names_ is names_before
    t.apply_all = 0
    assert t.transform(X).shape == (4, 5)


@pytest.mark.parametrize(
    "result, names, functions",
    [
        (np.arange(4.0), ["f(k)"], ["f"]),
        (np.arange(4.0).reshape(4, 1), ["f(k)"], ["f"]),
        (pd.DataFrame({"x": np.ones(4), "y": np.ones(4)}), ["f_0(k)", "f_1(k)"], ["f_0", "f_1"]),
        (pd.Series(np.ones(4)), ["f(k)"], ["f"]),
        ((pd.Series(np.ones(4)), pd.Series(np.ones(4)), pd.Series(np.ones(4))),
         ["f_0(k)", "f_1(k)"], ["f_0", "f_1"]),
        (np.ones((4, 0)), [], []),
    ],
)
def test_tb1_output_names_and_descriptions(table, result, names, functions):
    X, colnames, dtypes = table
    Returning.result = result
    t = TB1(Returning, "f", ["int"], []).fit(X, None, colnames, dtypes)
    out = t.transform(X)
    assert out.shape == (4, 4 + len(names)) and t.new_column_names_ == names
    assert [d["functionName"] for d in t.new_column_as_json_objects_] == functions
    for d in t.new_column_as_json_objects_:
        assert d["parameter"] == [t.col_as_json_objects_[3]]
        assert d["parameter"][0] is t.col_as_json_objects_[3]


@pytest.mark.parametrize("from_registry", [False, True])
def test_tb1_onehot_end_to_end(from_registry, make_graph):
    Xi = np.array([[3, 1], [1, 2], [3, 3], [2, 4], [1, 5]] * 8)
    if from_registry:
        pytest.importorskip("zelkor_libs.quenrix.transforms.forge_addons")
        t = cf.TransformBase.GetTransformObj("onehot", make_graph())
    else:  # the registry's row
        t = TB1(OneHotEncoder, "onehot", ["int"], [cp.is_categorical, cp.is_positive])
    t.fit(Xi, None, ["city", "n"], [Xi.dtype] * 2)
    out = t.transform(Xi)
    assert t.new_column_names_ == ["onehot_0(city)", "onehot_1(city)", "onehot_2(city)"]
    assert [d["functionName"] for d in t.new_column_as_json_objects_] == \
        ["onehot_0", "onehot_1", "onehot_2"]
    np.testing.assert_array_equal(out[:, 2:], (Xi[:, [0]] == [1, 2, 3]).astype(float))


def test_tb1_process_pool_matches_sequential_and_leaves_no_worker(table, make_graph):
    X, names, dtypes = table
    sequential = TB1(StandardScaler, "std", ["float"], []).fit(X, None, names, dtypes)
    pooled = pickle.loads(pickle.dumps(sequential))
    pooled.tgraph = make_graph(multiprocessing=True)
    expected = sequential.transform(X)
    np.testing.assert_array_equal(pooled.transform(X, n_jobs=2), expected)
    assert pooled.new_column_names_ == sequential.new_column_names_
    assert pooled.new_column_as_json_objects_ == sequential.new_column_as_json_objects_
    assert multiprocessing.active_children() == []


class Failing:
    def fit(self, X):
        return self

    def transform(self, X):
        raise ValueError("cannot transform")


def test_tb1_errors_propagate_and_leave_x_alone(table, make_graph):
    X, names, dtypes = table
    before = X.copy()
    t = TB1(Failing, "bad", ["float"], []).fit(X, None, names, dtypes)
    with pytest.raises(ValueError, match="cannot transform"):
        t.transform(X)
    t.tgraph = make_graph(multiprocessing=True)
    with pytest.raises(ValueError, match="cannot transform"):
        t.transform(X, 2)
    assert multiprocessing.active_children() == []
    np.testing.assert_array_equal(X, before)


def test_tb1_exec_tr_cleans_a_copy_of_results_that_share_x():
    class Identity:
        def fit(self, X):
            return self

        def transform(self, X):
            return X

    X = np.array([[np.nan, 1.0], [2.0, np.inf]])
    t = TB1(Identity, "id", ["float"], []).fit(X, None, ["a", "b"], [X.dtype] * 2)
    assert t.exec_tr(0, X).tolist() == [[0.0], [2.0]]
    assert t.transform(X, return_new_cols_only=True).tolist() == [[0.0, 1.0], [2.0, 0.0]]
    assert np.isnan(X[0, 0]) and np.isinf(X[1, 1])


def test_fitted_tb1_pickles_and_clones(table):
    X, names, dtypes = table
    t = TB1(StandardScaler, "std", ["float"], []).fit(X, None, names, dtypes)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(t)).transform(X), t.transform(X))
    assert clone(t).get_params()["datatypes"] == t.datatypes


# --- TB2 ------------------------------------------------------------------------


class Ratio:
    """fit takes the two one-column frames; transform gives their ratio."""

    result = None

    def fit(self, first, second):
        assert first.shape[1] == second.shape[1] == 1
        self.scale_ = float(second.iloc[:, 0].abs().max())

    def transform(self, first, second):
        if Ratio.result is not None:
            return Ratio.result
        return first.iloc[:, 0].to_numpy() / second.iloc[:, 0].to_numpy()


@pytest.fixture(autouse=True)
def reset_results():
    yield
    Ratio.result = None
    Returning.result = None


def ratio(**kwargs):
    return TB2(Ratio, "ratio", ["numeric"], None, ["numeric"], None, **kwargs)


def test_tb2_construction_and_candidates():
    t = TB2(Ratio, None, ["numeric"], None, ["numeric"], [cp.is_positive])
    assert t.name == "type" and t.uid.startswith("TB2-None_") and t.long_name == t.uid
    assert t.feat_constraints1 == [] and list(t.get_params()) == [
        "tans_class", "name", "datatypes1", "feat_constraints1", "datatypes2",
        "feat_constraints2", "tgraph", "apply_all"]
    df = pd.DataFrame({"a": [1.0, 2.0], "b": [3, 4], "s": ["x", "y"]})
    assert t.get_candidates(df) == []  # "numeric" is not resolved before fit
    t.fit(df, None)
    assert t.col_id_pairs_ == [("a", "b"), ("b", "a")]
    size = t.get_candidates_space_descriptor(df, None, None).get_size()
    assert size == 2


def test_tb2_fit_caps_pairs_and_fits_each(make_graph):
    X = np.arange(1.0, 16.0).reshape(5, 3)
    t = ratio().fit(X, None)
    assert t.col_id_pairs_ == [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    assert [e.scale_ for e in t.tobjects_] == [14.0, 15.0, 13.0, 15.0, 13.0, 14.0]
    random.seed(4)
    capped = ratio(tgraph=make_graph(max_feature_generate_one_node=2)).fit(X, None)
    assert len(capped.col_id_pairs_) == 2 and capped.col_id_pairs_ == sorted(capped.col_id_pairs_)
    assert len(ratio(tgraph=make_graph(max_feature_generate_one_node=np.int64(2)))
               .fit(X, None).col_id_pairs_) == 6


@pytest.mark.parametrize(
    "result, names",
    [
        (np.ones((3, 3)), ["ratio_0(0__2)", "ratio_1(0__2)", "ratio_2(0__2)"]),
        (pd.Series(np.ones(3), name="whatever"), ["ratio(0__2)"]),
        (pd.DataFrame({"lo": np.ones(3), "hi": np.ones(3)}, index=[7, 8, 9]),
         ["ratio_lo(0__2)", "ratio_hi(0__2)"]),
        (sp.csr_matrix(np.ones((3, 2))), ["ratio_0(0__2)", "ratio_1(0__2)"]),
    ],
)
def test_tb2_output_names(result, names):
    X = np.array([[1.0, np.nan, 2.0], [2.0, 1.0, np.inf], [3.0, 1.0, 4.0]])
    t = ratio()
    t.fit(X, None)
    t.col_id_pairs_, t.tobjects_ = [(0, 2)], t.tobjects_[:1]
    Ratio.result = result
    out = t.tansform(X)
    assert list(out.columns) == [0, 1, 2] + names
    assert out[1].tolist() == [0.0, 1.0, 1.0] and out[2].tolist() == [2.0, 0.0, 4.0]
    assert np.isnan(X[0, 1]) and np.isinf(X[1, 2])
    assert out[names[0]].tolist() == [1.0, 1.0, 1.0]  # by position, not by index


def test_tb2_name_collisions_and_null_report(capsys):
    frame = pd.DataFrame({0: [1.0, 2.0], 1: [1.0, 1.0], 2: [2.0, 4.0], "ratio(0__2)": [0.0, 0.0]})
    t = ratio().fit(frame, None)
    t.col_id_pairs_, t.tobjects_ = [(0, 2)], t.tobjects_[:1]
    random.seed(2)
    out = t.tansform(frame)
    new = list(out.columns)[-1]
    assert new.startswith("ratio(0__2)-") and out[new].tolist() == [0.5, 0.5]
    assert capsys.readouterr().out == ""


def test_tb2_reports_nulls_that_survive_the_replacement(capsys):
    frame = pd.DataFrame({"c": pd.Categorical(["a", None])})
    t = TB2(Ratio, "ratio", ["bool"], None, ["bool"], None).fit(frame, None)
    if pd.__version__.startswith("2."):
        assert t.tansform(frame, 8, True)["c"].isna().tolist() == [False, True]
        assert capsys.readouterr().out == "Null values in newly transformed df through ratio : True \n"
    else:  # pandas 3 refuses to put 0 into the categories
        with pytest.raises(TypeError):
            t.tansform(frame)


def test_tb2_without_pairs_and_as_a_transformer():
    X = np.array([[np.nan, 1.0], [np.inf, 2.0]])
    t = TB2(Ratio, "ratio", ["bool"], None, ["bool"], None).fit(X, None)
    assert t.col_id_pairs_ == [] and t.tobjects_ == []
    assert t.tansform(X).to_numpy().tolist() == [[0.0, 1.0], [0.0, 2.0]]
    assert TB2.transform is TB2.tansform
    out = ratio().fit_transform(np.array([[1.0, 2.0], [3.0, 4.0]]), np.zeros(2))
    assert list(out.columns) == [0, 1, "ratio(0__1)", "ratio(1__0)"]


def test_tb2_text_labels_are_looked_up_by_label():
    df = pd.DataFrame({"b": [1.0, 2.0], "a": [4.0, 8.0]})
    t = ratio().fit(df, None)
    out = t.tansform(df)
    assert list(out.columns)[2:] == ["ratio(b__a)", "ratio(a__b)"]
    assert out["ratio(b__a)"].tolist() == [0.25, 0.25]

    class Pairing:
        def transform(self, first, second):
            return first, second

    t.tobjects_[1] = Pairing()
    first, second = t.exec_tr(1, df)  # the raw output, of two Series
    assert (first.name, second.name) == ("a", "b") and first.tolist() == [4.0, 8.0]


def test_tb2_predicates_see_labelled_series(make_graph):
    graph = make_graph()
    seen = []

    def is_ok(dfc):
        seen.append(dfc.name)
        return True

    t = TB2(Ratio, "r", ["float64"], [is_ok], ["float64"], [is_ok], tgraph=graph)
    t.get_candidates(pd.DataFrame({0: [1.0], "x": [2.0]}))
    assert seen == [0, "x"]  # the cache answers the repeats
    assert ("add", "is_ok", 0, True) in graph.calls


def test_tb2_errors_propagate():
    class Broken(Ratio):
        def fit(self, first, second):
            raise RuntimeError("no fit")

    with pytest.raises(RuntimeError, match="no fit"):
        TB2(Broken, "b", ["numeric"], None, ["numeric"], None).fit(np.ones((2, 2)), None)
    with pytest.raises(AttributeError):
        ratio().tansform(np.ones((2, 2)))


def test_fitted_tb2_pickles():
    X = np.arange(1.0, 7.0).reshape(3, 2)
    t = TB2(Ratio, "ratio", ["numeric"], None, ["numeric"], None).fit(X, None)
    pd.testing.assert_frame_equal(pickle.loads(pickle.dumps(t)).tansform(X), t.tansform(X))


@pytest.mark.parametrize("make", [
    lambda: TGen(np.add, "sum", 2, [["float"], ["float"]], [[], []]),
    lambda: TGen(StandardScaler, "std", 1, [["float"]], [[]]),
    lambda: TB1(StandardScaler, "std", ["float"], []),
])
def test_narrower_input_at_transform_raises_and_keeps_x(table, make):
    X, names, dtypes = table
    t = make().fit(X, None, names, dtypes)
    narrow = X[:, :2].copy()
    with pytest.raises(IndexError):
        t.transform(narrow)
    np.testing.assert_array_equal(narrow, X[:, :2])


@pytest.fixture
def text_frame():
    """Columns: int64, float64, pandas' "string" dtype, pandas' default text
    dtype (object under pandas 2, "str" under pandas 3), numpy object."""
    return pd.DataFrame({
        "i": [1, 2, 3], "f": [0.5, 1.5, 2.5],
        "s": pd.array(["a", "b", "c"], dtype="string"),
        "t": pd.Series(["x", "y", "z"]),
        "o": pd.Series([1, "y", None], dtype=object)})


def chosen_columns(kind, datatypes, frame):
    """The columns each transform accepts at its first argument position."""
    X, names, dtypes = frame.to_numpy(dtype=object), list(frame.columns), list(frame.dtypes)
    if kind == "TA1":
        found = cf.TA1(np.abs, "a", datatypes).get_candidates(X, names, dtypes)
    elif kind == "TA2":
        pairs = cf.TA2(np.subtract, "diff", datatypes, [], ["int64"], []).get_candidates(X, names, dtypes)
        found = sorted({i for i, j in pairs if j != i})
    elif kind == "TGen":
        found = [c for (c,) in TGen(np.abs, "a", 1, [datatypes], [[]]).get_candidates(X, names, dtypes)]
    elif kind == "TB1":
        tb1 = TB1(StandardScaler, "s", cf.resolve_basic_datatypes(datatypes), [])
        found = tb1.get_candidates(X, names, dtypes)
    else:
        tb2 = TB2(Ratio, "r", cf.resolve_basic_datatypes(datatypes), [], ["int64"], [])
        found = sorted({list(frame.columns).index(a) for a, b in tb2.get_candidates(frame)})
    return [names[c] for c in found]


@pytest.mark.parametrize("kind", ["TA1", "TA2", "TGen", "TB1", "TB2"])
@pytest.mark.parametrize("datatypes, expected", [
    (["object"], ["s", "t", "o"]),             # every text column, pandas 2 or 3
    (["string"], ["s"]),                       # str(dtype) itself
    (["numeric"], ["i", "f"]),
    (["float", "string"], ["f", "s"]),
])
def test_one_dtype_rule_for_every_transform(kind, datatypes, expected, text_frame):
    if kind in ("TA2", "TB2"):
        expected = [c for c in expected if c != "i"]  # paired with the int column "i"
    assert chosen_columns(kind, datatypes, text_frame) == expected


def test_pandas_3_text_dtype_by_its_own_name(text_frame):
    if str(text_frame["t"].dtype) != "str":
        pytest.skip("pandas 2 builds text columns as object")
    for kind in ["TA1", "TGen", "TB1", "TB2"]:
        assert chosen_columns(kind, ["str"], text_frame) == ["t"]
