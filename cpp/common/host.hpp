// Small helpers for talking to the host interpreter the way Python code does.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

namespace zk {
namespace py = pybind11;

inline py::module_ import(const char *name) { return py::module_::import(name); }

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

// The UTF-8 bytes of str(value), lone surrogates written as "surrogatepass"
// writes them: for searching a text for ASCII words, whatever code points
// Python lets it hold.
inline std::string text_bytes(py::handle value) {
    py::str text(value);
    PyObject *bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass");
    if (!bytes) throw py::error_already_set();
    std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return out;
}

// An integer read as range() reads it: TypeError for a float, OverflowError
// past Py_ssize_t.
inline Py_ssize_t as_count(py::handle value) {
    const Py_ssize_t n = PyNumber_AsSsize_t(value.ptr(), PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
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

// Python's `value in container`.
inline bool contains(py::handle container, py::handle value) {
    int r = PySequence_Contains(container.ptr(), value.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// The exact class name of an object (its __class__.__name__).
inline std::string class_name(py::handle value) {
    return py::str(value.attr("__class__").attr("__name__")).cast<std::string>();
}

// The items of an iterable unpacked into exactly `count` names, with the
// errors of `a, b = value` (TypeError for a value that is not iterable,
// ValueError for another number of items).
inline std::vector<py::object> unpack(py::handle value, size_t count) {
    PyObject *v = value.ptr();
    PyObject *iterator = PyObject_GetIter(v);
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(v)->tp_iter == nullptr &&
            !PySequence_Check(v)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(v)->tp_name);
        }
        throw py::error_already_set();
    }
    py::object it = py::reinterpret_steal<py::object>(iterator);
    std::vector<py::object> out;
    while (out.size() < count) {
        PyObject *item = PyIter_Next(iterator);
        if (!item) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError,
                             "not enough values to unpack (expected %d, got %d)",
                             static_cast<int>(count), static_cast<int>(out.size()));
            throw py::error_already_set();
        }
        out.push_back(py::reinterpret_steal<py::object>(item));
    }
    PyObject *extra = PyIter_Next(iterator);
    if (!extra) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return out;
    }
    Py_DECREF(extra);
#if PY_VERSION_HEX >= 0x030D0000
    if (PyList_CheckExact(v) || PyTuple_CheckExact(v) || PyDict_CheckExact(v)) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d, got %zd)",
                     static_cast<int>(count), PyObject_Size(v));
        throw py::error_already_set();
    }
#endif
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d)",
                 static_cast<int>(count));
    throw py::error_already_set();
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
