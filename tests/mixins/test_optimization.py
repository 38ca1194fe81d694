import collections
import inspect
import pickle
import typing

import pytest
from sklearn.base import BaseEstimator, clone

from zelkor_libs.mixins import optimization
from zelkor_libs.mixins.optimization import OptimizationParametersMixin
from zelkor_libs.utils.hyper_knobs import (
    CategoricalParameter,
    IntegerParameter,
    NullParameter,
)


class TreeLike(BaseEstimator, OptimizationParametersMixin):
    """A small estimator that describes two tuned and one untuned parameter."""

    zelkor_tags = ["trees", "fast"]

    def __init__(self, max_depth=3, criterion="gini", n_jobs=None):
        self.max_depth = max_depth
        self.criterion = criterion
        self.n_jobs = n_jobs

    def get_param_objects(self):
        return {
            "max_depth": IntegerParameter(vmin=1, vmax=10, default=self.max_depth),
            "criterion": CategoricalParameter(
                values=["gini", "entropy"], default=self.criterion
            ),
            "n_jobs": NullParameter(name="n_jobs"),
        }


class Returns(OptimizationParametersMixin):
    def __init__(self, objects):
        self.objects = objects

    def get_param_objects(self):
        return self.objects


def test_class_shape():
    cls = OptimizationParametersMixin
    assert cls.__bases__ == (object,) and type(cls) is type
    assert cls.__module__ == "zelkor_libs.mixins.optimization"
    assert cls.__doc__ == (
        "Detailed description of the hyperparameters that are available to optimize, "
        "and the ability to set them"
    )
    own = [k for k in vars(cls) if not k.startswith("__")]
    assert own == [
        "get_param_objects",
        "get_param_ranges",
        "get_param_dist",
        "set_params",
        "get_tags",
    ]
    assert optimization.Iterable is typing.Iterable
    assert optimization.Tuple is typing.Tuple


def test_signatures_docstrings_and_annotations():
    cls = OptimizationParametersMixin
    ranges_doc = (
        " Returns a dictionary of name: (min, max, default) tuples for numerical "
        "parameters, and\n        a dictionary of name "
        '["category1", "category2", "category3"] for categorical parameters '
    )
    assert cls.get_param_ranges.__doc__ == ranges_doc
    assert cls.get_param_dist.__doc__ == ranges_doc
    assert cls.set_params.__doc__ == "Specify exact hyperparameter values to use "
    assert cls.get_tags.__doc__ == " Get descriptive tags "
    assert cls.get_param_objects.__doc__ is None

    assert cls.get_param_objects.__annotations__ == {"return": "dict"}
    assert cls.get_param_ranges.__annotations__ == {
        "return": typing.Tuple[dict, dict]
    }
    assert cls.get_param_dist.__annotations__ == {"return": "dict"}
    assert cls.set_params.__annotations__ == {"params": "dict", "return": None}
    assert cls.get_tags.__annotations__ == {"return": typing.Iterable[str]}

    sig = inspect.signature(cls.set_params)
    assert list(sig.parameters) == ["self", "params"]
    assert sig.parameters["params"].annotation == "dict"
    assert sig.parameters["params"].default is inspect.Parameter.empty
    assert sig.return_annotation is None
    assert inspect.signature(cls.get_tags).return_annotation == typing.Iterable[str]


class Plain(OptimizationParametersMixin):
    pass


@pytest.mark.parametrize("cls", [OptimizationParametersMixin, Plain])
def test_without_override_everything_fails(cls):
    obj = cls()
    for method in (obj.get_param_objects, obj.get_param_ranges, obj.get_param_dist):
        with pytest.raises(NotImplementedError) as info:
            method()
        assert str(info.value) == ""
    with pytest.raises(AttributeError):
        obj.get_tags()


@pytest.mark.parametrize("params", [{}, None, {"max_depth": 4}])
def test_set_params_not_implemented(params):
    with pytest.raises(NotImplementedError) as info:
        OptimizationParametersMixin().set_params(params)
    assert str(info.value) == ""


@pytest.mark.parametrize(
    "params, type_name",
    [
        ([], "list"),
        ("a=1", "str"),
        (collections.OrderedDict(a=1), "collections.OrderedDict"),
    ],
)
def test_set_params_wrong_type(params, type_name):
    with pytest.raises(TypeError) as info:
        OptimizationParametersMixin().set_params(params=params)
    assert str(info.value) == (
        f"Argument 'params' has incorrect type (expected dict, got {type_name})"
    )


def test_none_gives_new_empty_results():
    obj = Returns(None)
    first, second = obj.get_param_ranges(), obj.get_param_ranges()
    assert first == ({}, {}) and first[0] is not second[0]
    assert first[0] is not first[1]
    assert obj.get_param_dist() == {}
    assert obj.get_param_dist() is not obj.get_param_dist()


def test_empty_and_untuned_objects():
    assert Returns({}).get_param_ranges() == ({}, {})
    assert Returns({}).get_param_dist() == {}
    objects = {"max_depth": IntegerParameter(vmin=1, vmax=10, default=3),
               "n_jobs": NullParameter()}
    assert Returns(objects).get_param_ranges() == ({"max_depth": (1, 10, 3)}, {})
    assert Returns(objects).get_param_dist() == {"max_depth": list(range(1, 11))}


def test_override_errors_propagate():
    class Broken(OptimizationParametersMixin):
        def get_param_objects(self):
            raise KeyError("boom")

    for method in (Broken().get_param_ranges, Broken().get_param_dist):
        with pytest.raises(KeyError, match="boom"):
            method()


def test_builders_looked_up_at_call_time(monkeypatch):
    monkeypatch.setattr(optimization, "get_param_dist_from_objects", lambda objs: None)
    assert Returns({}).get_param_dist() is None
    monkeypatch.setattr(
        optimization, "get_param_dist_from_objects", lambda objs: collections.OrderedDict()
    )
    with pytest.raises(TypeError) as info:
        Returns({}).get_param_dist()
    assert str(info.value) == "Expected dict, got collections.OrderedDict"
    seen = []
    monkeypatch.setattr(
        optimization, "get_param_ranges_from_objects", lambda objs: seen.append(objs) or "x"
    )
    objects = {}
    assert Returns(objects).get_param_ranges() == "x"
    assert seen[0] is objects


def test_get_tags_returns_the_very_object():
    obj = Returns(None)
    obj.zelkor_tags = ["a"]
    tags = obj.get_tags()
    assert tags is obj.zelkor_tags
    tags.append("b")
    assert obj.zelkor_tags == ["a", "b"]


def test_python_estimator_end_to_end():
    est = TreeLike(max_depth=4, criterion="entropy")
    ranges, indices = est.get_param_ranges()
    assert ranges == {"max_depth": (1, 10, 4), "criterion": ["gini", "entropy"]}
    assert indices == {"criterion": (0, 1, 1)}
    assert est.get_param_dist() == {
        "max_depth": list(range(1, 11)),
        "criterion": ["gini", "entropy"],
    }
    assert est.get_tags() == ["trees", "fast"]
    # BaseEstimator comes first in the MRO, so its set_params is used.
    est.set_params(max_depth=6)
    assert est.get_param_ranges()[0]["max_depth"] == (1, 10, 6)

    assert list(inspect.signature(TreeLike).parameters) == ["max_depth", "criterion", "n_jobs"]
    copy = clone(est)
    assert copy is not est and copy.get_params() == est.get_params()
    restored = pickle.loads(pickle.dumps(est))
    assert restored.get_param_ranges() == est.get_param_ranges()
    assert pickle.loads(pickle.dumps(OptimizationParametersMixin.get_param_dist)) is (
        OptimizationParametersMixin.get_param_dist
    )
