"""Module body of exportable and the fit/transform frame its estimators share."""
import inspect
import io
import math
import re
import subprocess
import sys
import textwrap
import time

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp
import sklearn
from sklearn.base import BaseEstimator, TransformerMixin
from sklearn.utils.validation import check_array

from zelkor_libs.transformers import exportable as ex
from zelkor_libs.utils import array_kit

DEFINITIONS = [
    "ColumnSelector",
    "NumpyColumnSelector",
    "NumpyApplyAlongAxis",
    "NumpyReplaceMissingValues",
    "NumpyReplaceUnknownValues",
    "NumpyPermuteArray",
    "OptStandardScaler",
    "CatImputer",
    "CatEncoder",
    "is_all_missing",
    "NumImputer",
    "AllPassPreprocessingTransformer",
    "CompressStrings",
    "FloatStr2Float",
    "float32_transform",
    "boolean2float",
]
IMPORTED = [
    "time", "np", "sklearn", "BaseEstimator", "TransformerMixin", "StandardScaler",
    "SimpleImputer", "check_array", "numpy_replace_values", "numpy_permute_array",
    "numpy_floatstr2float", "setValueOrDefault", "numpy_boolean2float", "convert_float32",
    "numpy_whatis", "numpy_select_columns", "compress_str_column",
    "global_missing_values_reference_list",
]
CONSTANTS = [
    "sklearn_version_list", "global_sklearn_version_family", "debug_transform_return",
    "debug", "debug_timings", "debug_catnum", "debug_date_transformer",
]
SWITCHES = ["debug", "debug_timings", "debug_transform_return"]


@pytest.fixture
def X52():
    return np.arange(10.0).reshape(5, 2)


def run_python(code, *flags):
    return subprocess.run(
        [sys.executable, *flags, "-c", textwrap.dedent(code)],
        capture_output=True, text=True,
    )


# --- module body ---------------------------------------------------------


def test_namespace_in_binding_order():
    names = [n for n in vars(ex) if not n.startswith("__")]
    assert names == IMPORTED + CONSTANTS + DEFINITIONS
    assert ex.__doc__ is None and not hasattr(ex, "__all__")


def test_imported_names_are_the_libraries_objects():
    assert ex.time is time.time and ex.np is np and ex.sklearn is sklearn
    assert (ex.BaseEstimator, ex.TransformerMixin) == (BaseEstimator, TransformerMixin)
    assert ex.check_array is check_array
    assert ex.global_missing_values_reference_list is array_kit.global_missing_values_reference_list
    assert ex.numpy_replace_values is array_kit.numpy_replace_values


def test_switches_are_false_after_import():
    assert [getattr(ex, n) for n in CONSTANTS[2:]] == [False] * 5


def test_version_of_installed_sklearn():
    assert ex.sklearn_version_list == sklearn.__version__.split(".")
    assert ex.global_sklearn_version_family == "1"


VERSION_FAMILIES = [
    ("0.24.2", "24"),
    ("0.20.dev0", "20"),
    ("0.19.1", "19"),
    ("1.0.2", "1"),
    ("1.3", "1"),
    ("2.0.1", "1"),  # the major number decides: 2.x is no old family
    ("01.5", "1"),
    ("1", None),  # no "." at all: IndexError, the import fails
]


@pytest.fixture(scope="module")
def version_imports():
    """One import of the module per faked scikit-learn version, run side by side."""
    code = textwrap.dedent(
        """
        import sys, sklearn
        sklearn.__version__ = sys.argv[1]
        from zelkor_libs.transformers import exportable as ex
        print(ex.sklearn_version_list)
        print(ex.global_sklearn_version_family)
        """
    )
    runs = {
        version: subprocess.Popen([sys.executable, "-c", code, version], text=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for version, _ in VERSION_FAMILIES
    }
    return {version: run.communicate() + (run.returncode,) for version, run in runs.items()}


@pytest.mark.parametrize("version, family", VERSION_FAMILIES)
def test_version_family(version_imports, version, family):
    out, err, returncode = version_imports[version]
    if family is None:
        assert returncode != 0 and "IndexError" in err
    else:
        assert returncode == 0, err
        assert out.split("\n")[:2] == [str(version.split(".")), family]


MINE = [
    ex.ColumnSelector, ex.NumpyColumnSelector, ex.NumpyApplyAlongAxis,
    ex.NumpyReplaceMissingValues, ex.NumpyReplaceUnknownValues, ex.NumpyPermuteArray,
    ex.AllPassPreprocessingTransformer,
]
# Those whose constructor puts defaults in place of None, again in set_params.
DEFAULTING = {ex.NumpyColumnSelector, ex.NumpyReplaceMissingValues,
              ex.NumpyReplaceUnknownValues, ex.NumpyPermuteArray}


@pytest.mark.parametrize("cls", MINE, ids=lambda c: c.__name__)
def test_class_frame(cls):
    assert cls.__bases__ == (BaseEstimator, TransformerMixin)
    assert cls.__module__ == "zelkor_libs.transformers.exportable"
    assert cls.__qualname__ == cls.__name__
    own = ["__init__", "set_params", "fit", "transform"]
    if cls not in DEFAULTING:
        own.remove("set_params")
    assert [k for k in vars(cls) if not k.startswith("_") or k == "__init__"] == own
    assert str(inspect.signature(cls.fit)) == "(self, X, y=None)"
    assert str(inspect.signature(cls.transform)) == "(self, X)"


@pytest.mark.parametrize(
    "cls, signature",
    [
        (ex.ColumnSelector, "(self, columns_indices_list, activate_flag=True)"),
        (ex.NumpyColumnSelector, "(self, columns=None)"),
        (ex.NumpyApplyAlongAxis, "(self, func1d, axis=None, index_list=None, *args, **kwargs)"),
        (ex.NumpyReplaceMissingValues, "(self, missing_values, filling_values=nan)"),
        (ex.NumpyReplaceUnknownValues, "(self, known_values_list=None, filling_values=None, "
                                       "missing_values_reference_list=None, "
                                       "filling_values_list=None)"),
        (ex.NumpyPermuteArray, "(self, permutation_indices=None, axis=None)"),
        (ex.AllPassPreprocessingTransformer, "(self)"),
    ],
    ids=lambda v: getattr(v, "__name__", ""),
)
def test_constructor_signature(cls, signature):
    assert str(inspect.signature(cls.__init__)) == signature


def test_nan_default_is_fixed_at_import():
    init = ex.NumpyReplaceMissingValues.__init__
    assert init.__defaults__ == (init.__defaults__[0],) and init.__kwdefaults__ is None
    assert init.__defaults__[0] is np.nan
    assert math.isnan(ex.NumpyReplaceMissingValues(["?"]).filling_values)


def _doc(indent, *lines, breaks=1):
    return "\n" * breaks + "".join(indent + line + "\n" for line in lines) + indent


@pytest.mark.parametrize(
    "obj, doc",
    [
        (ex.ColumnSelector, _doc(
            "    ", "Selects a subset of columns for a given numpy array or subset of elements "
            "of a list")),
        (ex.NumpyColumnSelector, _doc("    ", "Selects a subset of columns of a numpy array")),
        (ex.NumpyApplyAlongAxis, _doc(
            "    ", "Transformer that applies a function to 1-D slices along the given axis on "
            "a subset of rows or columns")),
        (ex.NumpyReplaceMissingValues, _doc(
            "    ", "Given a numpy array and a reference list of missing values for it,",
            "replaces missing values with a special value (typically a special missing value "
            "such as np.nan).")),
        (ex.NumpyReplaceUnknownValues, _doc(
            "    ", "Given a numpy array and a reference list of known values for each column,",
            "replaces values that are not part of a reference list with a special value",
            "(typically np.nan). This is typically used to remove labels for columns in a "
            "test dataset",
            "that have not been seen in the corresponding columns of the training dataset.")),
        (ex.NumpyPermuteArray, _doc(
            "    ", "Rearranges columns or rows of a numpy array based on a list of indices")),
        (ex.AllPassPreprocessingTransformer, None),
        (ex.ColumnSelector.__init__, _doc(
            "        ", ":param columns_indices_list: list of indices to select numpy columns "
            "or list elements",
            ":param activate_flag: determines whether transformer is active or not", breaks=2)),
        (ex.NumpyReplaceMissingValues.__init__, _doc(
            "        ", ':param missing_values: list of values considered as "missing" for the '
            "array", ":param filling_values: value to replace the missing values", breaks=2)),
        (ex.NumpyReplaceUnknownValues.__init__, _doc(
            "        ", ":param known_values_list: reference list of lists of known values for "
            "each column", ":param filling_values: special value assigned to unknown values",
            breaks=2)),
        (ex.NumpyPermuteArray.__init__, _doc(
            "        ", ":param permutation_indices: list of indexes based on which columns will "
            "be rearranged", ":param axis: 0 permute along columns, 1, permute along rows")),
        (ex.NumpyColumnSelector.__init__, None),
        (ex.NumpyApplyAlongAxis.__init__, None),
        (ex.AllPassPreprocessingTransformer.__init__, None),
        (ex.ColumnSelector.fit, None),
        (ex.ColumnSelector.transform, None),
    ],
    ids=lambda v: getattr(v, "__qualname__", ""),
)
def test_docstrings(obj, doc):
    assert obj.__doc__ == doc


# --- fit and transform frame ---------------------------------------------


def lines(capsys):
    return capsys.readouterr().out.split("\n")[:-1]


def test_switches_off_print_nothing(quiet, capsys, X52):
    est = ex.AllPassPreprocessingTransformer()
    assert est.fit(X52) is est and est.n_features_in_ == 2
    est.transform(X52)
    ex.ColumnSelector([0]).fit(X52).transform(X52)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("method", ["fit", "transform"])
def test_debug_prints_start_and_end(quiet, capsys, X52, method):
    quiet.setattr(ex, "debug", True)
    getattr(ex.AllPassPreprocessingTransformer(), method)(X52)
    name = "AllPassPreprocessingTransformer"
    assert lines(capsys) == [f"{name}: Starting {method}(5x2)", f"{name}: Ending {method}(5x2)"]


def test_timed_end_message(quiet, capsys, X52):
    quiet.setattr(ex, "debug", True)
    quiet.setattr(ex, "debug_timings", True)
    clock = iter([100.0, 100.25])
    quiet.setattr(ex, "time", lambda: next(clock))  # the module's `time`, read at each use
    ex.ColumnSelector([0]).fit(X52)
    assert lines(capsys) == [
        "ColumnSelector: Starting fit(5x2)",
        "ColumnSelector: Ending fit(5x2), elapsed_time (s): 0.25",
    ]


def test_timings_without_debug_neither_prints_nor_reads_the_clock(quiet, capsys, X52):
    quiet.setattr(ex, "debug_timings", True)
    quiet.setattr(ex, "time", None)  # calling it would fail
    ex.ColumnSelector([0]).fit(X52).transform(X52)
    assert capsys.readouterr().out == ""


def test_untimed_transform_ignores_debug_timings(quiet, capsys):
    """NumpyApplyAlongAxis.transform has no timing; its end message measures Y."""
    quiet.setattr(ex, "debug", True)
    quiet.setattr(ex, "debug_timings", True)
    X = np.arange(50.0).reshape(10, 5)
    ex.NumpyApplyAlongAxis(np.sum, 0, [1, 3]).transform(X)
    assert lines(capsys) == [
        "NumpyApplyAlongAxis: Starting transform(10x5)",
        "NumpyApplyAlongAxis: Ending transform(2x1)",
    ]


def test_return_trace_names_the_runtime_class(quiet, capsys, X52):
    class Passing(ex.AllPassPreprocessingTransformer):
        pass

    quiet.setattr(ex, "debug_transform_return", True)
    Passing().transform(X52)
    assert capsys.readouterr().out == f"Passing.transform({X52})->{X52}\n"


def test_return_trace_prints_any_text_the_input_shows(quiet, monkeypatch):
    """str() of a frame may hold a lone surrogate: the trace prints it as
    print() does, here to a stream that writes it back as a byte."""
    X = pd.DataFrame({"a": ["\udc80", "b"]})
    out = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="surrogateescape")
    monkeypatch.setattr(sys, "stdout", out)
    quiet.setattr(ex, "debug_transform_return", True)
    ex.AllPassPreprocessingTransformer().transform(X)
    out.flush()
    assert out.buffer.getvalue() == f"AllPassPreprocessingTransformer.transform({X})->{X}\n".encode(
        "utf-8", "surrogateescape")


def test_switch_is_read_at_each_call(quiet, capsys, X52):
    est = ex.AllPassPreprocessingTransformer()
    est.transform(X52)
    assert capsys.readouterr().out == ""
    quiet.setattr(ex, "debug", True)
    est.transform(X52)
    assert len(lines(capsys)) == 2


def test_timer_switched_on_during_the_call(quiet, capsys, X52):
    """debug_timings turned on between the start and end steps: no start time."""
    quiet.setattr(ex, "debug", True)

    def select(X, columns_indices_list):
        ex.debug_timings = True
        return X, False

    quiet.setattr(ex, "numpy_select_columns", select)
    with pytest.raises(UnboundLocalError, match="local variable 'start_time' referenced"):
        ex.ColumnSelector([0]).transform(X52)
    assert lines(capsys) == ["ColumnSelector: Starting transform(5x2)"]


def test_input_validation_keywords(quiet, X52):
    seen = []
    quiet.setattr(ex, "check_array", lambda X, **kw: seen.append((X, kw)))
    ex.AllPassPreprocessingTransformer().transform(X52)
    assert seen == [(X52, dict(accept_sparse=True, dtype=None, ensure_all_finite="allow-nan",
                               ensure_min_samples=1, ensure_min_features=1))]


def test_width_check(quiet, capsys, X52):
    est = ex.AllPassPreprocessingTransformer()
    assert est.transform(np.ones((2, 4))) is not None  # never fitted: no check
    quiet.setattr(ex, "debug", True)
    est.fit(np.ones((3, 3)))
    capsys.readouterr()
    with pytest.raises(ValueError, match="X has 2 features, but AllPassPreprocessingTransformer "
                                         "is expecting 3 features"):
        est.transform(X52)
    assert capsys.readouterr().out == ""  # nothing printed before the check


@pytest.mark.parametrize(
    "X, error",
    [
        (np.array([1.0, np.inf]).reshape(1, 2), ValueError),
        (np.empty((0, 2)), ValueError),
        (np.empty((2, 0)), ValueError),
        (np.arange(3.0), AssertionError),
        (np.ones((2, 2, 2)), AssertionError),
        ([[1.0, 2.0]], AttributeError),
    ],
    ids=["inf", "no rows", "no columns", "1-D", "3-D", "list"],
)
def test_transform_refuses(quiet, X, error):
    with pytest.raises(error):
        ex.AllPassPreprocessingTransformer().transform(X)


@pytest.mark.parametrize(
    "X", [np.array([[np.nan, 1.0]]), sp.csr_matrix(np.eye(3))], ids=["nan", "sparse"])
def test_transform_passes_the_very_object(quiet, X):
    assert ex.AllPassPreprocessingTransformer().transform(X) is X


def _outcome(call):
    try:
        return "accepted", call()
    except Exception as error:  # the very error the validator raises
        return type(error), str(error)


def _validation_inputs(seed=5):
    """Arrays of many types, shapes and layouts, floats with NaN and
    infinities scattered at random."""
    rng = np.random.default_rng(seed)
    dtypes = [object, bool, np.int8, np.int64, np.uint16, np.float16, np.float32, np.float64,
              ">f8", np.complex128, "<U3", "datetime64[ns]"]
    shapes = [(4, 3), (1, 1), (0, 3), (3, 0), (5,), (2, 2, 2), (6, 4)]
    for dtype in dtypes:
        for shape in shapes:
            values = rng.integers(0, 3, size=shape).astype(np.float64)
            if np.dtype(dtype).kind == "f" and values.size:
                cells = rng.random(shape)
                values[cells < 0.2] = np.nan
                values[cells > 0.9] = rng.choice([np.inf, -np.inf])
            X = values.astype(dtype)
            yield X
            if X.ndim == 2:
                yield np.asfortranarray(X)
                yield X[::2, ::-1]
    for last in (np.nan, np.inf):  # more floats than the skeleton scans itself
        X = np.zeros(((1 << 16) + 1, 1))
        X[-1] = last
        yield X
    yield np.array([[1.0, np.inf], [np.nan, 2.0]], dtype=object)
    yield np.ma.masked_array(np.array([[1.0, np.inf]]))
    yield pd.DataFrame({"a": [1.0, np.inf]})


def test_input_validation_accepts_and_refuses_as_the_validator():
    """The skeleton's validation step ends as check_array with its settings
    ends: accepted (Y is X) or the validator's own error."""
    est = ex.CatImputer("most_frequent", np.nan, activate_flag=False)  # no dimension assertion
    for X in _validation_inputs():
        expected = _outcome(lambda: check_array(
            X, accept_sparse=True, dtype=None, ensure_all_finite="allow-nan",
            ensure_min_samples=1, ensure_min_features=1))
        got = _outcome(lambda: est.transform(X))
        if expected[0] == "accepted":
            assert got[0] == "accepted" and got[1] is X, (X.dtype, X.shape)
        else:
            assert got == expected, (X.dtype, X.shape)


def test_assertions_disabled():
    """Under -O a 3-D array and a list reach the messages, in array and list form."""
    out = run_python(
        """
        import numpy as np
        from zelkor_libs.transformers import exportable as ex
        ex.debug = True
        ex.ColumnSelector([0]).fit(np.zeros((4, 2, 3)))
        ex.ColumnSelector([0]).fit([[1, 2], [3, 4], [5, 6]])
        try:
            ex.AllPassPreprocessingTransformer().transform(np.arange(3.0))
        except ValueError:
            print("refused by check_array")
        """,
        "-O",
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n") == [
        "ColumnSelector: Starting fit(4x6)", "ColumnSelector: Ending fit(4x6)",
        "ColumnSelector: Starting fit(3x1)", "ColumnSelector: Ending fit(3x1)",
        "refused by check_array", "",
    ]


def test_import_error_names_the_missing_name():
    out = run_python(
        """
        from zelkor_libs.utils import array_kit
        del array_kit.numpy_permute_array
        from zelkor_libs.transformers import exportable
        """
    )
    assert "ImportError: cannot import name 'numpy_permute_array' from " \
           "'zelkor_libs.utils.array_kit'" in out.stderr
