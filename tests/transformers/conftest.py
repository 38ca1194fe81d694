import pytest

from zelkor_libs.transformers import exportable

SWITCHES = ["debug", "debug_timings", "debug_transform_return"]


@pytest.fixture
def quiet(monkeypatch):
    """The exportable switches off, and off again after the test, whatever it set."""
    for name in SWITCHES:
        monkeypatch.setattr(exportable, name, False)
    return monkeypatch
