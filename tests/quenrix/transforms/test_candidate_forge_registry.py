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


# --- DataUtils --------------------------------------------------------------

def test_json_forms():
    assert list(cf.DataUtils.get_json_for_name(3).items()) == [("featureName", "3"), ("type", "feature")]
    b = {"functionName": "sqrt", "type": "function", "parameter": []}
    mapping = {"b": b}
    out = cf.DataUtils.build_json_objects(["a", "b"], mapping)
    assert out == [{"featureName": "a", "type": "feature"}, b] and out[1] is b
    assert mapping == {"b": b}
    assert cf.DataUtils.build_json_objects([], mapping) == []


@pytest.mark.parametrize("make", [
    lambda: np.array([np.nan, np.inf, -np.inf, 1.5]),
    lambda: np.array([np.nan, np.inf, -np.inf, 1.5], dtype=np.float32),
    lambda: np.array([np.nan, np.inf, -np.inf, 1.5], dtype=np.float16),
    lambda: np.array([[np.nan, 9.0], [np.inf, 9.0], [-np.inf, 9.0], [1.5, 9.0]])[:, 0],
    lambda: np.array([[np.nan], [np.inf], [-np.inf], [1.5]]),
])
def test_replace_nan_and_inf_cleans_in_place(make):
    col = make()
    assert cf.DataUtils.replace_nan_and_inf(col) is col
    assert col.ravel().tolist() == [0, 0, 0, 1.5]


def test_replace_nan_and_inf_leaves_clean_and_integer_columns_unwritten():
    clean = np.array([1.0, 2.0])
    clean.flags.writeable = False  # a write would raise
    assert cf.DataUtils.replace_nan_and_inf(clean) is clean
    ints = np.array([1, 2, 3])
    assert cf.DataUtils.replace_nan_and_inf(ints) is ints and ints.tolist() == [1, 2, 3]
    dirty = np.array([np.nan, 1.0])
    dirty.flags.writeable = False
    with pytest.raises(ValueError):
        cf.DataUtils.replace_nan_and_inf(dirty)
    with pytest.raises(TypeError):
        cf.DataUtils.replace_nan_and_inf(np.array(["a", "b"], dtype=object))


def test_all_feats_numeric(capsys):
    assert cf.DataUtils.all_feats_numeric(np.empty((3, 0)))
    mixed = np.empty((2, 3), dtype=object)
    assert not cf.DataUtils.all_feats_numeric(mixed)
    assert cf.DataUtils.all_feats_numeric(np.zeros((2, 2), dtype=np.int8))
    assert not cf.DataUtils.all_feats_numeric(np.zeros((2, 2), dtype=bool))

    class Broken:
        shape = (2, 1)

        def __getitem__(self, key):
            raise LookupError("no column")

    with pytest.raises(LookupError):
        cf.DataUtils.all_feats_numeric(Broken())


def test_type_lists_and_unique_names():
    assert cf.DataUtils.NumericDataTypes() == INTS + FLOATS
    assert cf.DataUtils.IntDataTypes() is not cf.DataUtils.IntDataTypes()
    assert cf.DataUtils.get_basic_types("float") == FLOATS
    assert cf.DataUtils.get_unique_column_name("x", ["y"]) == "x"
    name = cf.DataUtils.get_unique_column_name("x", ["x"])
    assert name[:2] == "x-" and name[2:].isdigit() and len(name) == 3


# --- name lists -------------------------------------------------------------

ALL = ["sqrt", "log", "round", "square", "cbrt", "sin", "cos", "tan", "abs", "sigmoid", "freq",
       "product", "max", "diff", "sum", "divide", "stdscaler", "minmaxscaler", "pca",
       "groupbymean", "groupbystd", "groupbymin", "groupbymax", "groupbymedian", "nxor", "cube",
       "nystroem", "featureagglomeration", "binning", "clusterdbscan", "isoforestanomaly"]
UNARY = ["sqrt", "log", "round", "square", "cbrt", "tanh", "sin", "cos", "tan", "abs",
         "sigmoid", "freq", "dtextr"]
BINARY = ["product", "min", "max", "diff", "sum", "divide", "groupbystd", "groupbymean",
          "groupbymin", "groupbymax", "groupbymedian"]


@pytest.mark.parametrize("operation, expected", [
    ("GetAllTransformNames", ALL),
    ("GetAllUnaryTransformNames", UNARY),
    ("GetAllBinaryTransformNames", BINARY),
    ("GetCommutativeTransformNames", ["product", "min", "max", "sum"]),
])
def test_name_lists_are_fresh(operation, expected):
    get = getattr(cf.TransformBase, operation)
    first = get()
    assert first == expected
    first.append("extra")
    assert get() == expected
    with pytest.raises(TypeError):
        get("anything")


@pytest.mark.parametrize("given, expected", [
    (["sqrt", "sqrt", "log"], {"sqrt", "log"}),
    (["tanh", "min", "exp", "pca"], {"pca"}),
    (["nope", "sum", "SQRT", "", "pca"], {"sum", "pca"}),
    ([], set()),
])
def test_validated_transform_names(given, expected):
    before = list(given)
    out = cf.TransformBase.ValidatedTransformNames(given)
    assert sorted(out) == sorted(expected) and len(out) == len(expected)
    assert given == before


def test_validated_transform_names_errors():
    with pytest.raises(TypeError):
        cf.TransformBase.ValidatedTransformNames([["sqrt"]])
    with pytest.raises(TypeError):
        cf.TransformBase.ValidatedTransformNames(None)
    with pytest.raises(TypeError):
        cf.TransformBase.ValidatedTransformNames()


# --- the factory ------------------------------------------------------------

import importlib  # noqa: E402
import sys  # noqa: E402
import types  # noqa: E402

from sklearn.cluster import FeatureAgglomeration  # noqa: E402
from sklearn.decomposition import PCA, FastICA  # noqa: E402
from sklearn.kernel_approximation import Nystroem  # noqa: E402
from sklearn.preprocessing import (KBinsDiscretizer, MinMaxScaler, OneHotEncoder,  # noqa: E402
                                   StandardScaler)

from zelkor_libs.quenrix.transforms import formula_bank as fb  # noqa: E402
from zelkor_libs.utils import column_predicates as cp  # noqa: E402

ADDONS = "zelkor_libs.quenrix.transforms.forge_addons"
ADDON_NAMES = ["Frequency", "Pair", "GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMax",
               "GroupByMin", "NXOR", "ClusterDBSCAN", "IsolationForestAnomaly"]


@pytest.fixture
def addons(monkeypatch):
    """The add-ons module, or stand-in classes of the same names where it is not built."""
    try:
        return importlib.import_module(ADDONS)
    except ImportError:
        module = types.ModuleType(ADDONS)
        for name in ADDON_NAMES:
            setattr(module, name, type(name, (), {}))
        monkeypatch.setitem(sys.modules, ADDONS, module)
        return module


N, F, I = ["numeric"], ["float"], ["int"]
NC = ["is_not_categorical"]
LT = ["is_lt80pc_unique_int"]
LAT, LON = ["is_latitude"], ["is_longitude"]

# name: (class, what it applies, datatypes per position, predicates per position)
ROWS = {
    "sqrt": ("TA1", np.sqrt, [N], [["is_non_negative", "is_not_categorical"]]),
    "log": ("TA1", np.log, [N], [["is_positive", "is_not_categorical"]]),
    "exp": ("TA1", np.exp, [N], [NC]),
    "round": ("TA1", np.rint, [N], [NC]),
    "square": ("TA1", np.square, [N], [NC]),
    "cube": ("TA1", fb.cube, [N], [NC]),
    "cbrt": ("TA1", np.cbrt, [N], [NC]),
    "tanh": ("TA1", np.tanh, [F], [NC]),
    "sin": ("TA1", np.sin, [F], [NC]),
    "cos": ("TA1", np.cos, [F], [NC]),
    "tan": ("TA1", np.tan, [F], [NC]),
    "abs": ("TA1", np.absolute, [N], [NC]),
    "sigmoid": ("TA1", fb.sigmoid, [N], [NC]),
    "freq": ("TB1", "Frequency", [I], [LT]),
    "product": ("TA2", np.multiply, [N, N], [NC, NC]),
    "sum": ("TA2", np.add, [N, N], [NC, NC]),
    "diff": ("TA2", np.subtract, [N, N], [NC, NC]),
    "min": ("TA2", np.fmin, [N, N], [NC, NC]),
    "max": ("TA2", np.fmax, [N, N], [NC, NC]),
    "divide": ("TA2", np.true_divide, [N, N], [NC, NC]),
    "onehot": ("TB1", OneHotEncoder, [I], [["is_categorical", "is_positive"]]),
    "stdscaler": ("TB1", StandardScaler, [N], [NC]),
    "minmaxscaler": ("TB1", MinMaxScaler, [N], [NC]),
    "dtextr": ("TA1", fb.date_extract, [["int64"]], [["is_epoch"]]),
    "pair": ("TGen", fb.hash_pair, [I, I], [LT, LT]),
    "pca": ("TAM", PCA(), [], []),
    "ica": ("TAM", FastICA(), [], []),
    "nystroem": ("TAM", Nystroem(n_components=10), [], []),
    "featureagglomeration": ("TAM", FeatureAgglomeration(), [], []),
    "groupbymean": ("TGen", "GroupByMean", [I, N], [LT, NC]),
    "groupbystd": ("TGen", "GroupByStd", [I, N], [LT, NC]),
    "groupbymin": ("TGen", "GroupByMin", [I, N], [LT, NC]),
    "groupbymax": ("TGen", "GroupByMax", [I, N], [LT, NC]),
    "groupbymedian": ("TGen", "GroupByMedian", [I, N], [LT, NC]),
    "nxor": ("TGen", "NXOR", [N, N], [NC, NC]),
    "binning": ("TGen", KBinsDiscretizer(n_bins=10, encode="ordinal", strategy="uniform",
                                        subsample=None), [N], [NC]),
    "clusterdbscan": ("TAM", "ClusterDBSCAN", [], []),
    "isoforestanomaly": ("TAM", "IsolationForestAnomaly", [], []),
    "speed": ("TGen", fb.speed, [N, ["int64"], ["int64"]], [["is_distance"], ["is_epoch"], ["is_epoch"]]),
    "distance": ("TGen", fb.distance, [F, F, F, F], [LAT, LON, LAT, LON]),
    "m_distance": ("TGen", fb.m_distance, [F, F, F, F], [LAT, LON, LAT, LON]),
}


def predicates(names):
    return [getattr(cp, n) for n in names]


def test_factory_knows_41_names_covering_the_lists():
    assert len(ROWS) == 41
    for get in ("GetAllTransformNames", "GetAllUnaryTransformNames",
                "GetAllBinaryTransformNames", "GetCommutativeTransformNames"):
        assert set(getattr(cf.TransformBase, get)()) <= set(ROWS)


@pytest.mark.parametrize("name", list(ROWS))
def test_factory_row(name, addons, make_graph):
    kind, applied, datatypes, preds = ROWS[name]
    graph = make_graph()
    obj = cf.TransformBase.GetTransformObj(name, graph, apply_all=False)
    assert type(obj) is getattr(cf, kind)
    assert obj.name == name and obj.tgraph is graph and obj.apply_all is False
    if isinstance(applied, str):
        applied = getattr(addons, applied)
    held = obj.fun if kind in ("TA1", "TA2", "TGen") else obj.tans_class
    if isinstance(applied, (PCA, FastICA, Nystroem, FeatureAgglomeration, KBinsDiscretizer)):
        assert type(held) is type(applied) and held.get_params() == applied.get_params()
    else:
        assert held is applied
    if kind in ("TA1", "TB1"):
        assert (obj.datatypes, obj.feat_constraints) == (datatypes[0], predicates(preds[0]))
    elif kind == "TA2":
        assert [obj.datatypes1, obj.datatypes2] == datatypes
        assert [obj.feat_constraints1, obj.feat_constraints2] == [predicates(p) for p in preds]
    elif kind == "TGen":
        assert obj.arg_count == len(datatypes)
        assert obj.datatypes_list == datatypes
        assert obj.feat_constraints_list == [predicates(p) for p in preds]


def test_factory_defaults_and_fresh_objects(addons):
    obj = cf.TransformBase.GetTransformObj("sqrt")
    assert obj.tgraph is None and obj.apply_all is True
    assert obj.col_names is None and obj.col_as_json_objects is None
    a, b = (cf.TransformBase.GetTransformObj("sum") for _ in range(2))
    assert a.datatypes1 == b.datatypes1 and a.datatypes1 is not b.datatypes1
    assert a.feat_constraints2 is not b.feat_constraints2
    assert cf.TransformBase.GetTransformObj("pca").tans_class is not \
        cf.TransformBase.GetTransformObj("pca").tans_class
    binning = [cf.TransformBase.GetTransformObj("binning") for _ in range(2)]
    assert binning[0].fun is not binning[1].fun
    assert binning[0].datatypes_list[0] is not binning[1].datatypes_list[0]
    assert cf.TransformBase.GetTransformObj("freq").tans_class is \
        cf.TransformBase.GetTransformObj("freq").tans_class


@pytest.mark.parametrize("name", ["Sqrt", " sqrt", "sqrt ", "", None, 3, "unknown"])
def test_factory_unknown_names_give_none(name, addons):
    assert cf.TransformBase.GetTransformObj(name) is None


def test_factory_call_errors(addons):
    with pytest.raises(TypeError):
        cf.TransformBase.GetTransformObj()
    with pytest.raises(TypeError):
        cf.TransformBase.GetTransformObj("sqrt", None, True, 4)
    with pytest.raises(TypeError):
        cf.TransformBase.GetTransformObj("sqrt", graph=None)


@pytest.mark.parametrize("name", ["sqrt", "unknown"])
def test_factory_imports_addons_on_every_call(name, monkeypatch):
    monkeypatch.setitem(sys.modules, ADDONS, None)
    with pytest.raises(ImportError):
        cf.TransformBase.GetTransformObj(name)
    module = types.ModuleType(ADDONS)
    for missing in ADDON_NAMES[:-1]:
        setattr(module, missing, type(missing, (), {}))
    monkeypatch.setitem(sys.modules, ADDONS, module)
    with pytest.raises(ImportError):
        cf.TransformBase.GetTransformObj(name)


METHODS = {
    "AbstractCandidatesSpaceDescriptor": ["get_size", "get_candidate"],
    "SingletonCandidateSpaceDescriptor": ["__init__", "get_size", "get_candidate"],
    "CandidatesSpaceDescriptor": [
        "__init__", "get_size", "_get_size", "add_dimension_spec", "get_tree_desc",
        "_build_tree_desc", "compute_cumul_left_tree_size", "_compute_cumul_left_tree_size",
        "_get_node_id", "get_candidate", "_get_candidate"],
    "Tproxy": ["__init__", "fit", "transform"],
    "DataUtils": ["NumericDataTypes", "IntDataTypes", "FloatDataTypes", "get_basic_types",
                  "replace_nan_and_inf", "all_feats_numeric", "get_unique_column_name",
                  "get_json_for_name", "build_json_objects"],
    "TNoOp": ["__init__", "transform", "fit"],
    "MakeDFReady": ["__init__", "transform", "fit"],
    "DropTransform": ["__init__", "transform", "fit"],
    "PreprocessDF": ["__init__", "transform", "fit"],
    "TA1": ["__init__", "transform", "get_candidates_space_descriptor", "get_candidates",
            "namestr", "fit", "all_fc_satisifed", "exec_tr"],
    "TA2": ["__init__", "transform", "get_candidates_space_descriptor", "get_candidates",
            "exec_tr", "namestr", "fit", "all_fc1_satisifed", "all_fc2_satisifed"],
    "TAM": ["__init__", "get_candidates_space_descriptor", "get_candidates", "fit", "transform"],
    "TransformBase": ["ValidatedTransformNames", "GetAllTransformNames",
                      "GetAllUnaryTransformNames", "GetAllBinaryTransformNames",
                      "GetCommutativeTransformNames", "GetTransformObj"],
}
STATIC = {"DataUtils", "TransformBase"}


@pytest.mark.parametrize("name", list(METHODS))
def test_methods_in_definition_order(name):
    body = vars(getattr(cf, name))
    # abc and scikit-learn's TransformerMixin add bookkeeping of their own
    defined = [k for k in body if not (k.startswith("__") and k != "__init__")
               and k not in ("_abc_impl", "_sklearn_auto_wrap_output_keys")]
    assert defined == METHODS[name]
    for method in METHODS[name]:
        assert isinstance(body[method], staticmethod) == (name in STATIC)


@pytest.mark.parametrize("function, expected", [
    (cf.TA1.__init__, "(self, fun, name=None, datatypes=None, feat_constraints=None, tgraph=None, "
                      "apply_all=True, col_names=None, col_dtypes=None, col_as_json_objects=None)"),
    (cf.TA2.__init__, "(self, fun, name, datatypes1, feat_constraints1, datatypes2, "
                      "feat_constraints2, tgraph=None, apply_all=True, col_names=None, "
                      "col_dtypes=None, col_as_json_objects=None)"),
    (cf.TAM.__init__, "(self, tans_class, name, tgraph=None, apply_all=True, col_names=None, "
                      "col_dtypes=None, col_as_json_objects=None)"),
    (cf.TA1.transform, "(self, X, n_jobs=1, return_new_cols_only=False)"),
    (cf.TAM.fit, "(self, X, y, col_names=None, col_dtypes=None, col_as_json_objects=None)"),
    (cf.TNoOp.__init__, "(self, fun, name, datatypes, feat_constraints, tgraph=None)"),
    (cf.Tproxy.fit, "(self, X, y, col_names, col_dtypes)"),
    (cf.TransformBase.GetTransformObj, "(trName, tgraph=None, apply_all=True)"),
])
def test_signatures(function, expected):
    assert str(inspect.signature(function)) == expected
