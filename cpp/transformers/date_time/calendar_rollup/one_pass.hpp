// The aggregation of date columns in one pass: each date column parsed once,
// its fields computed natively, the expanded array written at once.
#pragma once

#include <pybind11/pybind11.h>

namespace calendar_rollup {
namespace py = pybind11;

// What the extractor classes of the module are at import, to tell later
// whether a call still uses them (nothing replaced or overridden).
py::object extractor_signatures(py::module_ &m);

// The array the extractors of `applied` (option names, in order; the classes
// in `classes`) would give, the last one deleting the source columns when
// `delete_sources`; or nothing where the call must run the extractors
// themselves: an extractor replaced, an array other than a two-dimensional
// object ndarray, indices other than distinct ints within the columns.
py::object expand_in_one_pass(py::handle signatures, py::handle X, py::handle indices,
                              py::handle applied, py::dict classes, bool delete_sources);

}  // namespace calendar_rollup
