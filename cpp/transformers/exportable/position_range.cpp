#include "position_range.hpp"

#include "host.hpp"

#include <pybind11/numpy.h>

#include <optional>

namespace exportable {
namespace {

// numpy's most dimensions: an index list nested deeper is numpy's to refuse.
constexpr int deepest_index = 64;

bool fits_int64(PyObject *integer) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(integer, &overflow);
    return overflow == 0;
}

// The first integer of `index` outside the int64 range, as a Python int.
std::optional<py::object> past_int64(py::handle index, int depth) {
    PyObject *o = index.ptr();
    if (PyLong_CheckExact(o))
        return fits_int64(o) ? std::nullopt
                             : std::optional<py::object>(py::reinterpret_borrow<py::object>(o));
    if (py::isinstance<py::array>(index)) {
        // Only a uint64 array holds such an integer (an object array is no
        // index to numpy).
        py::array a = py::reinterpret_borrow<py::array>(index);
        if (a.dtype().kind() != 'u' || a.dtype().itemsize() < 8 || a.size() == 0)
            return std::nullopt;
        return past_int64(a.attr("max")().attr("__index__")(), depth);
    }
    if (PyRange_Check(o)) {  // its first and last items are its extremes
        if (!zk::truthy(index)) return std::nullopt;
        if (std::optional<py::object> first = past_int64(index[py::int_(0)], depth)) return first;
        return past_int64(index[py::int_(-1)], depth);
    }
    if (PyList_Check(o) || PyTuple_Check(o)) {
        if (depth == deepest_index) return std::nullopt;
        // A snapshot: an item's __index__ may change the list.
        PyObject *items = PySequence_Tuple(o);
        if (!items) throw py::error_already_set();
        for (py::handle item : py::reinterpret_steal<py::tuple>(items))
            if (std::optional<py::object> found = past_int64(item, depth + 1)) return found;
        return std::nullopt;
    }
    if (!PyIndex_Check(o) && py::hasattr(index, "__array__")) {
        // An array-like (a pandas Index or Series, a nullable integer array)
        // as numpy reads it; one numpy cannot read is numpy's to refuse.
        py::array a = py::array::ensure(index);
        return a ? past_int64(a, depth) : std::nullopt;
    }
    if (PyBool_Check(o) || !PyIndex_Check(o)) return std::nullopt;
    PyObject *integer = PyNumber_Index(o);
    if (!integer) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();  // no integer after all (a numpy bool)
        return std::nullopt;
    }
    return past_int64(py::reinterpret_steal<py::object>(integer), depth);
}

}  // namespace

void refuse_positions_past_int64(py::handle X, py::handle index, int axis) {
    if (!py::isinstance<py::array>(X)) return;
    py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() <= axis) return;
    const py::ssize_t size = a.shape(axis);  // read before Python code runs
    if (std::optional<py::object> position = past_int64(index, 0))
        zk::raise_with(PyExc_IndexError,
                       py::str("index {} is out of bounds for axis {} with size {}")
                           .attr("format")(*position, axis, size));
}

}  // namespace exportable
