"""Objects whose Python hooks free what a kernel is reading (the caller's
marker list, the array's buffer, its elements) end in a Python result or a
Python exception, never in a crash. Each case runs in a forked child process,
so that a crash fails that case alone."""

import logging

import numpy as np
import pytest

from zelkor_libs.transformers.exportable import is_all_missing
from zelkor_libs.utils import array_kit as ak


CASES = {
    "set entry's __hash__ clears the reference set": """
        ref = {"abc" * 20, 2.5}
        class E:
            def __hash__(self):
                ref.clear()
                return 7
            def __eq__(self, other):
                return False
        X = np.array([E(), "abc" * 20, 2.5], dtype=object)
        out = ak.indicator_mask(ref, X)
        assert out.dtype == bool and out.shape == (3,) and not out[0]
    """,
    "marker's __eq__ clears the marker list": """
        class M:
            __hash__ = None
            def __eq__(self, other):
                markers.clear()
                return False
        markers = [M(), "n" * 30]
        X = np.array(["7", "n" * 30, "x" * 30], dtype=object)
        assert ak.numpy_isintstr(X, markers) in (True, False)
    """,
    "element's __float__ clears the marker list": """
        class F:
            def __float__(self):
                markers.clear()
                return 1.0
        markers = ["q" * 30, 3.5]
        X = np.array([F(), "q" * 30, "2.5"], dtype=object)
        out = ak.numpy_floatstr2float(X, markers)
        assert out[0] == 1.0 and np.isnan(out[1]) and out[2] == 2.5
    """,
    "element's __int__ resizes the array": """
        class I:
            def __int__(self):
                X.resize(1, refcheck=False)
                return 1
        X = np.array([I()] + ["1", "x"] * 500, dtype=object)
        result = outcome(lambda: ak.numpy_isintstr(X, []))
        assert isinstance(result, (bool, IndexError)), result
    """,
    "element's __hash__ rewrites the array": """
        class H:
            def __hash__(self):
                X[1] = None
                return 1
            def __eq__(self, other):
                return False
        X = np.array(["?", H(), "b"], dtype=object)
        out = ak.numpy_replace_values(X, 0, ["?"])
        assert out[0] == 0 and type(out[1]).__name__ == "H" and out[2] == "b"
    """,
    "return_stats_flag's __bool__ rewrites the column": """
        X = np.array(["x%d" % i for i in range(60)] + ["?"], dtype=object)
        class Flag:
            def __bool__(self):
                X[:] = ["y%d" % i for i in range(len(X))]
                return True
        found, code, stats = ak.numpy_whatis(X, ["?"], return_stats_flag=Flag())
        assert code == "char_str" and len(stats["unique_values"]) == 61
    """,
    "use_dtype_str1_flag's __bool__ rewrites the column": """
        X = np.array([str(i) for i in range(60)] + ["?"], dtype=object)
        class Flag:
            def __bool__(self):
                X[:] = [float(i) for i in range(len(X))]
                return True
        found, code = ak.numpy_whatis(X, ["?"], use_dtype_str1_flag=Flag())
        assert code in ("int_str", "float_int_num"), code
    """,
    "element's __float__ drops itself from an array": """
        class D:
            def __float__(self):
                x[0] = 1.0
                return float("nan")
        x = np.array([D(), np.nan, 1.0], dtype=object)
        assert is_all_missing(x, [np.nan, 1.0])
    """,
    "element's __float__ drops itself from a list": """
        class D:
            def __float__(self):
                x.remove(self)
                return float("nan")
        x = [D(), np.nan, 1.0, 2.0]
        assert isinstance(outcome(lambda: is_all_missing(x, [np.nan, 1.0])), (bool, np.bool_))
    """,
    "log handler rewrites the column get_unique_values reads": """
        class Rewrite(logging.Handler):
            def emit(self, record):
                X[:] = None
        logging.getLogger().addHandler(Rewrite())
        X = np.array(["t%d" % i * 3 for i in range(40)] + [1.5, 2.5], dtype=object)
        values = ak.get_unique_values(X)
        assert len(values) == 42 and "1.5" in values
    """,
    "log handler rewrites the column get_unique_values walked past its markers": """
        class Rewrite(logging.Handler):
            def emit(self, record):
                X[:] = None
        logging.getLogger().addHandler(Rewrite())
        for fast in (True, False):
            X = np.array(["t%d" % i * 3 for i in range(40)] * 2 + [1.5, 2.5, "?"], dtype=object)
            values, counts = ak.get_unique_values(X, ["?"], return_counts=True,
                                                  fast_str_conversion_flag=fast)
            assert len(values) == 42 and "1.5" in values and counts.sum() == 82
    """,
    "log handler rewrites the column numpy_whatis reads": """
        class Rewrite(logging.Handler):
            def emit(self, record):
                X[:] = None
        logging.getLogger().addHandler(Rewrite())
        X = np.array(["t%d" % i * 3 for i in range(40)] + [1.5, "?"], dtype=object)
        found, code, stats = ak.numpy_whatis(X, ["?"], return_stats_flag=True)
        assert found == ["?"] and len(stats["unique_values"]) == 41
    """,
    "element's __lt__ rewrites the table the constant-column check walks": """
        class L:
            def __lt__(self, other):
                X[:] = None
                return False
            __gt__ = __lt__
            def __eq__(self, other):
                X[:, 1] = "?"
                return False
            __hash__ = object.__hash__
        X = np.empty((300, 2), dtype=object)
        X[:, 0], X[:, 1] = list(range(299)) + [L()], [5] * 300
        result = outcome(lambda: ak.get_constant_column_indices_missingvalues(X, ["?"], True))
        assert isinstance(result, (list, Exception)), result
    """,
    "cell's __hash__ frees the table the constant-column check reads": """
        class Shrinking:
            armed = True
            def __hash__(self):
                if Shrinking.armed:
                    Shrinking.armed = False
                    X.resize(1, refcheck=False)  # frees the buffer a column view reads
                return 1
        n = 20000  # a buffer large enough to be given back to the system
        X = np.empty((n, 2), dtype=object)
        X[:, 0], X[:, 1] = [[Shrinking(), "a", 1][i % 3] for i in range(n)], "b"
        result = outcome(lambda: ak.get_constant_column_indices_missingvalues(X, ["?"]))
        assert isinstance(result, (list, Exception)), result
    """,
    "cell's __lt__ frees the table the constant-column check sorts": """
        class Shrinking:
            armed = True
            def __lt__(self, other):
                if Shrinking.armed:
                    Shrinking.armed = False
                    X.resize(1, refcheck=False)
                return NotImplemented
            __gt__ = __lt__
        n = 20000
        X = np.empty((n, 2), dtype=object)
        X[:, 0], X[:, 1] = [[Shrinking(), "a", 1][i % 3] for i in range(n)], "b"
        result = outcome(lambda: ak.get_constant_column_indices_missingvalues(X))
        assert isinstance(result, (list, Exception)), result
    """,
    "cell's __ne__ frees the table the constant-column check tells apart by !=": """
        class Unordered:
            def __ne__(self, other):
                X.resize(1, refcheck=False)  # frees the buffer the column view reads
                return True
            __hash__ = object.__hash__
        n = 20000
        X = np.empty((n, 2), dtype=object)
        X[:, 0], X[:, 1] = "b", [[Unordered(), None, 1][i % 3] for i in range(n)]
        assert ak.get_constant_column_indices_missingvalues(X, ["?"]) == [0]
    """,
    "log handler rewrites the table between the columns of the constant-column check": """
        class Rewrite(logging.Handler):
            def emit(self, record):
                X[:, 1] = ["t%d" % i for i in range(len(X))]
        logging.getLogger().addHandler(Rewrite())
        X = np.empty((200, 2), dtype=object)
        X[:, 0], X[:, 1] = ["a"] * 199 + [1.5], [4] * 200
        assert ak.get_constant_column_indices_missingvalues(X, ["?"]) == []
    """,
    "garbage collector's callback resizes the column numpy_whatis types cell by cell": """
        import gc
        X = np.array([" 1_%d" % i for i in range(3000)] + ["a"], dtype=object)
        def resize(phase, info):
            X.resize(1, refcheck=False)
        gc.callbacks.append(resize)
        gc.set_threshold(1)
        junk = [[i] for i in range(10)]  # tracked objects: collections run
        result = outcome(lambda: ak.numpy_whatis(X, ["?"]))
        gc.set_threshold(700)
        gc.callbacks.remove(resize)
        assert isinstance(result, (tuple, RuntimeError)), result
    """,
    "index list's __iter__ shrinks the table and hands out other columns": """
        class Indices(list):
            calls = 0
            def __iter__(self):
                Indices.calls += 1
                if Indices.calls > 1:
                    X.resize((2, 1), refcheck=False)
                    return iter([0, 5, 2 ** 80])
                return super().__iter__()
        X = np.array([["a%d" % i, i, 2.5] for i in range(50)], dtype=object)
        result = outcome(lambda: ak.numpy_select_columns(X, Indices([2, 0, 1])))
        assert isinstance(result, (tuple, Exception)), result
    """,
    "index's comparison empties the caller's index list": """
        class Index(int):
            def __lt__(self, other):
                indices.clear()
                return int(self) < other
        X = np.array([["a%d" % i, i, 2.5] for i in range(50)], dtype=object)
        indices = [Index(2), Index(0), Index(1)]
        selected, done = ak.numpy_select_columns(X, indices)
        assert done and selected[1].tolist() == [2.5, "a1", 1] and indices == []
    """,
    "numpy number marker's __eq__ resizes the column": """
        class F(np.float64):
            __hash__ = np.float64.__hash__
            def __eq__(self, other):
                X.resize(10 ** 6, refcheck=False)  # moves the buffer
                return False
        X = np.array([float(i % 7) for i in range(20000)], dtype=object)
        result = outcome(lambda: ak.numpy_compute_missing_indicator(X, [F(1.0), "?"]))
        assert isinstance(result, RuntimeError), result
    """,
    "numpy number marker's __eq__ frees the elements": """
        class F(np.float64):
            def __hash__(self):
                return hash(2 ** 70)  # compared with the elements of that hash
            def __eq__(self, other):
                X[:] = None
                return False
        X = np.array([2 ** 70 + i % 2 for i in range(200)], dtype=object)
        combined, masks, found = ak.numpy_compute_missing_indicator(X, [F(1.0), F(2.0)])
        assert found == [] and not combined.any() and X[0] is None
    """,
    "numpy scalar marker's null test empties the marker list": """
        class G(np.float32):
            def __ne__(self, other):
                refs.clear()
                return False
        refs = [G(1.0), "a", "b"]
        X = np.array(["a", "b", 1.0], dtype=object)
        assert outcome(lambda: ak.numpy_isin(X, refs)).tolist() == [False] * 3
    """,
    "element's null test frees it before the reference test": """
        class G(np.float32):
            def __ne__(self, other):  # pandas' null test compares it with itself
                X[:] = None
                return False
        for refs in (["a", None], ["a", None, np.float32(7)]):
            X = np.array([G(1.0), "a", "b"], dtype=object)
            out = ak.numpy_isin(X, refs)
            assert out.tolist()[1:] == [True, True], out
    """,
    "print hook adds a comparing marker before the first number": """
        import builtins
        class Free:
            __hash__ = None
            def __eq__(self, other):
                X[:] = None  # drops the column's reference to the int being read
                return False
        def hook(*args, **kwargs):
            markers.append(Free())
        builtins.print = hook
        markers = ["?"]
        X = np.array(["bad", 2 ** 70 + int("1")], dtype=object)
        out = ak.numpy_floatstr2float(X, markers)
        assert np.isnan(out[0]) and out[1] == 2.0 ** 70, out
    """,
    "all-whitespace text of a str array": """
        out = ak.compress_str_column(np.array(["   ", "a b", "x"]), [])
        assert out.tolist() == ["", "ab", "x"]
    """,
}


NAMES = {"np": np, "ak": ak, "is_all_missing": is_all_missing, "logging": logging}


@pytest.mark.parametrize("body", CASES.values(), ids=list(CASES))
def test_hostile_objects_end_in_python(body, in_child):
    in_child(body, **NAMES)


def test_one_writer_and_readers_of_a_shared_column(in_child):
    # The writer runs whenever a reader calls into Python code or numpy lets
    # go of the interpreter; the readers' answers are whatever they saw.
    in_child("""
        import sys
        import threading
        sys.setswitchinterval(1e-6)
        X = np.array(["v%d" % (i % 50) * 2 for i in range(3000)] + [1.5, "?"], dtype=object)
        stop = threading.Event()
        def writer():
            j = 0
            while not stop.is_set():
                X[j % len(X)] = "w%d" % j if j % 3 else float(j)
                j += 1
        readers = [
            lambda: ak.numpy_whatis(X, ["?"], return_stats_flag=True),
            lambda: ak.numpy_whatis(X, ["?", np.nan]),
            lambda: ak.numpy_whatis(X),
            lambda: ak.get_unique_values(X, return_counts=True),
            lambda: ak.FCplus.is_column_categorical(X, ["?"]),
            lambda: ak.FCplus.is_column_string(X),
            lambda: ak.numpy_replace_values(X, 0, ["?"]),
        ]
        def read(call):
            for _ in range(15):
                outcome(call)
        threads = [threading.Thread(target=read, args=(call,)) for call in readers]
        w = threading.Thread(target=writer)
        w.start()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        stop.set()
        w.join()
    """, **NAMES)
