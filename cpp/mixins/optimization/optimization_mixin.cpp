// OptimizationParametersMixin: ranges and candidate values of the descriptors
// that a class returns from its get_param_objects override, and its tags.
#include "optimization_mixin.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "host.hpp"

using zk::arg;

namespace {

const char *const class_doc =
    "Detailed description of the hyperparameters that are available to optimize, and the "
    "ability to set them";

// Docstring for both get_param_ranges and get_param_dist, with its leading space and indentation
// kept as written.
const char *const ranges_doc =
    " Returns a dictionary of name: (min, max, default) tuples for numerical parameters, and\n"
    "        a dictionary of name [\"category1\", \"category2\", \"category3\"] for categorical "
    "parameters ";

// Sets NotImplementedError with no message and throws, so pybind11 hands that exception back to
// Python.
[[noreturn]] void raise_not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

}  // namespace

void register_optimization_mixin(py::module_ &m) {
    zk::ClassBuilder cls(m, "OptimizationParametersMixin");
    cls.doc(class_doc);
    // The other methods call get_param_objects through self, so a subclass override is what they
    // see.
    cls.def("get_param_objects", {arg("self")},
            [](zk::Args &) -> py::object { raise_not_implemented(); });
    cls.def("get_param_ranges", {arg("self")},
            [m](zk::Args &a) mutable -> py::object {
                py::dict param_ranges, param_categorical_indices;
                // None short-circuits to a pair of empty dicts; any other value goes to
                // get_param_ranges_from_objects, whose result is returned as is.
                py::object objects = a[0].attr("get_param_objects")();
                if (objects.is_none()) return py::make_tuple(param_ranges, param_categorical_indices);
                return m.attr("get_param_ranges_from_objects")(objects);
            },
            ranges_doc);
    cls.def("get_param_dist", {arg("self")},
            [m](zk::Args &a) mutable -> py::object {
                py::dict param_dist;
                py::object objects = a[0].attr("get_param_objects")();
                if (objects.is_none()) return param_dist;
                py::object result = m.attr("get_param_dist_from_objects")(objects);
                // Only an exact dict or None passes: a dict subclass also fails PyDict_CheckExact
                // and raises TypeError naming its type.
                if (!result.is_none() && !PyDict_CheckExact(result.ptr())) {
                    PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "dict",
                                 Py_TYPE(result.ptr())->tp_name);
                    throw py::error_already_set();
                }
                return result;
            },
            ranges_doc);
    cls.def("set_params", {arg("self"), arg("params")},
            [](zk::Args &a) -> py::object {
                py::handle params = a[1];
                // params is checked first, so a non-dict raises TypeError before the
                // NotImplementedError that any other call ends in.
                if (!params.is_none() && !PyDict_CheckExact(params.ptr())) {
                    PyErr_Format(PyExc_TypeError,
                                 "Argument '%.200s' has incorrect type (expected %.200s, got "
                                 "%.200s)",
                                 "params", "dict", Py_TYPE(params.ptr())->tp_name);
                    throw py::error_already_set();
                }
                raise_not_implemented();
            },
            "Specify exact hyperparameter values to use ");
    cls.def("get_tags", {arg("self")},
            [](zk::Args &a) -> py::object { return a[0].attr("zelkor_tags"); },
            " Get descriptive tags ");
    // Annotations go on after finish, looked up by name in the finished class's __dict__.
    py::object mixin = cls.finish();

    // Annotations as the methods declare them: "dict" as text, the others as
    // typing forms built now.
    py::object methods = mixin.attr("__dict__");
    py::str dict_text("dict");
    // Tuple[dict, dict] is built from the builtin dict type, unlike the text "dict" the other
    // annotations use.
    py::object tuple_of_dicts = m.attr("Tuple")[py::make_tuple(
        py::handle(reinterpret_cast<PyObject *>(&PyDict_Type)),
        py::handle(reinterpret_cast<PyObject *>(&PyDict_Type)))];
    py::object iterable_of_str =
        m.attr("Iterable")[py::handle(reinterpret_cast<PyObject *>(&PyUnicode_Type))];
    // Entries line up by index with names below; only set_params annotates an argument, and its
    // return is None.
    py::dict annotations[5];
    annotations[0]["return"] = dict_text;
    annotations[1]["return"] = tuple_of_dicts;
    annotations[2]["return"] = dict_text;
    annotations[3]["params"] = dict_text;
    annotations[3]["return"] = py::none();
    annotations[4]["return"] = iterable_of_str;
    const char *const names[] = {"get_param_objects", "get_param_ranges", "get_param_dist",
                                 "set_params", "get_tags"};
    // The count 5 must match both arrays.
    for (int i = 0; i < 5; ++i) zk::annotate(methods[names[i]], annotations[i]);
}
