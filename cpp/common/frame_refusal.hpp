// The refusal of a pandas DataFrame by an estimator that reads numpy arrays:
// indexing a frame by position fails with pandas' own error, which says
// nothing of the fix.
#pragma once

#include "host.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace zk {

// TypeError where X is a pandas DataFrame, saying that `owner` takes a numpy
// array and how to make one of the frame.
inline void refuse_data_frame(pybind11::handle X, const char *owner) {
    // No frame without pandas: a caller that never imported it is not asked to.
    PyObject *pandas = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas");
    if (!pandas) return;
    namespace py = pybind11;
    py::object frame = py::reinterpret_borrow<py::object>(pandas).attr("DataFrame");
    if (!py::isinstance(X, frame)) return;
    raise(PyExc_TypeError, std::string(owner) +
                               " takes a numpy array, not a pandas DataFrame: pass "
                               "frame.to_numpy(dtype=object)");
}

}  // namespace zk
