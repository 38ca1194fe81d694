import abc
import logging
import pickle
import sys

import numpy as np
import pytest

from zelkor_libs.detectors import lean_probe
from zelkor_libs.detectors.lean_probe import SmallDataDetector
from zelkor_libs.detectors.probe_root import ZelkorDetector


class IntColumnDetector(SmallDataDetector):
    """Finds the columns of a two-dimensional array whose values are all ints."""

    def detect(self, X, first_only=False):
        found = [i for i in range(X.shape[1]) if all(isinstance(v, int) for v in X[:, i])]
        return found[:1] if first_only else found


class Answering(SmallDataDetector):
    def __init__(self, answer):
        self.answer = answer

    def detect(self):
        if isinstance(self.answer, type) and issubclass(self.answer, BaseException):
            raise self.answer("boom")
        return self.answer


class CallsRoot(SmallDataDetector):
    def detect(self):
        return super().detect()


@pytest.fixture
def mixed():
    return np.array([[1, "a", 2.5], [2, "b", 3], [3, "c", 4]], dtype=object)


def error_records(caplog):
    return [r for r in caplog.records if r.levelno == logging.ERROR]


def test_class_layout():
    assert SmallDataDetector.__mro__ == (SmallDataDetector, ZelkorDetector, abc.ABC, object)
    assert type(SmallDataDetector) is abc.ABCMeta
    assert SmallDataDetector.__abstractmethods__ == frozenset({"detect"})
    assert SmallDataDetector.__doc__ is None
    assert SmallDataDetector.__module__ == "zelkor_libs.detectors.lean_probe"
    assert [k for k in vars(SmallDataDetector) if not k.startswith("_")] == ["is_valid"]
    assert SmallDataDetector.is_valid.__annotations__ == {"return": bool}
    assert lean_probe.logging is logging
    assert lean_probe.ZelkorDetector is ZelkorDetector
    with pytest.raises(TypeError, match="detect"):
        SmallDataDetector()


def test_detector_end_to_end(mixed, caplog):
    detector = IntColumnDetector()
    assert detector.detect(mixed) == [0]
    assert detector.is_valid(mixed) is True
    assert detector.is_valid(mixed, first_only=True) is True
    assert error_records(caplog) == []


@pytest.mark.parametrize("args, error", [
    (([1, 2, 3],), AttributeError),                     # not an array
    ((np.array([1, 2, 3]),), IndexError),               # one-dimensional
    ((), TypeError),                                     # X missing
    ((np.zeros((1, 1)), False, 0), TypeError),          # too many
])
def test_invalid_input_is_logged_and_false(args, error, caplog):
    with caplog.at_level(logging.ERROR):
        assert IntColumnDetector().is_valid(*args) is False
    [record] = error_records(caplog)
    assert record.name == "root"
    assert record.getMessage() == "The detector is invalid."
    assert record.exc_info[0] is error
    assert error.__name__ + ":" in caplog.text


@pytest.mark.parametrize("answer", [False, None, 0, [], "no"])
def test_any_answer_of_detect_is_valid(answer, caplog):
    assert Answering(answer).is_valid() is True
    assert error_records(caplog) == []


def test_root_detect_through_super_is_invalid(caplog):
    assert CallsRoot().is_valid() is False
    [record] = error_records(caplog)
    assert record.exc_info[0] is NotImplementedError
    assert "Traceback (most recent call last)" in caplog.text
    assert "return super().detect()" in caplog.text


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_interrupts_pass_through(interrupt, caplog):
    with pytest.raises(interrupt):
        Answering(interrupt).is_valid()
    assert error_records(caplog) == []


def test_probe_restores_the_handled_exception(caplog):
    assert Answering(ValueError).is_valid() is False
    assert sys.exc_info() == (None, None, None)
    try:
        raise RuntimeError("outer")
    except RuntimeError:
        assert Answering(ValueError).is_valid() is False
        assert sys.exc_info()[0] is RuntimeError


def test_detector_pickles(mixed):
    restored = pickle.loads(pickle.dumps(IntColumnDetector()))
    assert type(restored) is IntColumnDetector
    assert restored.is_valid(mixed) is True
