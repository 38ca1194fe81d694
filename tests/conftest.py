"""Stand-ins shared by tests of several modules."""
import pytest


class RecordingFrame:
    """A caller's frame offering the three operations DatasetS uses; every
    withColumn call is recorded in `calls`."""

    def __init__(self, data, calls):
        self.data, self.calls = dict(data), calls

    @property
    def columns(self):
        return list(self.data)

    def __getitem__(self, label):
        return self.data[label]

    def withColumn(self, name, values):
        self.calls.append(name)
        return RecordingFrame({**self.data, name: values}, self.calls)


@pytest.fixture
def recording_frame():
    """The RecordingFrame class: RecordingFrame(data, calls)."""
    return RecordingFrame
