import abc
import inspect
import logging

import numpy as np
import pytest

from zelkor_libs.transformers import lean_base
from zelkor_libs.transformers.estimator_root import ZelkorTransformer
from zelkor_libs.transformers.lean_base import SmallDataTransformer


class Centerer(SmallDataTransformer):
    """Subtracts the column means learnt by fit; records its calls."""

    def __init__(self, fail_with=None):
        super().__init__()
        self.fail_with = fail_with
        self.calls = []

    def fit(self, X, y=None):
        self.calls.append("fit")
        if self.fail_with is not None:
            raise self.fail_with("cannot fit")
        self.means_ = np.asarray(X, dtype=float).mean(axis=0)
        return self

    def transform(self, X):
        self.calls.append("transform")
        return X - self.means_


def error_records(caplog):
    return [r for r in caplog.records if r.levelno == logging.ERROR]


def test_class_layout():
    assert SmallDataTransformer.__mro__ == (SmallDataTransformer,) + ZelkorTransformer.__mro__
    assert type(SmallDataTransformer) is abc.ABCMeta
    assert SmallDataTransformer.__abstractmethods__ == frozenset({"fit", "transform"})
    assert SmallDataTransformer.__doc__ is None
    own = [k for k in vars(SmallDataTransformer) if not k.startswith("_") or k == "__init__"]
    assert own == ["__init__", "is_valid"]
    assert str(inspect.signature(SmallDataTransformer.__init__)) == "(self)"
    assert SmallDataTransformer.is_valid.__annotations__ == {"X": np.ndarray, "return": bool}
    assert (lean_base.np, lean_base.logging, lean_base.ZelkorTransformer) == (np, logging, ZelkorTransformer)


def test_construction():
    with pytest.raises(TypeError, match="fit, transform"):
        SmallDataTransformer()
    with pytest.raises(TypeError):
        SmallDataTransformer.__init__(Centerer(), 1)


def test_constructor_continues_the_chain():
    class Tagged:
        def __init__(self):
            self.tagged = True

    class Both(Centerer, Tagged):
        pass

    assert Both().tagged is True


def test_valid_input(caplog):
    transformer = Centerer()
    assert transformer.is_valid(np.array([[1.0, 2.0], [3.0, 6.0]])) is True
    assert transformer.calls == ["fit", "transform"]
    np.testing.assert_array_equal(transformer.means_, [2.0, 4.0])
    assert error_records(caplog) == []


@pytest.mark.parametrize("transformer, X, shown_type, error_text", [
    (Centerer(fail_with=ValueError), np.zeros((2, 2)), "<class 'numpy.ndarray'>", "cannot fit"),
    (Centerer(fail_with=KeyError), np.zeros((2, 2)), "<class 'numpy.ndarray'>", "'cannot fit'"),
    (Centerer(), [["a"]], "<class 'list'>", "could not convert string to float: 'a'"),
])
def test_invalid_input_is_logged_and_false(transformer, X, shown_type, error_text, caplog):
    assert transformer.is_valid(X) is False
    [record] = error_records(caplog)
    assert record.name == "root"
    assert record.getMessage() == (
        f"Transfomer Centerer, error in fit_transform, type(X): {shown_type}, error={error_text}"
    )
    assert record.exc_info[1] is not None
    assert "Traceback (most recent call last)" in caplog.text


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_interrupts_pass_through(interrupt, caplog):
    with pytest.raises(interrupt):
        Centerer(fail_with=interrupt).is_valid(np.zeros((1, 1)))
    assert error_records(caplog) == []
