// Distinct-value counting with the diagnostic report the column checks print.
#pragma once

#include <pybind11/pybind11.h>

namespace zk {
namespace py = pybind11;

// The number of distinct values of a column: numpy's unique (through the
// module's `np`) of the column with None in its unset cells. Where numpy
// cannot sort missing cells (None, NaN, NaT, NA) beside the other values,
// those are counted without them and all missing cells add one value;
// numpy's error propagates where the other values cannot be sorted either.
Py_ssize_t distinct_count(const py::module_ &m, py::handle column);

// distinct_count; when it fails, prints what the column holds (the error,
// its type, the column, whether any value is null, through the module's
// `pd`) and raises the original error again.
Py_ssize_t distinct_count_reporting(const py::module_ &m, py::handle column);

}  // namespace zk
