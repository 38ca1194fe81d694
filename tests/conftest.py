"""Stand-ins and helpers shared by tests of several modules."""
import os
import textwrap
import traceback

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


def outcome(call):
    """call's result, or the exception it raised."""
    try:
        return call()
    except Exception as error:
        return error


def run_in_child(body, **names):
    """Runs the code text `body` in a forked child with `names` (and
    `outcome`) as its globals; fails unless the child ends without an
    exception, so that a crash fails one case alone."""
    code = compile(textwrap.dedent(body), "<case>", "exec")
    names = {"outcome": outcome, **names}
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: report through the pipe, leave without cleanup
        os.close(read_end)
        status = 0
        try:
            exec(code, names)
            message = "done"
        except BaseException:
            message, status = traceback.format_exc(), 1
        os.write(write_end, message.encode())
        os._exit(status)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        message = pipe.read().decode()
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0 and message == "done", (
        f"exit {os.waitstatus_to_exitcode(status)}: {message}")


@pytest.fixture
def in_child():
    """run_in_child(body, **names): a case run in a forked child process."""
    return run_in_child
