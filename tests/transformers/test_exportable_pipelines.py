"""The wrappers and conversion transformers of exportable as scikit-learn
estimators: messages under the module switches, input checks, clone,
pickle, Pipeline and GridSearchCV."""
import pickle

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline

from zelkor_libs.transformers import exportable
from zelkor_libs.transformers.exportable import (
    CatEncoder,
    CatImputer,
    CompressStrings,
    FloatStr2Float,
    NumImputer,
    NumpyReplaceMissingValues,
    OptStandardScaler,
    boolean2float,
    float32_transform,
)

NAN = float("nan")

# One fitted-capable estimator per class, with data it accepts: (factory, X).
CASES = {
    "OptStandardScaler": (lambda: OptStandardScaler(num_scaler_with_std=False),
                          lambda: np.array([[1.0, 2.0], [3.0, 5.0], [4.0, 4.0]])),
    "CatImputer": (lambda: CatImputer("most_frequent", NAN),
                   lambda: np.array([["a", "x"], ["a", NAN], [NAN, "y"]], dtype=object)),
    "CatEncoder": (lambda: CatEncoder("onehot-dense", "auto", np.float64, "ignore"),
                   lambda: np.array([["a", "x"], ["b", "x"], ["a", "y"]], dtype=object)),
    "NumImputer": (lambda: NumImputer("mean", NAN),
                   lambda: np.array([[1.0, NAN], [NAN, NAN], [4.0, NAN]])),
    "CompressStrings": (lambda: CompressStrings("hash", ["char_str", "int_num"], [["?"], []]),
                        lambda: np.array([["a b", 1], ["?", 2], ["c", 3]], dtype=object)),
    "FloatStr2Float": (lambda: FloatStr2Float(["float_str", "char_str"]),
                       lambda: np.array([["1.5", "a"], ["?", "b"], ["2", "c"]], dtype=object)),
    "float32_transform": (float32_transform, lambda: np.array([[1.5, 2.0], [3.0, 4.0], [0, 1]])),
    "boolean2float": (boolean2float, lambda: np.array([[True, False]] * 3)),
}


def rows(a):
    return [["nan" if v != v else v for v in row] for row in np.asarray(a, dtype=object).tolist()]


@pytest.fixture
def debug(monkeypatch):
    monkeypatch.setattr(exportable, "debug", True)


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
@pytest.mark.parametrize("name", list(CASES))
def test_messages_under_debug(debug, capsys, name):
    factory, data = CASES[name]
    X = data()
    est = factory().fit(X)
    fit_lines = capsys.readouterr().out.splitlines()
    Y = est.transform(X)
    transform_lines = capsys.readouterr().out.splitlines()
    if name == "OptStandardScaler":
        assert fit_lines == []  # its fit never prints
    else:
        assert fit_lines == [f"{name}: Starting fit(3x2)", f"{name}: Ending fit(3x2)"]
    columns = np.asarray(Y).reshape(3, -1).shape[1]
    assert transform_lines == [f"{name}: Starting transform(3x2)",
                               f"{name}: Ending transform(3x{columns})"]


def test_timed_end_message_and_return_trace(monkeypatch, capsys):
    for switch in ("debug", "debug_timings", "debug_transform_return"):
        monkeypatch.setattr(exportable, switch, True)
    X = np.array([[True]])
    boolean2float().fit(X).transform(X)
    lines = capsys.readouterr().out.splitlines()
    assert lines[1].startswith("boolean2float: Ending fit(1x1), elapsed_time (s): ")
    float(lines[1].rsplit(" ", 1)[1])
    assert lines[-1] == "boolean2float.transform([[ True]])->[[1.]]"


# (class, method) pairs that assert two-dimensional input first.
ASSERTING = [("OptStandardScaler", "fit"), ("CatImputer", "fit"), ("CatEncoder", "fit"),
             ("FloatStr2Float", "fit"), ("CompressStrings", "transform"),
             ("float32_transform", "transform"), ("boolean2float", "transform")]


@pytest.mark.parametrize("name, method", ASSERTING)
@pytest.mark.parametrize("X", [np.ones(3), np.ones((3, 2, 2))], ids=["1-D", "3-D"])
def test_dimension_assertion(name, method, X):
    est = CASES[name][0]()
    with pytest.raises(AssertionError):
        getattr(est, method)(X)


@pytest.mark.parametrize("name", [n for n in CASES if (n, "transform") not in ASSERTING])
@pytest.mark.parametrize("X", [np.ones(3), np.ones((3, 2, 2))], ids=["1-D", "3-D"])
def test_transform_validates_input(name, X):
    factory, data = CASES[name]
    est = factory().fit(data())
    with pytest.raises(ValueError):
        est.transform(X)


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
@pytest.mark.parametrize("name", list(CASES))
def test_width_is_checked_after_fit(name):
    factory, data = CASES[name]
    X = data()
    est = factory().fit(X)
    assert est.n_features_in_ == 2
    with pytest.raises(ValueError, match="features"):
        est.transform(np.concatenate([X, X], axis=1))


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
@pytest.mark.parametrize("name", list(CASES))
def test_clone_and_pickle(name):
    factory, data = CASES[name]
    est = factory()
    copy = clone(est)
    assert type(copy) is type(est) and copy.get_params() == est.get_params()
    expected = copy.fit(data()).transform(data())
    restored = pickle.loads(pickle.dumps(est.fit(data())))
    assert rows(restored.transform(data())) == rows(expected)
    assert rows(clone(restored).fit_transform(data())) == rows(expected)


def test_pipeline_of_the_module_estimators():
    X = np.array([["1.5", "red", "?"], ["-", "blue", "x y"], ["4", "?", "x y"],
                  ["2.5", "red", "z"]], dtype=object)
    categorical = Pipeline([
        ("markers", NumpyReplaceMissingValues(["?", "-"])),
        ("impute", CatImputer("most_frequent", NAN)),
        ("compress", CompressStrings(dtypes_list=["char_str"] * 2, misslist_list=[[], []])),
        ("encode", CatEncoder("ordinal", "auto", np.float64, "error")),
    ])
    numeric = Pipeline([
        ("to_float", FloatStr2Float(["float_str"])),
        ("impute", NumImputer("mean", NAN)),
        ("scale", OptStandardScaler(False)),
        ("narrow", float32_transform()),
    ])
    model = ColumnTransformer([("num", numeric, [0]), ("cat", categorical, [1, 2])])
    np.testing.assert_allclose(model.fit_transform(X),
                               [[1.5, 1, 0], [8 / 3, 0, 0], [4, 1, 0], [2.5, 1, 1]], rtol=1e-6)


def test_grid_search_over_a_switch_read_at_fit_and_transform():
    rng = np.random.RandomState(0)
    X = rng.normal(size=(40, 2)) * [1.0, 1000.0]
    y = (X[:, 0] > 0).astype(int)
    search = GridSearchCV(
        Pipeline([("scale", OptStandardScaler()), ("model", LogisticRegression())]),
        {"scale__use_scaler_flag": [True, False]},
        cv=2,
    ).fit(X, y)
    assert search.best_params_["scale__use_scaler_flag"] is True
    assert list(search.cv_results_["param_scale__use_scaler_flag"]) == [True, False]



def test_grid_search_tunes_the_imputer_of_a_pipeline_step():
    # Every missing x is truly 3, the median of the others; the outlier 100
    # pulls their mean far from it.
    truth = np.tile([1.0, 2.0, 3.0, 4.0, 100.0], 8)
    X = truth.reshape(-1, 1).copy()
    X[2::5] = NAN
    pipe = Pipeline([("impute", NumImputer("mean", NAN)), ("model", LinearRegression())])
    search = GridSearchCV(pipe, {"impute__strategy": ["mean", "median"]}, cv=2).fit(X, 2 * truth)
    mean_score, median_score = search.cv_results_["mean_test_score"]
    assert median_score > mean_score
    assert search.best_params_ == {"impute__strategy": "median"}
    best = search.best_estimator_.named_steps["impute"]
    assert best.imputer.strategy == "median"
    assert best.transform(np.array([[NAN]])).tolist() == [[3.0]]
