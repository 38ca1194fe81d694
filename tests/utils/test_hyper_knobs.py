import collections
import copy
import inspect
import pickle

import numpy as np
import pytest
import scipy.stats

from zelkor_libs.utils import hyper_knobs
from zelkor_libs.utils.hyper_knobs import (
    BooleanParameter,
    CategoricalParameter,
    FloatParameter,
    IntegerParameter,
    NullParameter,
    Parameter,
    get_param_dist_from_objects,
    get_param_ranges_from_objects,
)
from zelkor_libs.utils.int_spans import uniform_integers


def attrs(p):
    return (p.name, p.type, p.vmin, p.vmax, p.default)


def own_methods(cls):
    return [k for k in vars(cls) if not k.startswith("__") or k in ("__init__", "__repr__")]


# ---------------------------------------------------------------- the module


def test_module_names_and_class_layout():
    assert hyper_knobs.uniform_integers is uniform_integers
    assert hyper_knobs.uniform is scipy.stats.uniform
    assert not hasattr(hyper_knobs, "__all__")
    assert Parameter.__bases__ == (object,) and Parameter.__doc__ is None
    for cls in (NullParameter, BooleanParameter, IntegerParameter, FloatParameter,
                CategoricalParameter):
        assert cls.__bases__ == (Parameter,)
        assert cls.__doc__ is None
    assert own_methods(Parameter) == [
        "__init__", "get_range", "__repr__", "keep_sorted", "set_default",
        "get_min_max_default_tuple", "get_as_values_list", "add", "surround", "encode",
        "decode", "get_type", "get_invocation", "construct_from_range",
    ]
    assert own_methods(NullParameter) == []
    assert own_methods(BooleanParameter) == ["__init__", "get_as_values_list", "encode", "decode"]
    assert own_methods(IntegerParameter) == ["__init__", "get_as_values_list"]
    assert own_methods(FloatParameter) == ["__init__", "get_as_values_list"]
    assert own_methods(CategoricalParameter) == [
        "__init__", "get_as_values_list", "keep_sorted", "add", "extend", "__repr__",
        "get_min_max_default_tuple", "surround", "encode",
    ]
    assert isinstance(vars(Parameter)["construct_from_range"], classmethod)


@pytest.mark.parametrize(
    "func, expected",
    [
        (Parameter.__init__, [("self", None), ("name", None)]),
        (BooleanParameter.__init__,
         [("self", None), ("name", None), ("vmin", False), ("vmax", True), ("default", None)]),
        (IntegerParameter.__init__,
         [("self", None), ("name", None), ("vmin", 0), ("vmax", 1), ("default", None)]),
        (FloatParameter.__init__,
         [("self", None), ("name", None), ("vmin", 0.0), ("vmax", 1.0), ("default", None)]),
        (CategoricalParameter.__init__,
         [("self", None), ("name", None), ("values", None), ("default", None)]),
        (CategoricalParameter.extend, [("self", None), ("value_or_iterable", None)]),
        (Parameter.set_default, [("self", None), ("default", None)]),
        (Parameter.construct_from_range,
         [("name", None), ("min_max_default", None), ("categories", None)]),
        (get_param_dist_from_objects, [("param_objects", None), ("size", 10)]),
        (get_param_ranges_from_objects, [("param_objects", None)]),
    ],
)
def test_signatures(func, expected):
    params = inspect.signature(func).parameters.values()
    got = [(p.name, None if p.default is inspect.Parameter.empty else p.default)
           for p in params]
    assert got == expected
    assert [type(d) for _, d in got] == [type(d) for _, d in expected]


def test_descriptors_pickle_and_copy():
    p = CategoricalParameter("colour", ["red", "green"], "green")
    p.surround("blue")
    for other in (pickle.loads(pickle.dumps(p)), copy.deepcopy(p)):
        assert type(other) is CategoricalParameter
        assert vars(other) == vars(p)


# ---------------------------------------------------------------- Parameter


def test_new_parameter_is_empty():
    p = Parameter()
    assert attrs(p) == (None,) * 5
    assert list(vars(p)) == ["type", "name", "vmin", "vmax", "default"]
    assert p.get_range() == (None, None)
    assert p.get_min_max_default_tuple() == (None, None, None)
    assert p.get_type() is None
    assert p.get_as_values_list(size=10) == []
    assert p.get_as_values_list() is not p.get_as_values_list()
    value = object()
    assert p.encode(value) is value and p.decode(value) is value
    assert p.keep_sorted() is None and p.surround(1) is None


def test_add_widens_one_bound_at_a_time():
    p = Parameter("n")
    steps = [(5, (5, 5)), (3, (3, 5)), (8, (3, 8)), (4, (3, 8)), (8, (3, 8))]
    for value, expected in steps:
        p.add(value)
        assert p.get_range() == expected
    p = Parameter()
    p.vmin, p.vmax = 0.0, 1.0
    p.add(float("nan"))
    assert p.get_range() == (0.0, 1.0)


def test_add_keeps_the_objects_passed():
    p = Parameter()
    value = np.int64(4)
    p.add(value)
    assert p.vmin is value and p.vmax is value


def test_add_with_one_bound_none_fails():
    p = Parameter()
    p.vmax = 2
    with pytest.raises(TypeError):
        p.add(1)
    assert p.get_range() == (None, 2)


def test_set_default_stores_without_widening_and_calls_hook():
    p = IntegerParameter(vmin=0, vmax=5)
    p.set_default(7)
    assert p.default == 7 and p.get_range() == (0, 5)

    class Hooked(Parameter):
        def keep_sorted(self):
            self.sorted_with = self.default

    h = Hooked()
    h.set_default("x")
    assert h.sorted_with == "x"


@pytest.mark.parametrize(
    "min_max_default, cls, expected",
    [
        ((1, 10, 5), IntegerParameter, (1, 10, 5)),
        ((0.1, 1.0, 0.5), FloatParameter, (0.1, 1.0, 0.5)),
        ((False, True, True), BooleanParameter, (False, True, True)),
        ((1, 10.5, 5), IntegerParameter, (1, 10.5, 5)),
        ((1.0, 10, 5), FloatParameter, (1.0, 10, 5)),
    ],
)
def test_construct_from_range_by_exact_type_of_vmin(min_max_default, cls, expected):
    p = Parameter.construct_from_range("n", min_max_default)
    assert type(p) is cls
    assert p.name == "n"
    got = p.get_min_max_default_tuple()
    assert got == expected and [type(v) for v in got] == [type(v) for v in expected]


Pair = collections.namedtuple("Pair", "a b c")


@pytest.mark.parametrize(
    "min_max_default, categories",
    [([1, 10, 5], None), (None, None), (Pair(1, 10, 5), None), (None, ["a", "b"])],
)
def test_construct_from_range_without_tuple_gives_null(min_max_default, categories):
    p = Parameter.construct_from_range("n", min_max_default, categories)
    assert type(p) is NullParameter
    assert attrs(p) == ("n", None, None, None, None)


def test_construct_from_range_with_categories():
    p = Parameter.construct_from_range("n", (None, "a", "a"), ["b", "a"])
    assert type(p) is CategoricalParameter
    assert (p.name, p.list, p.default) == ("n", ["b", "a"], "a")
    empty = Parameter.construct_from_range(min_max_default=(0, 1, None), categories=[])
    assert type(empty) is CategoricalParameter and empty.list == []


def test_construct_from_range_ignores_the_class_it_is_called_on():
    assert type(IntegerParameter.construct_from_range("x", (0.5, 1.0, 0.7))) is FloatParameter
    assert type(NullParameter().construct_from_range("x", (1, 2, 1))) is IntegerParameter


def test_construct_from_range_passes_keywords(monkeypatch):
    seen = []

    def fake(**kwargs):
        seen.append(kwargs)
        return "built"

    monkeypatch.setattr(hyper_knobs, "IntegerParameter", fake)
    monkeypatch.setattr(hyper_knobs, "NullParameter", fake)
    assert Parameter.construct_from_range(None, (1, 2, 3)) == "built"
    assert Parameter.construct_from_range() == "built"
    assert seen == [dict(name=None, vmin=1, vmax=2, default=3), dict(name=None)]


@pytest.mark.parametrize(
    "min_max_default, error, message",
    [
        ((1, 2), ValueError, "not enough values to unpack (expected 3, got 2)"),
        ((1, 2, 3, 4), ValueError, "too many values to unpack"),
        (("a", "z", "m"), TypeError, "No parameter_type for type <class 'str'>"),
        ((None, None, None), TypeError, "No parameter_type for type <class 'NoneType'>"),
        ((np.int64(1), 2, 1), TypeError, "No parameter_type for type <class 'numpy.int64'>"),
        ((np.float64(1), 2, 1), TypeError,
         "No parameter_type for type <class 'numpy.float64'>"),
    ],
)
def test_construct_from_range_errors(min_max_default, error, message):
    with pytest.raises(error) as info:
        Parameter.construct_from_range("n", min_max_default)
    assert str(info.value).startswith(message)


# ---------------------------------------------------------------- text forms


def categorical(values, vmin, vmax, default):
    p = CategoricalParameter(values=values)
    p.vmin, p.vmax, p.default = vmin, vmax, default
    return p


@pytest.mark.parametrize(
    "param, text, invocation",
    [
        (IntegerParameter(vmin=1, vmax=10, default=3), "(int(1), int(10), int(3))",
         "IntegerParameter(vmin=1,vmax=10,default=3)"),
        (FloatParameter(vmin=0.0, vmax=1.0, default=0.5),
         "(float(0.0), float(1.0), float(0.5))",
         "FloatParameter(vmin=0.0,vmax=1.0,default=0.5)"),
        (BooleanParameter(default=True), "(False, True, True)",
         "BooleanParameter(vmin=False,vmax=True,default=True)"),
        (NullParameter(), "(None, None, None)",
         "NullParameter(vmin=None,vmax=None,default=None)"),
        (IntegerParameter(vmin=0, vmax=1), "(int(0), int(1), None)",
         "IntegerParameter(vmin=0,vmax=1,default=None)"),
        (IntegerParameter(vmin=0, vmax=10, default=2.5), "(int(0), int(10), None)",
         "IntegerParameter(vmin=0,vmax=10,default=2.5)"),
        (IntegerParameter(vmin=0, vmax=10, default=True), "(int(0), int(10), True)",
         "IntegerParameter(vmin=0,vmax=10,default=True)"),
        (IntegerParameter(vmin=1, vmax=10.5, default=3), "(int(1), int(10.5), int(3))",
         "IntegerParameter(vmin=1,vmax=10.5,default=3)"),
        (FloatParameter(vmin=0.0, vmax=1.0, default=1), "(float(0.0), float(1.0), None)",
         "FloatParameter(vmin=0.0,vmax=1.0,default=1)"),
        (IntegerParameter(vmin=0, vmax=1, default=""), "(int(0), int(1), None)",
         "IntegerParameter(vmin=0,vmax=1,default='')"),
        (categorical(["a", "b", "c"], 0, 2, "c"), "(int(0), int(2), int(2)) # ['a', 'b', 'c']",
         "CategoricalParameter(values=['a', 'b', 'c'],vmin=0,vmax=2,default='c')"),
        (categorical([1, 2, 3], 0, 2, 3), "(int(0), int(2), None) # [1, 2, 3]",
         "CategoricalParameter(values=[1, 2, 3],vmin=0,vmax=2,default=3)"),
    ],
)
def test_text_forms(param, text, invocation):
    assert repr(param) == text
    assert param.get_invocation() == invocation


def test_text_forms_follow_the_exact_class():
    class Cat(CategoricalParameter):
        pass

    sub = Cat(values=["a", "b"], default="b")
    # Not exactly CategoricalParameter: the string default is not an instance of int.
    assert repr(sub) == "(int(0), int(1), None) # ['a', 'b']"
    assert sub.get_invocation() == "Cat(values=['a', 'b'],vmin=0,vmax=1,default='b')"

    class Weird(Parameter):
        @property
        def vmax(self):
            raise RuntimeError("no lookup")

        @vmax.setter
        def vmax(self, value):
            pass

    assert Weird().get_invocation() == "Weird(vmin=None,default=None)"
    bare = object.__new__(Parameter)
    assert bare.get_invocation() == "Parameter)"
    with pytest.raises(AttributeError):
        repr(bare)


def test_repr_of_categorical_with_missing_string_default():
    p = categorical(["a"], 0, 0, "z")
    with pytest.raises(ValueError):
        repr(p)


# ---------------------------------------------------------------- typed descriptors


@pytest.mark.parametrize(
    "cls, vtype, bounds",
    [(BooleanParameter, bool, (False, True)), (IntegerParameter, int, (0, 1)),
     (FloatParameter, float, (0.0, 1.0)), (NullParameter, None, (None, None))],
)
def test_typed_defaults(cls, vtype, bounds):
    p = cls()
    assert attrs(p) == (None, vtype, *bounds, None)
    assert [type(b) for b in p.get_range()] == [type(b) for b in bounds]
    assert list(vars(p)) == ["type", "name", "vmin", "vmax", "default"]


def test_typed_constructor_stores_values_unchecked():
    p = IntegerParameter("depth", 5, 1, "x")
    assert attrs(p) == ("depth", int, 5, 1, "x")
    assert attrs(NullParameter("n_jobs")) == ("n_jobs", None, None, None, None)
    assert NullParameter(name="n").name == "n"
    with pytest.raises(TypeError):
        NullParameter("n_jobs", 1)
    with pytest.raises(TypeError):
        IntegerParameter("a", 0, 1, 0, 9)


def test_typed_constructor_runs_base_through_super():
    calls = []

    class Tracing(Parameter):
        def __init__(self, name=None):
            calls.append(name)
            super().__init__(name)

    class Int(IntegerParameter, Tracing):
        pass

    Int("k", 1, 3)
    assert calls == ["k"]


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, [False, True]),
        ({"default": True}, [False, True]),
        ({"default": False}, [True, False]),
        ({"default": 1}, [False, 1]),
        ({"vmin": True, "vmax": True}, [True]),
        ({"default": "auto"}, [False, True, "auto"]),
    ],
)
def test_boolean_values(kwargs, expected):
    p = BooleanParameter(**kwargs)
    for got in (p.get_as_values_list(), p.get_as_values_list(size=10)):
        assert got == expected
        assert [type(v) for v in got] == [type(v) for v in expected]


@pytest.mark.parametrize(
    "value, code", [(False, 0), (0, 0), (True, 1), (1, 1), ("a", None), (2, None)]
)
def test_boolean_encode(value, code):
    result = BooleanParameter().encode(value)
    assert result == code and type(result) is type(code)


@pytest.mark.parametrize(
    "code, value", [(0, False), (0.0, False), (1, True), (True, True), (2, None), (0.5, None)]
)
def test_boolean_decode(code, value):
    assert BooleanParameter().decode(code) is value


def test_boolean_equal_bounds_encode_to_zero():
    p = BooleanParameter(vmin="on", vmax="on")
    assert p.encode("on") == 0
    assert p.decode(1) == "on"


def test_integer_values_come_from_the_grid():
    assert IntegerParameter().get_as_values_list(size=10) == [0, 1]
    p = IntegerParameter(vmin=1, vmax=100, default=50)
    assert p.get_as_values_list(size=10) == [1, 11, 21, 31, 41, 51, 61, 71, 81, 91, 100]
    p.add(200)
    assert p.get_as_values_list(10)[-1] == 200
    with pytest.raises(TypeError):
        p.get_as_values_list()
    with pytest.raises(IndexError):
        IntegerParameter(vmin=5, vmax=1).get_as_values_list(size=10)


def test_integer_grid_looked_up_at_call_time(monkeypatch):
    monkeypatch.setattr(hyper_knobs, "uniform_integers", lambda *args: list(args))
    assert IntegerParameter(vmin=2, vmax=9).get_as_values_list(4) == [2, 9, 4]


def test_float_values_are_seeded_uniform_draws():
    p = FloatParameter(vmin=2.0, vmax=4.0, default=3.0)
    np.random.seed(0)
    draws = p.get_as_values_list(size=10)
    assert isinstance(draws, np.ndarray) and draws.shape == (10,)
    assert ((draws >= 2.0) & (draws <= 4.0)).all()
    np.random.seed(0)
    assert np.array_equal(draws, scipy.stats.uniform.rvs(loc=2.0, scale=2.0, size=10))
    assert not np.array_equal(draws, p.get_as_values_list(size=10))
    single = p.get_as_values_list()
    assert np.ndim(single) == 0 and 2.0 <= single <= 4.0
    with pytest.raises(ValueError):
        FloatParameter(vmin=1.0, vmax=0.0).get_as_values_list(size=3)


def test_inherited_coding_of_typed_descriptors():
    value = object()
    for p in (IntegerParameter(), FloatParameter(), NullParameter()):
        assert p.encode(value) is value and p.decode(value) is value
    assert NullParameter("n").get_as_values_list(size=10) == []


# ---------------------------------------------------------------- categorical


def test_worked_example(capsys):
    p = CategoricalParameter("colour", ["red", "green", "blue"], "green")
    assert (p.name, p.type, p.list, p.vmin, p.vmax, p.default, p.outliers) == (
        "colour", int, ["blue", "red", "green"], 0, 2, "green", [])
    assert [p.encode(v) for v in ("blue", "red", "green")] == [0, 1, 2]
    assert p.get_min_max_default_tuple() == (0, 2, 2)
    assert p.get_range() == (0, 2)
    values = p.get_as_values_list(size=10)
    assert values == ["blue", "red", "green"] and values is not p.list
    values.append("x")
    assert p.list == ["blue", "red", "green"]
    p.surround("yellow")
    assert p.outliers == ["yellow"] and p.encode("yellow") == 3
    with pytest.raises(ValueError):
        p.encode("black")
    assert repr(p) == "(int(0), int(2), int(2)) # ['blue', 'red', 'green']"
    assert p.get_invocation() == (
        "CategoricalParameter(values=['blue', 'red', 'green'],vmin=0,vmax=2,default='green')")
    p.set_default("red")
    assert (p.list, p.vmax) == (["blue", "green", "red"], 2)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "kwargs, categories, vmax",
    [
        ({}, [None], 0),
        ({"values": "abc"}, ["a", "b", "c"], 2),
        ({"values": 5}, [5], 0),
        ({"values": ""}, [], None),
        ({"values": ["a", "", None]}, ["a", None], 1),
        ({"values": ["b", "a", "b"]}, ["b", "a"], 1),
        ({"values": ["square", "circle"]}, ["square", "circle"], 1),
        ({"values": ["x", "y"], "default": "z"}, ["x", "y", "z"], 2),
        ({"values": [1, 2], "default": True}, [2, True], 1),
        ({"values": [3, 1, 2], "default": 2}, [1, 3, 2], 2),
        ({"values": [], "default": "a"}, [], None),
        ({"values": {"k": 1, "j": 2}}, ["k", "j"], 1),
    ],
)
def test_categories(kwargs, categories, vmax):
    p = CategoricalParameter(**kwargs)
    assert p.list == categories
    assert [type(c) for c in p.list] == [type(c) for c in categories]
    assert p.vmax == vmax and p.vmin == (None if vmax is None else 0)
    assert p.get_min_max_default_tuple() == (p.vmin, vmax, vmax)


def test_empty_string_is_never_a_category():
    p = CategoricalParameter(values=["a"])
    p.add("")
    p.extend(["", "b"])
    assert p.list == ["a", "b"]


def test_first_category_joins_a_waiting_default():
    p = CategoricalParameter(values=[], default="a")
    p.add("b")
    assert (p.list, p.vmin, p.vmax) == (["b", "a"], 0, 1)


def test_add_appends_in_place_before_ordering():
    p = CategoricalParameter(values=["a", "b"])
    kept = p.list
    p.add("c")
    assert p.list is kept and kept == ["a", "b", "c"]
    p.set_default("b")
    assert p.list is not kept and p.list == ["a", "c", "b"]
    assert kept == ["a", "b", "c"]


def test_set_default_none_stops_ordering():
    p = CategoricalParameter(values=["b", "a"], default="c")
    p.set_default(None)
    p.add("0")
    assert p.list == ["a", "b", "c", "0"] and p.vmax == 3


def test_set_default_on_empty_descriptor_adds_nothing():
    p = CategoricalParameter(values=[])
    p.set_default("a")
    assert (p.list, p.vmin, p.vmax) == ([], None, None)


def test_extend_takes_an_uniterable_or_failing_argument_whole():
    p = CategoricalParameter(values=["a"])
    p.extend(7)
    assert p.list == ["a", 7]
    p = CategoricalParameter(values=[])
    p.extend([np.array([1, 2])])  # comparing an array with "" fails inside add
    assert len(p.list) == 1 and type(p.list[0]) is list


def test_extend_with_none_adds_none():
    p = CategoricalParameter(values=["a"])
    p.extend()
    assert p.list == ["a", None]


def test_hooks_are_looked_up_on_the_instance():
    calls = []

    class Tracked(CategoricalParameter):
        def add(self, value):
            calls.append(value)
            super().add(value)

        def keep_sorted(self):
            calls.append("sorted")

    Tracked(values=["b", "a"], default="a")
    assert calls == ["b", "sorted", "a", "sorted", "sorted"]


def test_surround_and_outlier_codes():
    p = CategoricalParameter(values=["a", "b"])
    p.surround("a")
    p.surround("z")
    p.surround("z")
    p.surround("y")
    assert p.list == ["a", "b"] and p.outliers == ["z", "y"]
    assert [p.encode(v) for v in ("z", "y")] == [2, 3]
    p.add("c")
    assert p.encode("z") == 3
    p.add("z")
    assert p.encode("z") == 3 and p.outliers == ["z", "y"]
    empty = CategoricalParameter(values=[])
    empty.surround("q")
    assert empty.encode("q") == 0


def test_decode_is_not_specialised():
    p = CategoricalParameter(values=["a", "b"])
    assert p.decode(1) == 1


# Categories that cannot be ordered: the non-default categories stay in their
# current order and the default goes last; none is lost.
@pytest.mark.parametrize(
    "values, default, expected",
    [
        (["a", 1], "b", ["a", 1, "b"]),
        (["c", "a", None], "b", ["a", "c", None, "b"]),
        ([2, 1, "x"], 1, [2, "x", 1]),
    ],
)
def test_unorderable_categories_keep_their_order(capsys, values, default, expected):
    p = CategoricalParameter(values=values, default=default)
    assert p.list == expected and p.vmax == len(expected) - 1 and p.vmin == 0
    lines = capsys.readouterr().out.splitlines()
    assert lines and all(line.startswith("handled exception '<' not supported") for line in lines)


def test_unorderable_set_default_moves_default_last(capsys):
    p = CategoricalParameter(values=[None, "x", "d"])
    assert capsys.readouterr().out == ""
    p.set_default("x")
    assert p.list == [None, "d", "x"] and p.vmax == 2
    assert capsys.readouterr().out == (
        "handled exception '<' not supported between instances of 'str' and 'NoneType'\n")


def test_keep_sorted_comparison_failure_keeps_the_category(capsys):
    class NoCompare:
        def __ne__(self, other):
            raise RuntimeError("cannot compare")

        def __lt__(self, other):
            return True

    odd = NoCompare()
    p = CategoricalParameter(values=["a"])
    p.list.append(odd)
    p.vmax = 1
    p.set_default("a")
    assert len(p.list) == 2 and p.list[0] is odd and p.list[1] == "a"
    assert p.vmax == 1
    assert "handled exception cannot compare" in capsys.readouterr().out


def test_keep_sorted_lets_non_exceptions_through():
    class Interrupting:
        def __lt__(self, other):
            raise KeyboardInterrupt

        __gt__ = __lt__

    p = CategoricalParameter(values=[])
    p.list.extend([Interrupting(), Interrupting()])
    p.vmin, p.vmax = 0, 1
    with pytest.raises(KeyboardInterrupt):
        p.set_default("a")


def test_default_object_appears_once_even_if_unequal_to_itself():
    nan = float("nan")
    p = CategoricalParameter(values=[nan, 1.0], default=nan)
    p.add(2.0)
    assert p.list[:-1] == [1.0, 2.0] and p.list[-1] is nan
    assert p.vmax == 2 and p.encode(nan) == 2


# ---------------------------------------------------------------- builders


def test_builders_on_empty_and_untuned():
    for objects in ({}, {"a": NullParameter(), "b": NullParameter("b")}):
        assert get_param_dist_from_objects(objects) == {}
        assert get_param_ranges_from_objects(objects) == ({}, {})


def test_builders_on_mixed_descriptors():
    cat = CategoricalParameter(values=["x", "y"], default="x")
    objects = {"a": IntegerParameter(vmin=0, vmax=10, default=5), "b": NullParameter(),
               "c": cat, "d": BooleanParameter(default=True), "e": Parameter()}
    dist = get_param_dist_from_objects(objects, size=5)
    assert dist == {"a": [0, 2, 4, 6, 8, 10], "c": ["y", "x"], "d": [False, True], "e": []}
    assert list(dist) == ["a", "c", "d", "e"]
    assert get_param_dist_from_objects(objects)["a"] == [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
    ranges, indices = get_param_ranges_from_objects(objects)
    assert ranges == {"a": (0, 10, 5), "c": ["y", "x"], "d": (False, True, True),
                      "e": (None, None, None)}
    assert list(ranges) == ["a", "c", "d", "e"]
    assert indices == {"c": (0, 1, 1)}
    assert ranges["c"] is cat.list
    ranges["c"].append("z")
    assert cat.list == ["y", "x", "z"]


def test_builders_use_exact_classes():
    class Cat(CategoricalParameter):
        pass

    class Null(NullParameter):
        pass

    objects = {"c": Cat(values=["p", "q"]), "n": Null("n")}
    assert get_param_dist_from_objects(objects) == {"c": ["p", "q"], "n": []}
    assert get_param_ranges_from_objects(objects) == (
        {"c": (0, 1, 1), "n": (None, None, None)}, {})


def test_size_is_handed_on_by_keyword():
    class Spy(Parameter):
        def get_as_values_list(self, size=None):
            return ("size", size)

    assert get_param_dist_from_objects({"s": Spy()}, size=None) == {"s": ("size", None)}
    assert get_param_dist_from_objects({"s": Spy()}) == {"s": ("size", 10)}
    with pytest.raises(TypeError):
        get_param_dist_from_objects({"i": IntegerParameter()}, size=None)


class Pairs:
    def __init__(self, *pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


def test_repeated_names_from_items():
    first, later = IntegerParameter(vmin=0, vmax=2), IntegerParameter(vmin=5, vmax=6)
    assert get_param_dist_from_objects(Pairs(("a", first), ("a", later)), size=2) == {
        "a": [5, 6]}
    assert get_param_dist_from_objects(Pairs(("a", first), ("a", NullParameter()))) == {}
    assert get_param_ranges_from_objects(
        Pairs(("a", first), ("a", NullParameter()), ("a", later))) == ({"a": (5, 6, None)}, {})
    assert get_param_ranges_from_objects(Pairs(("a", first), ("a", NullParameter()))) == (
        {"a": (0, 2, None)}, {})


@pytest.mark.parametrize(
    "objects, error",
    [
        (None, AttributeError),
        ([("a", NullParameter())], AttributeError),
        (Pairs(("a", NullParameter(), 1)), ValueError),
        (Pairs(("a",)), ValueError),
        (Pairs(5), TypeError),
        ({"a": object()}, AttributeError),
    ],
)
def test_builder_errors(objects, error):
    with pytest.raises(error):
        get_param_dist_from_objects(objects)
    with pytest.raises(error):
        get_param_ranges_from_objects(objects)


def test_builders_without_arguments_fail():
    with pytest.raises(AttributeError, match="items"):
        get_param_dist_from_objects()
    with pytest.raises(AttributeError, match="items"):
        get_param_ranges_from_objects()


def test_builders_look_classes_up_at_call_time(monkeypatch):
    objects = {"i": IntegerParameter(), "n": NullParameter(), "c": CategoricalParameter()}
    monkeypatch.setattr(hyper_knobs, "NullParameter", IntegerParameter)
    monkeypatch.setattr(hyper_knobs, "CategoricalParameter", NullParameter)
    assert get_param_dist_from_objects(objects) == {"n": [], "c": [None]}
    del objects["n"]
    assert get_param_ranges_from_objects(objects) == ({"c": (0, 0, 0)}, {})
