"""Module set-up, name lists, DataUtils and the transform registry."""
import inspect

import numpy as np
import pytest

from zelkor_libs.quenrix.transforms import candidate_forge as cf
from zelkor_libs.quenrix.transforms.estimator_bridge import QuenrixTransformer
from zelkor_libs.utils import frame_helpers

INTS = ["intc", "intp", "int_", "uint8", "uint16", "uint32", "uint64", "int8", "int16",
        "int32", "int64", "short", "long", "longlong"]
FLOATS = ["float16", "float32", "float64"]

CLASS_ORDER = [
    "AbstractCandidatesSpaceDescriptor", "SingletonCandidateSpaceDescriptor",
    "CandidatesSpaceDescriptor", "DatasetS", "MakeDFReady", "FS1", "FS2", "FS3", "Tproxy",
    "DataUtils", "TNoOp", "TA1", "TA2", "TGen", "TB1", "TB2", "TAM", "DropTransform",
    "TransformBase", "PreprocessDF",
]
NO_BASE = {"DatasetS", "MakeDFReady", "DataUtils", "TransformBase"}
DESCRIPTORS = CLASS_ORDER[:3]


def test_module_namespace_in_binding_order():
    names = [k for k in vars(cf) if not k.startswith("__")]
    assert names[:31] == [
        "pd", "np", "uuid", "SelectKBest", "f_classif", "f_regression", "operator",
        "OneHotEncoder", "StandardScaler", "MinMaxScaler", "PCA", "FastICA", "Nystroem",
        "FeatureAgglomeration", "inspect", "random", "multiprocessing", "copy",
        "QuenrixTransformer", "column_predicates", "KBinsDiscretizer", "formula_bank",
        "DataUtils", "ABC", "abstractmethod", "JSON_FUNCTION_NAME_TOKEN",
        "JSON_PARAMETER_TOKEN", "JSON_TYPE_TOKEN", "JSON_TYPE_FEATURE_VALUE",
        "JSON_TYPE_FUNCTION_VALUE", "resolve_basic_datatypes",
    ]
    # DataUtils keeps the place of its first binding (frame_helpers' class).
    assert [n for n in names if inspect.isclass(getattr(cf, n)) and
            getattr(cf, n).__module__ == cf.__name__] == (
        ["DataUtils"] + [n for n in CLASS_ORDER if n != "DataUtils"])
    assert (cf.JSON_FUNCTION_NAME_TOKEN, cf.JSON_PARAMETER_TOKEN, cf.JSON_TYPE_TOKEN,
            cf.JSON_TYPE_FEATURE_VALUE, cf.JSON_TYPE_FUNCTION_VALUE) == (
        "functionName", "parameter", "type", "feature", "function")


@pytest.mark.parametrize("name", CLASS_ORDER)
def test_classes_have_documented_bases_and_no_docstring(name):
    cls = getattr(cf, name)
    assert cls.__doc__ is None
    if name in NO_BASE:
        assert cls.__bases__ == (object,)
    elif name == "AbstractCandidatesSpaceDescriptor":
        assert cls.__bases__ == (cf.ABC,)
    elif name in DESCRIPTORS:
        assert cls.__bases__ == (cf.AbstractCandidatesSpaceDescriptor,)
    else:
        assert cls.__bases__ == (QuenrixTransformer,)


def test_data_utils_is_the_modules_own():
    assert cf.DataUtils is not frame_helpers.DataUtils
    assert cf.DataUtils.__module__ == cf.__name__


@pytest.mark.parametrize("given, expected", [
    (["numeric"], INTS + FLOATS),
    (["float", "int64"], FLOATS + ["int64"]),
    (["int"], INTS),
    (["integer"], INTS),
    ([], []),
    (("float",), FLOATS),
    (["numeric", "float"], INTS + FLOATS + FLOATS),
    (INTS + FLOATS, INTS + FLOATS),
    (["Numeric", " int"], ["Numeric", " int"]),
    ("int", ["i", "n", "t"]),
])
def test_resolve_basic_datatypes(given, expected):
    before = list(given) if isinstance(given, list) else given
    assert cf.resolve_basic_datatypes(given) == expected
    assert given == before


def test_resolve_basic_datatypes_errors_and_fresh_lists():
    with pytest.raises(TypeError):
        cf.resolve_basic_datatypes(None)
    with pytest.raises(TypeError):
        cf.resolve_basic_datatypes(types=["int"])
    assert cf.resolve_basic_datatypes(["int"]) is not cf.resolve_basic_datatypes(["int"])
