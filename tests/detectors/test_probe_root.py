import abc
import inspect

import pytest

from zelkor_libs.detectors import probe_root
from zelkor_libs.detectors.probe_root import ZelkorDetector


def test_class_layout():
    assert ZelkorDetector.__mro__ == (ZelkorDetector, abc.ABC, object)
    assert type(ZelkorDetector) is abc.ABCMeta
    assert ZelkorDetector.__abstractmethods__ == frozenset({"detect"})
    assert ZelkorDetector.__module__ == "zelkor_libs.detectors.probe_root"
    assert ZelkorDetector.__qualname__ == "ZelkorDetector"
    assert ZelkorDetector.__doc__ == (
        "A detector determines if the data has some particular feature, "
        "such as if it is sparse or dense"
    )
    assert [k for k in vars(ZelkorDetector) if not k.startswith("_")] == ["detect"]
    assert probe_root.abc is abc


def test_detect_declaration():
    detect = ZelkorDetector.detect
    assert detect.__isabstractmethod__ is True
    assert detect.__doc__ == "Do detection."
    assert detect.__annotations__ == {"return": bool}
    signature = inspect.signature(detect)
    assert list(signature.parameters) == ["self"]
    assert signature.return_annotation is bool


@pytest.mark.parametrize("make", [lambda: ZelkorDetector(), lambda: type("NoDetect", (ZelkorDetector,), {})()])
def test_abstract_detect_blocks_construction(make):
    with pytest.raises(TypeError, match="detect"):
        make()


def test_subclass_overrides_detect_and_reaches_root():
    class Sparse(ZelkorDetector):
        def detect(self, X=None):
            if X is None:
                return super().detect()
            return 0 in X

    detector = Sparse()
    assert detector.detect([0, 1]) is True
    with pytest.raises(NotImplementedError) as info:
        detector.detect()
    assert info.value.args == ()
    assert vars(detector) == {}
