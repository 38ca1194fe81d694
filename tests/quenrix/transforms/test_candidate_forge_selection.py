"""Feature selection (FS1, FS2, FS3) and dataset preparation (MakeDFReady,
PreprocessDF, DropTransform, DatasetS)."""
import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.ensemble import RandomForestRegressor
from sklearn.feature_selection import f_regression

from zelkor_libs.quenrix.transforms import candidate_forge as cf
from zelkor_libs.quenrix.transforms.candidate_forge import (
    FS1, FS2, FS3, DatasetS, DropTransform, MakeDFReady, PreprocessDF)


@pytest.fixture
def scored():
    """Ten columns of which column 4 carries most of y."""
    rng = np.random.RandomState(0)
    X = rng.rand(200, 10)
    y = X @ np.array([0, 1, 2, 3, 9, 0.5, 0, 0, 0.2, 0]) + rng.rand(200) * 0.1
    return X, y


def kept(selector, scores, k):
    selector.k_ = k
    selector.find_k_top_indices(scores)
    return selector.cols_to_keep_final_


# --- FS1 and FS2 ----------------------------------------------------------------


def test_fs1_identity_and_parameters():
    fs = FS1([7], 3, "regression")
    assert fs.name == "FS1" and fs.uid == fs.long_name and fs.uid.startswith("FS1-")
    assert len(fs.uid) == 40 and fs.uid != FS1([7], 3, "regression").uid
    assert fs.get_params() == {"cols_ids_must_keep": [7], "additional_col_count_to_keep": 3,
                               "ptype": "regression"}
    assert repr(fs).endswith("FS1(cols_ids_must_keep = [7], additional_col_count_to_keep = 3, "
                             "ptype = 'regression')")
    assert clone(fs).get_params() == fs.get_params()
    with pytest.raises(TypeError):
        FS1([7], 3)


def test_fs1_keeps_must_keep_and_best_scoring_columns(scored):
    X, y = scored
    fs = FS1([7], 3, "regression")
    assert fs.fit(X, y) is fs and fs.k_ == 3
    scores = f_regression(X, y)[0]
    scores[7] = -np.inf
    expected = sorted([7] + list(np.argsort(-scores)[:3]))
    assert fs.cols_to_keep_final_ == expected and 4 in expected
    np.testing.assert_array_equal(fs.transform(X, n_jobs=8), X[:, expected])
    assert fs.fit_transform(X, y).shape == (200, 4)


@pytest.mark.parametrize("ptype, scorer", [("classification", "f_classif"),
                                           ("regression", "f_regression"),
                                           ("other", "f_regression"), (None, "f_regression")])
def test_fs1_scorer_by_problem_type(monkeypatch, scored, ptype, scorer):
    X, y = scored
    used = []
    for name in ("f_classif", "f_regression"):
        monkeypatch.setattr(cf, name, lambda X, y, _n=name, **kw: used.append((_n, kw)) or
                            (np.arange(X.shape[1], dtype=float), np.zeros(X.shape[1])))
    FS1([], 1, ptype).fit(X, (y > y.mean()).astype(int))
    assert used[0][0] == scorer
    assert used[0][1] == ({} if scorer == "f_classif" else {"force_finite": False})


@pytest.mark.parametrize(
    "width, must, a, k",
    [(10, [1, 2], 0.5, 4), (7, [0], 0.25, 1), (10, [], 3, 3), (10, [], 0, 3), (10, [], -2, 3)],
)
def test_fs1_count_rule(monkeypatch, width, must, a, k):
    scores = np.array([1.0, 2, 3, 10] + [0.0] * (width - 4))  # mean below 3
    monkeypatch.setattr(cf, "f_regression", lambda X, y, **kw: (scores, scores))
    fs = FS1(must, a, "regression").fit(np.zeros((5, width)), np.zeros(5))
    assert fs.k_ == k


def test_fs1_nan_scores(monkeypatch):
    scores = np.array([np.nan, 5.0, 0.0])
    monkeypatch.setattr(cf, "f_regression", lambda X, y, **kw: (scores.copy(), scores))
    assert FS1([], 2, "r").fit(np.zeros((4, 3)), np.zeros(4)).cols_to_keep_final_ == [0, 1]
    only_must = FS1([2], 0, "r").fit(np.zeros((4, 3)), np.zeros(4))
    assert only_must.k_ == 0 and only_must.cols_to_keep_final_ == [2]


def test_fs1_constant_column_scores_nan_without_crash(scored):
    X, y = scored
    X = X.copy()
    X[:, 0] = 1.0
    fs = FS1([], 0, "regression").fit(X, y)
    assert fs.k_ == 0 and fs.cols_to_keep_final_ == []
    assert fs.transform(X).shape == (200, 0)


@pytest.mark.parametrize(
    "scores, must, k, expected",
    [
        ([5, 5, 1], [], 1, [0]),
        ([1, 2, 3], [], 10, [0, 1, 2]),
        ([1, 9, 3, 4], [-1], 1, [-1, 1]),
        ([1, 2, 3], [0, 0], 1, [0, 0, 2]),
        ([1, 2, 3], [], 0, []),
        ([1, 2, 3], [], -1, []),
        ([np.nan, 1.0, 2.0], [], 2, [0, 2]),  # a NaN held first is never beaten
    ],
)
def test_top_k_selection(scores, must, k, expected):
    caller = list(scores)
    assert kept(FS1(must, 1, "r"), caller, k) == expected
    assert caller == list(scores) or np.isnan(caller[0])


@pytest.mark.parametrize("a, error", [(1.0, TypeError), (None, TypeError)])
def test_fs1_bad_counts(scored, a, error):
    X, y = scored
    with pytest.raises(error):
        FS1([], a, "regression").fit(X, y)
    with pytest.raises(IndexError):
        FS1([10], 1, "regression").fit(X, y)


def test_fs_transform_failure_report(capsys):
    fs = FS1([0, 3, 5], 0, "r")
    fs.cols_to_keep_final_ = [0, 3, 5]
    with pytest.raises(IndexError) as error:
        fs.transform(np.zeros((2, 4)))
    out = capsys.readouterr().out.splitlines()
    assert out == ["Error in executing FS" + str(error.value), "columns to keep[0, 3, 5]",
                   "# of columns in df : 4"]
    with pytest.raises(AttributeError):
        FS2([], 1, None, RandomForestRegressor).transform(np.zeros((2, 4)))
    assert len(capsys.readouterr().out.splitlines()) == 1


class Importances:
    """An evaluation estimator with given importances; records how it is built."""

    made = []

    def __init__(self, random_state=None, importances=(0.5, 0.3, 0.2, 0.0)):
        self.random_state, self.importances = random_state, importances
        Importances.made.append(random_state)

    def fit(self, X, y):
        self.feature_importances_ = np.array(self.importances)


def test_fs2_builds_its_estimator_and_forgets_it():
    Importances.made = []
    X, y = np.zeros((5, 4)), np.zeros(5)
    fs = FS2([], 0, None, Importances)
    assert fs.fit(X, y) is fs and fs.k_ == 2 and fs.cols_to_keep_final_ == [0, 1]
    assert Importances.made == [7] and not hasattr(fs, "eval_algo_")
    template = Importances(importances=(0.1, 0.1, 0.9, 0.0))
    fs = FS2([3], 1, "classification", template).fit(X, y)
    assert fs.cols_to_keep_final_ == [2, 3] and not hasattr(template, "feature_importances_")
    assert fs.get_params()["eval_algo"] is template and fs.name == "FS2"
    with pytest.raises(TypeError):
        FS2([], 1, None, object).fit(X, y)


def test_fs2_with_a_forest(scored):
    X, y = scored
    fs = FS2([], 2, "regression", RandomForestRegressor(n_estimators=10, random_state=0))
    assert fs.fit(X, y).cols_to_keep_final_ == [3, 4]


@pytest.mark.parametrize(
    "remove, expected", [([], [0, 1, 2, 3, 4]), ([3, 1], [0, 2, 4]), ([2.0], [0, 1, 3, 4]),
                         ([0, 1, 2, 3, 4], [])],
)
def test_fs3_drops_listed_positions(remove, expected):
    X = np.arange(10).reshape(2, 5)
    out = FS3(remove).transform(X)
    np.testing.assert_array_equal(out, X[:, expected])
    assert out.shape == (2, len(expected)) and not np.shares_memory(out, X)


@pytest.mark.parametrize("remove, error", [([1, 1], ValueError), ([-1], ValueError),
                                           ([5], ValueError), (3, TypeError)])
def test_fs3_rejects_positions_it_cannot_remove(remove, error, capsys):
    with pytest.raises(error):
        FS3(remove).transform(np.zeros((2, 5)))
    assert capsys.readouterr().out == ""


def test_fs3_contract():
    fs = FS3((4,))
    assert fs.fit(None, None) is fs and fs.get_params() == {"colids_to_remove": (4,)}
    with pytest.raises(TypeError):
        fs.transform(np.zeros((2, 5)), 1)
    assert not hasattr(fs, "uid")


# --- MakeDFReady ----------------------------------------------------------------


@pytest.fixture
def mixed():
    return pd.DataFrame({"i": [1, 2], "o": ["a", "b"], "f": [0.5, 1.5], "b": [True, False],
                         "s": np.array([1, 2], dtype=np.int8)})


def test_make_df_ready_keeps_numeric_columns(mixed):
    ready = MakeDFReady()
    assert ready.name == ready.uid == ready.long_name and ready.name.startswith("SkReady-")
    assert ready.run_ is None and MakeDFReady.__bases__ == (object,)
    with pytest.raises(ValueError, match="^MakeDFReady issue$"):
        ready.transform(mixed)
    assert ready.fit(mixed, None) is ready and ready.run_ is True
    assert ready.numeric_colids_ == [0, 2, 4]
    out = ready.transform(mixed)
    assert list(out.columns) == ["i", "f", "s"] and list(mixed.columns) == list("iofbs")
    wider = mixed.assign(extra=1)
    assert list(ready.transform(wider).columns) == ["i", "f", "s"]
    assert ready.fit(np.zeros((2, 3)), None).numeric_colids_ == [0, 1, 2]
    assert ready.fit(mixed[["o"]], None).transform(mixed).shape == (2, 0)


@pytest.mark.parametrize("narrow", [lambda frame: frame[["i", "o"]],
                                    lambda frame: np.zeros((2, 2))])
def test_make_df_ready_narrow_frame_report(mixed, capsys, narrow):
    ready = MakeDFReady().fit(mixed, None)
    with pytest.raises(Exception, match="^Issue in MakeDFReady.transform$") as error:
        ready.transform(narrow(mixed))
    assert type(error.value) is Exception
    assert capsys.readouterr().out == "present columns: 2\nnumeric columns to keep[0, 2, 4]\n"


def test_make_df_ready_run_flag_survives_a_failed_fit():
    ready = MakeDFReady()
    with pytest.raises(Exception):
        ready.fit(object(), None)
    assert ready.run_ is True


# --- PreprocessDF ---------------------------------------------------------------


def test_preprocess_df_converts_date_text_columns():
    frame = pd.DataFrame({
        "when": ["2020-01-02", "2021-03-04"], "word": ["apple", "pear"],
        "mixed": ["2020-01-02", "March 4, 2021"], "epoch": [1600000000, 1600000001],
        "flag": [True, False], "cat": pd.Categorical(["2020-01-01", "2020-01-02"])})
    before = frame.dtypes.copy()
    step = PreprocessDF()
    assert step.fit("anything", None) is step and step.uid.startswith("T1-preproc_")
    out = step.transform(frame, n_jobs=4)
    assert list(out.columns) == list(frame.columns)
    assert out["when"].dt.year.tolist() == [2020, 2021]
    assert out["mixed"].dt.month.tolist() == [1, 3]
    assert out["word"].tolist() == ["apple", "pear"] and out["word"].dtype == frame["word"].dtype
    for unchanged in ("epoch", "flag", "cat"):
        assert out[unchanged].dtype == frame[unchanged].dtype
    pd.testing.assert_series_equal(frame.dtypes, before)
    plain = pd.DataFrame({"x": [1.0]})
    out = step.transform(plain)
    assert out is not plain and out.equals(plain)
    assert not hasattr(step, "name") and step.get_params() == {}


# --- DropTransform --------------------------------------------------------------


def test_drop_transform():
    frame = pd.DataFrame({"a": [1, 2], "b": [3, 4], "c": [5, 6], "a,b": [7, 8]})
    drop = DropTransform("b")
    assert drop.fit(None, None) is drop and drop.uid.startswith("Drop_")
    assert drop.get_params() == {"columnStrCommaSep": "b"}
    assert list(drop.transform(frame).columns) == ["a", "c", "a,b"]
    assert list(frame.columns) == ["a", "b", "c", "a,b"]
    assert list(DropTransform("a,b").transform(frame, 2).columns) == ["a", "b", "c"]
    only = DropTransform("a").transform(frame[["a"]])
    assert only.shape == (2, 0)
    with pytest.raises(ValueError):
        DropTransform("a,b").transform(frame[["a", "b"]])


# --- DatasetS -------------------------------------------------------------------


def test_dataset_holder_of_this_module(recording_frame):
    from zelkor_libs.utils import array_kit

    assert DatasetS is not array_kit.DatasetS and DatasetS.__bases__ == (object,)
    calls = []
    frame = recording_frame({"a": 1.0, "b": 2.0}, calls)
    holder = DatasetS(frame)
    assert holder.df is frame and holder.AddNewColumns(fun=lambda c: c + 1) is None
    holder.AddNewColumns(lambda c: c)
    assert calls == ["loga", "logb", "loga", "logb", "logloga", "loglogb"]
    with pytest.raises(TypeError):
        holder.AddNewColumns(lambda c: c, None)  # this module's takes no colnames
    empty = recording_frame({}, [])
    DatasetS(empty).AddNewColumns(np.log)
    assert empty.calls == []


@pytest.mark.parametrize("y, expected", [(np.arange(100) % 2, "classification"),
                                         (np.arange(100) % 5, "classification"),
                                         (np.arange(100) % 15, "regression"),
                                         (np.arange(1000) % 30, "regression")])
def test_target_type(y, expected):
    assert DatasetS.GetTargetType(y) == expected == DatasetS(None).GetTargetType(y=y)
