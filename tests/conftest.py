"""Stand-ins and helpers shared by tests of several modules."""
import ctypes
import os
import textwrap
import traceback

import numpy as np
import pandas as pd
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


class FloatShape:
    """A caller's wrapper of an ndarray whose shape holds floats (2.0 rows):
    range() refuses such a count with a TypeError."""

    def __init__(self, a):
        self.a = a

    shape = property(lambda self: tuple(float(n) for n in self.a.shape))
    ndim = property(lambda self: self.a.ndim)
    dtype = property(lambda self: self.a.dtype)

    def __getitem__(self, key):
        return self.a[key]

    def __len__(self):
        return len(self.a)

    def astype(self, dtype):
        return FloatShape(self.a.astype(dtype))

    def copy(self):
        return FloatShape(self.a.copy())


@pytest.fixture
def float_shape():
    """The FloatShape class: FloatShape(ndarray)."""
    return FloatShape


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


def unset(X, where=Ellipsis):
    """The object ndarray X with its cells X[where] unset (NULL), as C code
    leaves the cells of a new array it does not fill; numpy reads them as
    None. Each cell is given None first, so that no object is leaked."""
    X[where] = None
    marked = np.zeros(X.shape, dtype=bool)
    marked[where] = True
    for index in np.argwhere(marked):
        offset = sum(int(i) * s for i, s in zip(index, X.strides))
        ctypes.memset(X.ctypes.data + offset, 0, X.itemsize)
    return X


def portable(result):
    """A result (arrays, tuples, lists, dicts, an exception) as a text that
    tells two equal results apart from different ones, NaN included."""
    if isinstance(result, BaseException):
        return f"{type(result).__name__}: {result}"
    if isinstance(result, np.ndarray):
        return f"array({result.dtype.str}, {result.tolist()!r})"
    if isinstance(result, (tuple, list)):
        return "[" + ", ".join(portable(r) for r in result) + "]"
    if isinstance(result, dict):
        return "{" + ", ".join(f"{k!r}: {portable(v)}" for k, v in result.items()) + "}"
    return repr(result)


@pytest.fixture
def unset_cells():
    """(unset, portable): unset(X, where) unsets cells of an object array in
    place; portable(result) renders a result for comparison."""
    return unset, portable


def texts_with_gaps(texts, gaps, kind):
    """The texts with a missing cell at each position of `gaps`, as a column
    of the given kind: an object array holding None, a new NaN object per
    gap, or both by turns; or as read_csv reads "NA" (a Series, or a frame of
    one column), whose dtype is pandas' own for texts."""
    import io

    import pandas as pd

    gaps = list(gaps)
    if kind.startswith("read_csv"):
        cells = ["NA" if i in gaps else t for i, t in enumerate(texts)]
        frame = pd.read_csv(io.StringIO("\n".join(["c", *cells])))
        return frame if kind == "read_csv frame" else frame["c"]
    column = np.array(texts, dtype=object)
    for k, i in enumerate(gaps):
        column[i] = {"None": None, "NaN": float("nan")}.get(kind, (None, float("nan"))[k % 2])
    return column


GAP_KINDS = ["None", "NaN", "None and NaN", "read_csv", "read_csv frame"]


@pytest.fixture(params=GAP_KINDS)
def gapped(request):
    """texts, gaps -> the texts with missing cells at the gaps, for each kind
    of missing cell (texts_with_gaps); parametrize it indirectly for some."""
    return lambda texts, gaps: texts_with_gaps(texts, gaps, request.param)


# numpy's scalars among dates, each with the Python value it holds: the
# date readers answer for one as for the other.
NUMPY_SCALARS = [
    (np.int64(5), 5), (np.float64(5.5), 5.5), (np.float32(0.1), np.float32(0.1).item()),
    (np.bool_(True), True), (np.datetime64("2020-01-02"), pd.Timestamp("2020-01-02")),
    (np.datetime64("2020-01-02T03:04:05.123456789"), pd.Timestamp("2020-01-02T03:04:05.123456789")),
]


@pytest.fixture(params=NUMPY_SCALARS, ids=repr)
def numpy_scalar(request):
    """(a numpy scalar, the plain Python value it holds)."""
    return request.param
