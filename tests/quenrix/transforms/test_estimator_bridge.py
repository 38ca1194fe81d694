import random

import numpy as np
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.model_selection import cross_val_score
from sklearn.pipeline import Pipeline
from sklearn.preprocessing import StandardScaler
from sklearn.utils.validation import check_is_fitted

from zelkor_libs.quenrix.transforms.estimator_bridge import QuenrixTransformer

MODULE = "zelkor_libs.quenrix.transforms.estimator_bridge"


class Demo(QuenrixTransformer):
    def __init__(self, fun, name, limit=3, estimator=None):
        self.fun = fun
        self.name = name
        self.limit = limit
        self.estimator = estimator


class Doubler(QuenrixTransformer):
    def __init__(self, factor=2):
        self.factor = factor

    def fit(self, X, y=None):
        self.fitted_ = True
        return self

    def transform(self, X):
        return X * self.factor


class Space:
    """A candidate space that counts how often it is asked."""

    def __init__(self, size):
        self.size = size
        self.asked = []

    def get_size(self):
        return self.size

    def get_candidate(self, index):
        self.asked.append(index)
        return ("c", index)


@pytest.fixture
def demo():
    return Demo(np.sqrt, "sqrt", estimator=StandardScaler())


def test_bare_base_class():
    base = QuenrixTransformer()
    assert base.get_params() == {}
    assert repr(base) == MODULE + ".QuenrixTransformer()"
    assert QuenrixTransformer.__bases__[0].__name__ == "TransformerMixin"


def test_get_params_reads_the_instance_dict(demo):
    params = demo.get_params()
    assert list(params) == ["fun", "name", "limit", "estimator"]
    assert params["estimator"] is demo.estimator
    assert demo.get_params(deep=False) == params
    del demo.__dict__["limit"]
    with pytest.raises(KeyError, match="limit"):
        demo.get_params()


def test_set_params_refuses(demo):
    for kwargs in ({}, {"limit": 4}):
        with pytest.raises(NotImplementedError, match="set_params not implemented yet"):
            demo.set_params(**kwargs)
    assert demo.limit == 3


def test_text_form(demo):
    expected = (
        f"{__name__}.Demo(fun = numpy.sqrt, name = 'sqrt', limit = 3, "
        "estimator=sklearn.preprocessing._data.StandardScaler(copy = True, with_mean = True, with_std = True))"
    )
    assert repr(demo) == expected


@pytest.mark.parametrize(
    "value, text",
    [
        (np.str_("x"), "name = x"),
        ("a\udc80", "name = 'a\udc80'"),
        (None, "name = None"),
        (["numeric"], "name = ['numeric']"),
        (np.add, "name = numpy.add"),
        (StandardScaler, "name = <class 'sklearn.preprocessing._data.StandardScaler'>"),
    ],
)
def test_text_form_of_values(value, text):
    assert repr(Demo(len, value)).split(", ")[1] == text


def test_text_form_of_plain_function():
    assert repr(Demo(len, "n")).startswith(f"{__name__}.Demo(fun = <built-in function len>, ")


def test_clone_or_new(demo):
    made = demo.get_obj_clone_or_new_class_obj(StandardScaler)
    assert isinstance(made, StandardScaler)
    assert made is not demo.get_obj_clone_or_new_class_obj(StandardScaler)
    fitted = StandardScaler().fit(np.array([[1.0], [3.0]]))
    copied = demo.get_obj_clone_or_new_class_obj(fitted)
    assert copied is not fitted and copied.mean_.tolist() == [2.0]
    with pytest.raises(TypeError):
        demo.get_obj_clone_or_new_class_obj(Demo)


def test_subclass_works_with_sklearn_tools():
    X = np.random.RandomState(0).rand(30, 2)
    y = X.sum(axis=1)
    check_is_fitted(Doubler().fit(X))
    scores = cross_val_score(Pipeline([("d", Doubler()), ("lr", LinearRegression())]), X, y, cv=3)
    assert np.allclose(scores, 1.0)


@pytest.mark.parametrize("limit", [True, np.int64(2), 2.0, None])
def test_no_cap_unless_the_limit_is_an_int(demo, limit):
    candidates = list(range(10))
    assert demo.reduce_count_of_candidates(candidates, limit) is candidates
    assert demo.reduce_count_of_candidates_from_search_space_descriptor(Space(10), limit) is None


def test_cap_at_or_above_the_size(demo):
    candidates = list(range(5))
    assert demo.reduce_count_of_candidates(candidates, 5) is candidates
    assert demo.reduce_count_of_candidates([], 0) == []
    assert demo.reduce_count_of_candidates_from_search_space_descriptor(Space(5), 5) is None


def test_cap_follows_random_sample(demo):
    candidates = [f"c{i}" for i in range(50)]
    random.seed(11)
    kept = demo.reduce_count_of_candidates(candidates, 7)
    random.seed(11)
    expected = sorted(random.sample(range(50), 7))
    assert kept == [candidates[i] for i in expected]
    space = Space(10**12)
    random.seed(11)
    picked = demo.reduce_count_of_candidates_from_search_space_descriptor(space, 7)
    random.seed(11)
    expected = sorted(random.sample(range(10**12), 7))
    assert picked == [("c", i) for i in expected] and space.asked == expected


def test_cap_of_zero_and_negative(demo):
    assert demo.reduce_count_of_candidates([1, 2], 0) == []
    assert demo.reduce_count_of_candidates_from_search_space_descriptor(Space(3), 0) == []
    with pytest.raises(ValueError):
        demo.reduce_count_of_candidates([1, 2], -1)


def test_column_assembly():
    X = np.arange(6.0).reshape(3, 2)
    blocks = [np.ones((3, 1)), np.zeros((3, 1))]
    both = QuenrixTransformer.safe_computed_columns(blocks, X, False)
    assert both.shape == (3, 4) and (both[:, :2] == X).all() and (both[:, 2] == 1).all()
    assert QuenrixTransformer.safe_computed_columns(blocks, X, True).shape == (3, 2)
    assert QuenrixTransformer.safe_computed_columns([], X, False) is X
    empty = QuenrixTransformer.safe_computed_columns([], X, True)
    assert empty.shape == (3, 0) and empty.dtype == np.float32
    assert QuenrixTransformer.safe_concat_columns(blocks, X).shape == (3, 2)
    assert QuenrixTransformer.safe_concat_columns((), X).shape == (3, 0)
    mixed = QuenrixTransformer.safe_computed_columns(blocks, X.astype(object), False)
    assert mixed.dtype == object
    with pytest.raises(ValueError):
        QuenrixTransformer.safe_computed_columns([np.ones((2, 1))], X, False)
