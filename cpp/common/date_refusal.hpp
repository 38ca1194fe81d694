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

}  // namespace zk::date_refusal
