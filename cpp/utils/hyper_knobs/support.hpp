// Small helpers shared by the descriptor classes and the builders.
#pragma once

#include "host.hpp"

#include <pybind11/pybind11.h>

#include "host.hpp"

#include <vector>

namespace knobs {
namespace py = pybind11;

// A new reference from the C API as an object; raises the pending error on NULL.
inline py::object checked(PyObject *result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// A built-in type object (bool, int, float, str, ...) as an object.
inline py::object type_object(PyTypeObject *type) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(type));
}

// True when the exact type of value is type (no subclasses).
inline bool is_exactly(py::handle value, PyTypeObject *type) {
    return Py_TYPE(value.ptr()) == type;
}

// True when the exact class of value is the class bound under name in m.
inline bool is_exact_class(py::handle value, py::module_ &m, const char *name) {
    return reinterpret_cast<PyObject *>(Py_TYPE(value.ptr())) == m.attr(name).ptr();
}

using zk::contains;  // Python's `value in container`

// Unpacks an iterable into exactly count values, with the interpreter's errors.
using zk::unpack;

}  // namespace knobs
