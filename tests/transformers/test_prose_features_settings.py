"""The settings of the text transformers as the caller set them (get_params,
clone, grid search), and their first transform from several threads."""
import threading
import time

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.linear_model import Ridge
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline

from zelkor_libs.transformers.prose_features import (SmallDataTextTransformer, TextTransformer,
                                                      Word2VecTransformer)

WORDS = "river stone cloud bright quiet green market winter road lamp".split()
HEADERS = ["title", "review", "n"]


def table(n):
    """title (two words: no sentence at three words a row), review
    (sentences), n (numbers)."""
    rng = np.random.default_rng(1)
    X = np.empty((n, 3), dtype=object)
    X[:, 0] = [" ".join(rng.choice(WORDS, 2)) for _ in range(n)]
    X[:, 1] = [" ".join(rng.choice(WORDS, rng.integers(4, 8))) for _ in range(n)]
    X[:, 2] = np.arange(n) / 7
    return X


@pytest.fixture
def X():
    return table(90)


class WordCounts(SmallDataTextTransformer):
    """A text transformer of the usual subclass pattern: its own __init__
    assigns the settings. One feature per text column: the words of a row."""

    def __init__(self, text_columns=(1,), column_headers_list=None, drop_columns=False, pause=0.0):
        super().__init__("counts")
        self.text_columns = text_columns
        self.column_headers_list = column_headers_list
        self.drop_columns = drop_columns
        self.pause = pause

    def generate_feature(self, index, column):
        time.sleep(self.pause)  # lets other threads run in the middle of a transform
        return np.array([[len(str(cell).split())] for cell in column], dtype=float)


class SmallWord2Vec(Word2VecTransformer):
    def __init__(self, output_dim=2, text_columns=(1,)):
        super().__init__()
        self.output_dim = output_dim
        self.text_columns = text_columns


FACTORIES = {
    "text": lambda **kw: TextTransformer({"word2vec": {"output_dim": 2, "min_count": 1}},
                                         **{"column_headers_list": list(HEADERS), **kw}),
    "word2vec": lambda **kw: Word2VecTransformer(**{"output_dim": 2, "min_count": 1,
                                                    "column_headers_list": list(HEADERS), **kw}),
    "counts": lambda **kw: WordCounts(**{"column_headers_list": list(HEADERS), **kw}),
    "subclass": lambda **kw: SmallWord2Vec(**kw),
}

SETTINGS = [
    ("text", "text_columns", [0, 1]),
    ("text", "column_headers_list", ["T", "R", "N"]),
    ("text", "columns_to_be_deleted", [2]),
    ("text", "drop_columns", True),
    ("text", "min_num_words", 1),
    ("word2vec", "output_dim", 4),
    ("word2vec", "text_columns", [0, 1]),
    ("word2vec", "column_headers_list", ["T", "R", "N"]),
    ("word2vec", "drop_columns", True),
    ("word2vec", "svd_num_iter", 9),
    ("counts", "text_columns", [0, 1]),
    ("counts", "column_headers_list", ["T", "R", "N"]),
    ("counts", "drop_columns", True),
    ("subclass", "output_dim", 3),
    ("subclass", "text_columns", [0]),
]


def fit_transform(estimator, X):
    np.random.seed(0)
    return estimator.fit(X.copy()).transform(X.copy())


@pytest.mark.parametrize("when", ["before fit", "after fit and transform"])
@pytest.mark.parametrize("kind, setting, value", SETTINGS)
def test_an_assigned_setting_is_reported_and_cloned(X, kind, setting, value, when):
    estimator = FACTORIES[kind]()
    if when != "before fit":
        fit_transform(estimator, X)
    setattr(estimator, setting, value)
    assert estimator.get_params()[setting] is value
    twin = clone(estimator)
    assert getattr(twin, setting) == value and twin.get_params()[setting] == value
    expected = fit_transform(FACTORIES[kind](**{setting: value}), X)
    assert fit_transform(twin, X).tolist() == expected.tolist()
    if when == "before fit":  # and fit and transform leave it reported
        fit_transform(estimator, X)
        assert estimator.get_params()[setting] is value


@pytest.mark.parametrize("kind", FACTORIES)
def test_fit_and_transform_rebind_but_get_params_reports_as_set(X, kind):
    """The attributes hold what fit and transform found; a clone of the
    fitted estimator fits as a new one."""
    estimator = FACTORIES[kind]()
    given = estimator.get_params()
    out = fit_transform(estimator, X)
    assert all(value is given[name] for name, value in estimator.get_params().items())
    assert len(estimator.column_headers_list) > len(HEADERS) or kind == "subclass"
    assert fit_transform(clone(estimator), X).tolist() == out.tolist()


def test_a_property_given_an_empty_list_reports_it():
    """The header property stores a new list in place of an empty one; the
    setting reported is the object given, as scikit-learn's clone checks."""
    empty = []
    for estimator in (Word2VecTransformer(column_headers_list=empty), WordCounts(column_headers_list=empty)):
        assert estimator.column_headers_list == [] and estimator.column_headers_list is not empty
        assert estimator.get_params()["column_headers_list"] is empty
        estimator.column_headers_list = None
        assert estimator.get_params()["column_headers_list"] is None
        assert clone(estimator).column_headers_list == []


def test_options_override_the_settings_and_get_params_reports_the_arguments(X):
    w = Word2VecTransformer(output_dim=10, text_processing_options={"output_dim": 4, "text_columns": [1]})
    assert (w.output_dim, w.text_columns) == (4, [1])
    assert (w.get_params()["output_dim"], w.get_params()["text_columns"]) == (10, None)
    assert fit_transform(clone(w), X).shape == fit_transform(w, X).shape == (90, 7)
    w.set_params(output_dim=6)  # the options still override it
    assert (w.output_dim, w.get_params()["output_dim"]) == (4, 6)


def test_grid_search_keeps_assigned_text_columns(X):
    """Detection at 100 words finds no column: a clone that lost the
    assignment would hand the texts on to the model."""
    text = TextTransformer({"word2vec": {"output_dim": 2, "min_count": 1}}, drop_columns=True,
                           min_num_words=100, columns_to_be_deleted=[0])
    text.text_columns = [1]
    y = X[:, 2].astype(float)
    grid = GridSearchCV(Pipeline([("text", text), ("model", Ridge())]),
                        {"model__alpha": [0.1, 1.0]}, cv=3, error_score="raise")
    np.random.seed(0)
    grid.fit(X, y)
    best = grid.best_estimator_.named_steps["text"]
    assert best.text_columns == [1] and sorted(best.columns_to_be_deleted) == [0, 1]


def test_a_subclass_with_its_own_init_reports_its_settings(X):
    estimator = SmallWord2Vec(output_dim=3, text_columns=[0])
    assert estimator.get_params() == {"output_dim": 3, "text_columns": [0]}
    assert fit_transform(clone(estimator), X).shape == (90, 6)


# ---------------------------------------------------------------- first transform from threads

THREADS = 8


def transformed_at_once(estimator, X):
    outputs = [None] * THREADS
    start = threading.Barrier(THREADS)

    def run(i):
        start.wait()
        outputs[i] = estimator.transform(X.copy())

    threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outputs


@pytest.mark.parametrize("kind, settings", [
    ("text", {}), ("text", {"drop_columns": True}), ("word2vec", {"text_columns": [0, 1]}),
    ("counts", {"pause": 0.01}), ("counts", {"pause": 0.01, "drop_columns": True}),
])
def test_first_transform_from_threads_names_the_columns_once(kind, settings):
    """Each thread gets what a later call gives (Word2Vec's training is not
    repeatable, so the names are checked against another estimator's)."""
    big = table(2700)
    alone, shared = FACTORIES[kind](**settings), FACTORIES[kind](**settings)
    alone.fit(big.copy()).transform(big.copy())
    outputs = transformed_at_once(shared.fit(big.copy()), big)
    assert all(out.tolist() == shared.transform(big.copy()).tolist() for out in outputs)
    assert shared.column_headers_list == shared.new_column_headers_list == alone.column_headers_list
    if kind == "text":
        assert len(shared.column_headers_list) == outputs[0].shape[1] > big.shape[1]
