// How errors and warnings name a column of the caller's table.
#pragma once

#include "host.hpp"

#include <pybind11/pybind11.h>

namespace zk {

// The header of column j in `headers`, its position where the headers name
// none (too short a list, or one that cannot be indexed).
inline pybind11::object header_of(pybind11::handle headers, pybind11::handle j) {
    try {
        if (as_count(j) < static_cast<Py_ssize_t>(pybind11::len(headers))) return headers[j];
    } catch (pybind11::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
    return pybind11::reinterpret_borrow<pybind11::object>(j);
}

}  // namespace zk
