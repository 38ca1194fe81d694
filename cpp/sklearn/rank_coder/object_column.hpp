// A one-dimensional numpy object array read in place.
#pragma once

#include "kernels/arrays.hpp"

namespace rank_coder {

namespace py = pybind11;

// The buffer address, length and stride are read again at every access:
// the Python code that a hash or a comparison runs may change the array.
class ObjectColumn {
public:
    // Whether `values` can be read this way: a numpy array itself (not a
    // subclass), one-dimensional, of object dtype.
    static bool fits(py::handle values) {
        if (!zk::kernels::is_plain_ndarray(values)) return false;
        auto a = py::reinterpret_borrow<py::array>(values);
        return a.ndim() == 1 && a.dtype().kind() == 'O';
    }

    explicit ObjectColumn(py::handle values)
        : array_(py::reinterpret_borrow<py::array>(values)) {}

    py::ssize_t size() const { return array_.shape(0); }

    // The element at position i, owned (an empty slot reads as None).
    py::object at(py::ssize_t i) const {
        const char *p = static_cast<const char *>(array_.data()) + i * array_.strides(0);
        PyObject *o = zk::kernels::object_at(p);
        return py::reinterpret_borrow<py::object>(o ? o : Py_None);
    }

private:
    py::array array_;
};

}  // namespace rank_coder
