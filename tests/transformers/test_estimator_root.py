import abc
import inspect

import numpy as np
import pytest
import sklearn
from sklearn.base import BaseEstimator, TransformerMixin
from sklearn.exceptions import NotFittedError
from sklearn.pipeline import make_pipeline
from sklearn.utils import get_tags
from sklearn.utils.validation import check_is_fitted

from zelkor_libs.mixins.optimization import OptimizationParametersMixin
from zelkor_libs.transformers import estimator_root
from zelkor_libs.transformers.estimator_root import ZelkorTransformer


class Scaler(ZelkorTransformer):
    """Multiplies by a factor learnt as the largest absolute value."""

    def fit(self, X, y=None):
        self.scale_ = np.abs(X).max()
        return self

    def transform(self, X):
        return X / self.scale_


class FitReturnsNone(ZelkorTransformer):
    def fit(self, X, y=None):
        return super().fit(X, y)

    def transform(self, X):
        return super().transform(X)


def test_class_layout():
    assert ZelkorTransformer.__bases__ == (abc.ABC, TransformerMixin, OptimizationParametersMixin)
    assert type(ZelkorTransformer) is abc.ABCMeta
    assert ZelkorTransformer.__abstractmethods__ == frozenset({"fit", "transform"})
    # TransformerMixin brings its own base (the set_output mixin) into the order.
    assert ZelkorTransformer.__mro__ == (
        ZelkorTransformer, abc.ABC, *TransformerMixin.__mro__[:-1], OptimizationParametersMixin, object
    )
    assert ZelkorTransformer.__module__ == "zelkor_libs.transformers.estimator_root"
    assert ZelkorTransformer.__doc__ == (
        "\n    This makes explicit the methods that are implicit in the sklearn.base.TransformerMixin."
        "  The fit() method tunes the\n    transformer to match the data, and the transform method "
        "manipulates the data based on what it decided to do in fit().\n    "
    )
    own = [k for k in vars(ZelkorTransformer) if not k.startswith("_")]
    assert own == ["fit", "transform"]


def test_module_names():
    assert estimator_root.ABC is abc.ABC
    assert estimator_root.abstractmethod is abc.abstractmethod
    assert estimator_root.sklearn is sklearn
    assert estimator_root.np is np
    assert estimator_root.OptimizationParametersMixin is OptimizationParametersMixin


def test_method_declarations():
    fit, transform = ZelkorTransformer.fit, ZelkorTransformer.transform
    assert fit.__isabstractmethod__ and transform.__isabstractmethod__
    assert list(fit.__annotations__.items()) == [
        ("X", np.ndarray), ("y", np.ndarray), ("return", "ZelkorTransformer")
    ]
    assert list(transform.__annotations__.items()) == [("X", np.ndarray), ("return", np.ndarray)]
    assert fit.__defaults__ == (None,)
    assert str(inspect.signature(fit)) == "(self, X: numpy.ndarray, y: numpy.ndarray = None) -> 'ZelkorTransformer'"
    assert str(inspect.signature(transform)) == "(self, X: numpy.ndarray) -> numpy.ndarray"
    assert fit.__doc__ is None and transform.__doc__ is None


@pytest.mark.parametrize("methods", [{}, {"fit": lambda self, X, y=None: self}, {"transform": lambda self, X: X}])
def test_abstract_methods_block_construction(methods):
    with pytest.raises(TypeError, match="abstract"):
        type("Partial", (ZelkorTransformer,), methods)()


def test_concrete_subclass_end_to_end():
    X = np.array([[1.0, -4.0], [2.0, 2.0]])
    scaler = Scaler()
    assert isinstance(scaler, TransformerMixin) and isinstance(scaler, OptimizationParametersMixin)
    assert not isinstance(scaler, BaseEstimator)
    assert not hasattr(scaler, "get_params")
    np.testing.assert_array_equal(scaler.fit_transform(X), X / 4)
    assert scaler.scale_ == 4


def test_root_methods_through_super_return_none():
    transformer = FitReturnsNone()
    assert transformer.fit(np.ones((2, 2))) is None
    assert transformer.transform(np.ones((2, 2))) is None
    with pytest.raises(AttributeError):
        transformer.fit_transform(np.ones((2, 2)))


@pytest.mark.parametrize("call, error", [
    (lambda t: t.set_params({}), NotImplementedError),
    (lambda t: t.set_params([]), TypeError),
    (lambda t: t.get_param_dist(), NotImplementedError),
    (lambda t: t.get_param_ranges(), NotImplementedError),
    (lambda t: t.get_tags(), AttributeError),
])
def test_hyperparameter_operations_inherited(call, error):
    with pytest.raises(error):
        call(Scaler())


def test_scikit_learn_tools_accept_the_tree():
    scaler = Scaler()
    assert get_tags(scaler).transformer_tags is not None
    with pytest.raises(NotFittedError):
        check_is_fitted(scaler)
    pipeline = make_pipeline(Scaler())
    np.testing.assert_array_equal(pipeline.fit_transform(np.array([[2.0], [1.0]])), [[1.0], [0.5]])
    assert "Scaler" in pipeline._repr_html_()
