// How a fitted date transform names what it refuses in a batch: the column,
// and the value its reading refuses alone.
#pragma once

#include "dates.hpp"

#include <pybind11/pybind11.h>

#include <optional>

namespace zk::date_refusal {
namespace py = pybind11;

// The message of `e`, raised reading `column` in `order`, naming the column
// `name` and the first value that its reading alone refuses (as the caller
// wrote it), where there is one; that value is found by halves, a few reads
// of the column's length in all.
py::str naming_column(py::handle name, py::handle column, py::error_already_set &e,
                      std::optional<dates::DayOrder> order);

// Whether naming_column words the refusal `e` again: a ValueError or a
// TypeError, but not a codec's error (a text UTF-8 cannot encode), which
// names its text itself and is built of five parts, not a message.
inline bool names_a_column(const py::error_already_set &e) {
    return (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError)) &&
           !e.matches(PyExc_UnicodeError);
}

}  // namespace zk::date_refusal
