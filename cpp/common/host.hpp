// Small helpers for talking to the host interpreter the way Python code does.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

namespace zk {
namespace py = pybind11;

inline py::module_ import(const char *name) { return py::module_::import(name); }

// `from module import name`: ImportError when the module lacks the name.
inline py::object import_from(const char *module, const char *name) {
    py::module_ source = import(module);
    if (py::hasattr(source, name)) return source.attr(name);
    py::object path = py::getattr(source, "__file__", py::str("unknown location"));
    std::string message = std::string("cannot import name '") + name + "' from '" + module +
                          "' (" + py::str(path).cast<std::string>() + ")";
    PyErr_SetImportError(py::str(message).ptr(), py::str(module).ptr(), path.ptr());
    throw py::error_already_set();
}

inline py::object builtin(const char *name) { return import("builtins").attr(name); }

// `from <module> import <name>`: ImportError naming the module and the name
// when the module lacks it.
inline py::object import_from(const char *module, const char *name) {
    py::module_ source = import(module);
    if (py::hasattr(source, name)) return source.attr(name);
    py::object path = py::getattr(source, "__file__", py::str("unknown location"));
    std::string message = std::string("cannot import name '") + name + "' from '" + module +
                          "' (" + py::str(path).cast<std::string>() + ")";
    PyErr_SetImportError(py::str(message).ptr(), py::str(module).ptr(), path.ptr());
    throw py::error_already_set();
}

// Python's print, so sys.stdout redirection and capture see the output.
template <typename... T> void print(T &&...values) {
    builtin("print")(std::forward<T>(values)...);
}

// Raises a Python exception of the given type with a message.
[[noreturn]] inline void raise(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Raises a Python exception of the given type carrying an object (KeyError(name)).
[[noreturn]] inline void raise_with(PyObject *type, py::handle value) {
    PyErr_SetObject(type, value.ptr());
    throw py::error_already_set();
}

// An assert statement: skipped when Python runs with -O.
inline void check_assert(bool condition, py::object message = py::object()) {
    if (condition) return;
    if (import("sys").attr("flags").attr("optimize").cast<int>() > 0) return;
    if (message) raise_with(PyExc_AssertionError, message);
    PyErr_SetNone(PyExc_AssertionError);
    throw py::error_already_set();
}

// Python's truth value of an object.
inline bool truthy(py::handle value) {
    int r = PyObject_IsTrue(value.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Python's == between two objects.
inline bool equals(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// The exact class name of an object (its __class__.__name__).
inline std::string class_name(py::handle value) {
    return py::str(value.attr("__class__").attr("__name__")).cast<std::string>();
}

// The items of an iterable unpacked into exactly `count` names, as
// `a, b = value` does (ValueError for another number of items).
inline std::vector<py::object> unpack(py::handle value, size_t count) {
    std::vector<py::object> items;
    for (py::handle item : py::iter(value)) {
        if (items.size() == count)
            raise(PyExc_ValueError,
                  "too many values to unpack (expected " + std::to_string(count) + ")");
        items.push_back(py::reinterpret_borrow<py::object>(item));
    }
    if (items.size() < count)
        raise(PyExc_ValueError, "not enough values to unpack (expected " +
                                    std::to_string(count) + ", got " +
                                    std::to_string(items.size()) + ")");
    return items;
}

// A typed argument's check, as a typed parameter of a compiled function
// makes it: None passes; otherwise the value's type must be `type` itself
// (`exact`) or a subclass of it.
inline void check_argument_type(py::handle value, PyTypeObject *type, const char *name,
                                bool exact = true) {
    if (value.is_none()) return;
    PyTypeObject *t = Py_TYPE(value.ptr());
    if (t == type || (!exact && PyType_IsSubtype(t, type))) return;
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                 type->tp_name, t->tp_name);
    throw py::error_already_set();
}

}  // namespace zk
