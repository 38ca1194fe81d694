import copy
import math
import pickle
import re
import subprocess
import sys
import textwrap

import joblib
import numpy as np
import pandas as pd
import pytest
import sklearn.metrics
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.dummy import DummyRegressor
from sklearn.linear_model import LinearRegression
from sklearn.metrics import get_scorer, get_scorer_names
from sklearn.metrics._scorer import _SCORERS
from sklearn.model_selection import GridSearchCV, cross_val_score

from zelkor_libs.sklearn import extra_metrics
from zelkor_libs.sklearn.extra_metrics import ExtraMetrics, extraMetrics

NAMES = ["neg_root_mean_squared_error", "neg_root_mean_squared_log_error",
         "normalized_gini_coefficient"]


def numpy_gini(actual, pred):
    table = np.asarray(np.c_[actual, pred, np.arange(len(actual))], dtype=float)
    table = table[np.lexsort((table[:, 2], -1 * table[:, 1]))]
    gini_sum = table[:, 0].cumsum().sum() / table[:, 0].sum()
    gini_sum -= (len(actual) + 1) / 2.0
    return gini_sum / len(actual)


@pytest.fixture
def regression():
    rng = np.random.default_rng(0)
    X = rng.normal(size=(60, 3))
    return X, X @ [1.0, 2.0, 3.0] + rng.normal(size=60)


@pytest.mark.parametrize(
    "actual, pred, gini, normalized",
    [
        ([1, 0, 0], [0.9, 0.1, 0.2], 1 / 3, 1.0),
        ([0, 0, 1], [0.9, 0.2, 0.1], -1 / 3, -1.0),
        ([0, 1], [5, 5], -0.25, None),
        ([1, 0], [5, 5], 0.25, None),
        ([1, 0], [0.0, -0.0], 0.25, None),
    ],
)
def test_gini_values(actual, pred, gini, normalized):
    result = ExtraMetrics.gini(actual, pred)
    assert type(result) is np.float64 and result == pytest.approx(gini)
    if normalized is not None:
        assert extraMetrics.normalized_gini_coefficient(actual, pred) == pytest.approx(normalized)


@pytest.mark.parametrize("n", [1, 7, 8, 129, 1000, 20001])
@pytest.mark.parametrize("kind", ["float", "int", "ties", "series", "column", "nan_pred", "bool"])
def test_gini_is_the_numpy_formulation_exactly(n, kind):
    rng = np.random.default_rng(n)
    actual = rng.normal(size=n) * 100
    pred = rng.normal(size=n)
    if kind == "int":
        actual, pred = rng.integers(1, 9, size=n), rng.integers(-5, 5, size=n)
    elif kind == "ties":
        pred = np.round(pred)
    elif kind == "series":
        actual, pred = pd.Series(actual, index=np.arange(n)[::-1]), pd.Series(pred)
    elif kind == "column":
        actual = actual.reshape(-1, 1)
    elif kind == "nan_pred":
        pred[:: 3] = np.nan
    elif kind == "bool":
        pred = pred > 0
    expected = numpy_gini(actual, pred)
    with sklearn.config_context(assume_finite=kind == "nan_pred"):  # else NaN is refused
        result = ExtraMetrics.gini(actual, pred)
    assert result == expected or (math.isnan(result) and math.isnan(expected))


def test_gini_degenerate_inputs():
    with pytest.warns(RuntimeWarning):
        assert math.isnan(ExtraMetrics.gini([0.0, 0.0], [1.0, 2.0]))
    with pytest.warns(RuntimeWarning):
        assert math.isnan(ExtraMetrics.gini([], []))
    with pytest.warns(RuntimeWarning):
        assert not math.isfinite(ExtraMetrics.normalized_gini_coefficient([2, 2, 2], [1, 3, 2]))
    with pytest.raises(AssertionError):
        ExtraMetrics.gini([1, 2, 3], [1, 2])


def test_root_errors():
    assert ExtraMetrics.root_mean_squared_error([0, 0], [3, 3]) == 3.0
    assert extraMetrics.root_mean_squared_log_error([0, 0], [1, 1]) == pytest.approx(math.log(2))
    per_output = ExtraMetrics.root_mean_squared_error([[0, 0], [0, 0]], [[3, 4], [3, 4]],
                                                      multioutput="raw_values")
    assert per_output.tolist() == [3.0, 4.0]
    weighted = ExtraMetrics.root_mean_squared_error([0, 0], [2, 4], sample_weight=[1, 0])
    assert weighted == 2.0
    with pytest.raises(ValueError):
        ExtraMetrics.root_mean_squared_log_error([0, 0], [-2, 1])


ROOTS = [("root_mean_squared_error", sklearn.metrics.mean_squared_error),
         ("root_mean_squared_log_error", sklearn.metrics.mean_squared_log_error)]


def root_by_hand(error, y, p, sample_weight, multioutput):
    """scikit-learn's root error: the root of each output's error, then averaged."""
    roots = np.sqrt(error(y, p, sample_weight=sample_weight, multioutput="raw_values"))
    if isinstance(multioutput, str):
        return roots if multioutput == "raw_values" else roots.mean()
    return np.average(roots, weights=multioutput)


@pytest.fixture
def three_outputs():
    """Non-negative targets and predictions of three outputs on different scales,
    and sample weights."""
    rng = np.random.default_rng(5)
    y = rng.uniform(0, 1, size=(40, 3)) * [1, 10, 100]
    p = y + rng.normal(size=(40, 3)) * [0.1, 3, 50]
    return y, np.abs(p), rng.uniform(0.1, 2, size=40)


@pytest.mark.parametrize("multioutput", ["uniform_average", "raw_values", [0.2, 0.3, 0.5]])
@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("name, error", ROOTS)
def test_root_errors_of_several_outputs(three_outputs, name, error, weighted, multioutput):
    y, p, weights = three_outputs
    sample_weight = weights if weighted else None
    got = getattr(ExtraMetrics, name)(y, p, sample_weight=sample_weight, multioutput=multioutput)
    expected = root_by_hand(error, y, p, sample_weight, multioutput)
    assert np.allclose(got, expected, rtol=1e-13, atol=0)
    if not isinstance(multioutput, str):
        with pytest.raises(ValueError, match="equally many custom weights"):
            getattr(ExtraMetrics, name)(y, p, multioutput=[0.5, 0.5])
        with pytest.raises(ZeroDivisionError):
            getattr(ExtraMetrics, name)(y, p, multioutput=[1, -1, 0])


def test_root_error_of_two_outputs_is_the_mean_of_their_roots():
    for y, p, root in [([[0, 0]], [[1, 2]], 1.5), ([0, 0], [3, 3], 3.0), ([[0], [0]], [[3], [3]], 3.0)]:
        result = ExtraMetrics.root_mean_squared_error(y, p)
        assert result == root and type(result) is float
    with pytest.raises(ValueError, match="only in multi-output"):
        ExtraMetrics.root_mean_squared_error([0, 0], [1, 2], multioutput=[1.0])


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("name, error", ROOTS)
def test_root_error_scorers_of_several_outputs(three_outputs, name, error, weighted):
    y, p, weights = three_outputs
    model = DummyRegressor().fit(p, p)  # predicts each output's mean of p
    kwargs = {"sample_weight": weights} if weighted else {}
    expected = root_by_hand(error, y, model.predict(p), kwargs.get("sample_weight"),
                            "uniform_average")
    assert get_scorer("neg_" + name)(model, p, y, **kwargs) == pytest.approx(-expected, rel=1e-13)


def test_registration():
    assert extra_metrics.SCORERS is _SCORERS
    assert set(NAMES) <= set(get_scorer_names())
    for name in ("root_mean_squared_error", "root_mean_squared_log_error",
                 "normalized_gini_coefficient"):
        assert getattr(sklearn.metrics, name) is getattr(ExtraMetrics, name)
    scorer = get_scorer("neg_root_mean_squared_error")
    assert scorer._score_func is ExtraMetrics.root_mean_squared_error and scorer._sign == -1
    assert get_scorer("normalized_gini_coefficient")._sign == 1
    assert "CompositeScorer" not in _SCORERS and not hasattr(extra_metrics, "CompositeScorer")


def test_construction_registers_again():
    before = [_SCORERS[name] for name in NAMES]
    assert ExtraMetrics().__dict__ == {}
    after = [_SCORERS[name] for name in NAMES]
    assert all(a is not b for a, b in zip(after, before))


def test_composite_scorer_stand_in(monkeypatch):
    made = []

    class CompositeScorer:
        def __init__(self, use_cache=True):
            made.append(use_cache)

    monkeypatch.setattr(extra_metrics, "CompositeScorer", CompositeScorer, raising=False)
    monkeypatch.delitem(_SCORERS, "CompositeScorer", raising=False)
    ExtraMetrics()
    assert made == [False] and isinstance(_SCORERS["CompositeScorer"], CompositeScorer)
    del _SCORERS["CompositeScorer"]

    class Failing:
        def __init__(self, use_cache):
            raise RuntimeError("no cache")

    monkeypatch.setattr(extra_metrics, "CompositeScorer", Failing)
    ExtraMetrics()
    assert "CompositeScorer" not in _SCORERS and set(NAMES) <= set(_SCORERS)


def test_import_registers_an_available_composite_scorer():
    script = textwrap.dedent("""
        import sys, types
        for name in ["zelkor_common", "zelkor_common.sklearn",
                     "zelkor_common.sklearn.composite_scorer"]:
            sys.modules[name] = types.ModuleType(name)
        class CompositeScorer:
            def __init__(self, use_cache):
                self.use_cache = use_cache
        sys.modules["zelkor_common.sklearn.composite_scorer"].CompositeScorer = CompositeScorer
        from sklearn.metrics import get_scorer_names
        from sklearn.metrics._scorer import _SCORERS
        from zelkor_libs.sklearn import extra_metrics
        assert extra_metrics.CompositeScorer is CompositeScorer
        assert _SCORERS["CompositeScorer"].use_cache is False
        assert "CompositeScorer" in get_scorer_names()
    """)
    subprocess.run([sys.executable, "-c", script], check=True)


def test_scorers_copy_pickle_and_score(regression):
    X, y = regression
    for name in NAMES:
        scorer = get_scorer(name)
        for twin in (copy.deepcopy(scorer), pickle.loads(pickle.dumps(scorer))):
            assert twin._score_func is scorer._score_func
    model = LinearRegression().fit(X, y)
    assert get_scorer("neg_root_mean_squared_error")(model, X, y) == pytest.approx(
        -math.sqrt(np.mean((model.predict(X) - y) ** 2)))
    scores = cross_val_score(LinearRegression(), X, y, cv=3,
                             scoring=get_scorer("normalized_gini_coefficient"))
    assert scores.shape == (3,) and (scores > 0.5).all()


def test_grid_search_in_worker_processes(regression):
    X, y = regression
    search = GridSearchCV(LinearRegression(), {"fit_intercept": [True, False]}, cv=3, n_jobs=2,
                          scoring=get_scorer("normalized_gini_coefficient"))
    # Forked workers start fast; the scorer still travels to them pickled.
    with joblib.parallel_config(backend="multiprocessing"):
        search.fit(X, y)
    assert 0.5 < search.best_score_ <= 1.0


@pytest.mark.parametrize("kind", ["ties", "zeros", "nan_actual", "few_values", "ints"])
def test_normalized_coefficient_is_the_numpy_formulation_exactly(kind):
    rng = np.random.default_rng(len(kind))
    n = 5000
    actual, pred = rng.gamma(2.0, size=n), rng.normal(size=n)
    if kind == "ties":
        actual, pred = np.round(actual), np.round(pred)
    elif kind == "zeros":
        actual = np.where(rng.random(n) < 0.5, 0.0, -0.0) * (rng.random(n) < 0.9) + actual * (
            rng.random(n) < 0.1)
        pred[rng.random(n) < 0.3] = -0.0
    elif kind == "nan_actual":
        actual[::7] = np.nan
    elif kind == "few_values":
        actual, pred = rng.integers(0, 3, size=n).astype(float), rng.integers(0, 2, size=n)
    elif kind == "ints":
        actual, pred = rng.integers(-5, 9, size=n), rng.integers(0, 4, size=n).astype(np.uint8)
    with np.errstate(all="ignore"), sklearn.config_context(assume_finite=kind == "nan_actual"):
        expected = numpy_gini(actual, pred) / numpy_gini(actual, actual)
        result = ExtraMetrics.normalized_gini_coefficient(actual, pred)
    assert result == expected or (math.isnan(result) and math.isnan(expected))
    assert type(result) is np.float64


class Predicts(RegressorMixin, BaseEstimator):
    """A fitted model whose predictions are given."""

    def __init__(self, pred=None):
        self.pred = pred

    def predict(self, X):
        return self.pred


@pytest.mark.parametrize(
    "actual, pred",
    [
        ([1, 0, 0], [0.9, np.nan, 0.2]),
        ([1, np.nan, 0], [0.9, 0.1, 0.2]),
        ([1, 0, 0], [np.inf, 0.1, 0.2]),
        ([-np.inf, 0, 0], [0.9, 0.1, 0.2]),
        (np.array([1, 0, 0], dtype=np.float32), np.array([0.9, np.inf, 0.2], dtype=np.float32)),
        ([1, 0, 0], np.array([0.9, None, 0.2], dtype=object)),
        (pd.Series([1.0, None, 0.0], dtype="Float64"), [0.9, 0.1, 0.2]),
        ([[1], [0], [0]], [[0.9], [np.nan], [0.2]]),
    ],
    ids=["NaN predicted", "NaN true", "infinity", "minus infinity", "float32", "None",
         "missing Float64", "columns"],
)
def test_nan_and_infinities_raise_as_in_scikit_learn_metrics(actual, pred):
    with pytest.raises(ValueError) as theirs:
        sklearn.metrics.mean_squared_error(actual, pred)
    for metric in (ExtraMetrics.normalized_gini_coefficient, ExtraMetrics.gini):
        with pytest.raises(ValueError) as ours:
            metric(actual, pred)
        assert str(ours.value) == str(theirs.value)
    with pytest.raises(ValueError, match="^" + re.escape(str(theirs.value))):
        get_scorer("normalized_gini_coefficient")(Predicts(pred), [[0]] * 3, actual)


def test_normalized_coefficient_goes_through_the_class(monkeypatch):
    calls = []
    own = ExtraMetrics.gini

    def gini(actual, pred):
        calls.append(pred)
        return own(actual, pred)

    monkeypatch.setattr(ExtraMetrics, "gini", staticmethod(gini))
    actual, pred = [1, 0, 0], [0.9, 0.1, 0.2]
    assert extraMetrics.normalized_gini_coefficient(actual, pred) == pytest.approx(1.0)
    assert calls == [pred, actual]


HOSTILE_CASES = {
    "another thread frees the caller's array while the rows are sorted": """
        import sys, threading
        sys.setswitchinterval(1000)
        rng = np.random.default_rng(0)
        actual, pred = rng.gamma(2.0, size=2_000_000), rng.normal(size=2_000_000)
        expected = numpy_gini(actual, pred)
        go = threading.Event()
        def shrink():
            go.wait()
            actual.resize(1, refcheck=False)
        worker = threading.Thread(target=shrink)
        worker.start()
        go.set()
        result = ExtraMetrics.gini(actual, pred)
        worker.join()
        assert result == expected, (result, expected)
    """,
    "a length that is not the data's gives the numpy formulation's error": """
        import sys
        class Column:
            def __init__(self, values):
                self.values = values
            def __len__(self):
                return sys.maxsize
            def __array__(self, dtype=None, copy=None):
                return self.values
        a, p = Column(np.array([1.0, 0.0, 0.0])), Column(np.array([0.9, 0.1, 0.2]))
        for call in (lambda: ExtraMetrics.gini(a, p),
                     lambda: ExtraMetrics.normalized_gini_coefficient(a, p)):
            caught = outcome(call)
            assert isinstance(caught, (ValueError, MemoryError)), repr(caught)
    """,
}


@pytest.mark.parametrize("case", list(HOSTILE_CASES))
def test_hostile_inputs(in_child, case):
    in_child(HOSTILE_CASES[case], np=np, numpy_gini=numpy_gini, ExtraMetrics=ExtraMetrics)
