"""The add-on transforms as the registry hands them out by name and its general
transforms drive them: one fresh instance per candidate, numpy slices in,
new columns out."""
import numpy as np
import pandas as pd
import pytest

import zelkor_libs.quenrix.transforms.forge_addons as fa
from zelkor_libs.quenrix.transforms.candidate_forge import TAM, TB1, TGen, TransformBase

GROUP_BY = {"groupbymean": "mean", "groupbystd": "std", "groupbymedian": "median",
            "groupbymin": "min", "groupbymax": "max"}


@pytest.fixture
def table():
    """A key column k (three values, one of them on a single row) and two
    continuous value columns v and w, in one float matrix."""
    rng = np.random.default_rng(5)
    k = np.array([1] * 10 + [2] * 9 + [3], dtype=float)
    v, w = rng.normal(size=20), rng.normal(size=20) * 10
    X = np.column_stack([k, v, w])
    return X, ["k", "v", "w"], [np.dtype("int64"), np.dtype("float64"), np.dtype("float64")]


@pytest.mark.parametrize(
    "name, kind, cls",
    [("freq", TB1, fa.Frequency), ("nxor", TGen, fa.NXOR),
     ("clusterdbscan", TAM, fa.ClusterDBSCAN),
     ("isoforestanomaly", TAM, fa.IsolationForestAnomaly),
     *[(name, TGen, getattr(fa, "GroupBy" + stat.capitalize()))
       for name, stat in GROUP_BY.items()]],
)
def test_registry_hands_out_the_classes(name, kind, cls, make_graph):
    graph = make_graph()
    t = TransformBase.GetTransformObj(name, graph, apply_all=False)
    assert type(t) is kind and t.name == name and t.tgraph is graph and t.apply_all is False
    held = t.fun if kind is TGen else t.tans_class
    assert held is cls


@pytest.mark.parametrize("name", GROUP_BY)
def test_group_by_through_the_registry(name, table):
    X, names, dtypes = table
    t = TransformBase.GetTransformObj(name).fit(X, None, names, dtypes)
    frame = pd.DataFrame(X, columns=names)
    new = t.transform(X, return_new_cols_only=True)
    expected = [frame.groupby("k")[col].transform(GROUP_BY[name]).fillna(0) for col in "vw"]
    np.testing.assert_allclose(new, np.column_stack(expected))
    if name == "groupbystd":  # the key seen once gives NaN, written as 0
        assert new[-1].tolist() == [0.0, 0.0]
    # New rows get the statistics of the fit rows, each from its own column.
    later = X[[19, 0, 10]] * [1, 0, 0]
    np.testing.assert_allclose(t.transform(later, return_new_cols_only=True),
                               np.column_stack(expected)[[19, 0, 10]])
    with pytest.raises(KeyError):
        t.transform(np.array([[4.0, 0.0, 0.0]]))


def test_frequency_through_the_registry(table):
    X, names, dtypes = table
    t = TransformBase.GetTransformObj("freq").fit(X, None, names, dtypes)
    out = t.transform(X)
    assert out.shape == (20, 4)
    np.testing.assert_array_equal(out[:, 3], [10] * 10 + [9] * 9 + [1])
    np.testing.assert_array_equal(out[:, :3], X)


def test_nxor_through_the_registry(table):
    X, names, dtypes = table
    t = TransformBase.GetTransformObj("nxor").fit(X, None, names, dtypes)
    new = t.transform(X[:7], return_new_cols_only=True)
    # One column per ordered pair, centred on the means of the fit rows.
    assert new.shape == (7, len(t.candidates_)) and (1, 2) in t.candidates_
    means = X.mean(axis=0)
    for j, (a, b) in enumerate(t.candidates_):
        np.testing.assert_allclose(new[:, j], (X[:7, a] - means[a]) * (X[:7, b] - means[b]))


@pytest.mark.parametrize("name, cls", [("clusterdbscan", fa.ClusterDBSCAN),
                                       ("isoforestanomaly", fa.IsolationForestAnomaly)])
def test_matrix_transforms_through_the_registry(name, cls, table):
    X, names, dtypes = table
    t = TransformBase.GetTransformObj(name).fit(X, None, names, dtypes)
    new = t.transform(X, return_new_cols_only=True)
    np.testing.assert_array_equal(new, cls().fit(X).transform(X))
