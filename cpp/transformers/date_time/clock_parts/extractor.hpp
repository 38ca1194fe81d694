// One date-part extractor class: a SmallDataColumnTransformer whose
// constructor hands its base a fresh column function.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

namespace clock_parts {
namespace py = pybind11;

// func(x): the new column computed from the column x.
using ColumnFunction = std::function<py::object(py::module_ &m, py::handle x)>;

// Creates the class `name` of module m: its __init__(self, *args, **kwargs)
// passes a new function object running `column` first, then its own
// arguments, to the next constructor up the class hierarchy.
void register_extractor(py::module_ &m, const char *name, ColumnFunction column);

// The dates of the column x, parsed by the shared date helper.
py::object parse_dates(py::handle x);

}  // namespace clock_parts

void register_calendar_fields(pybind11::module_ &m);
void register_timestamps(pybind11::module_ &m);
