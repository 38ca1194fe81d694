// The missing cells of a column (pandas' isnull: None, NaN, NaT, NA) taken
// apart from its other values, for the counts and classes that hold all of
// them together as one value: numpy cannot sort them beside texts.
#pragma once

#include <pybind11/numpy.h>

#include <optional>
#include <vector>

namespace zk::kernels {
namespace py = pybind11;

struct MissingApart {
    py::array present;                  // the other cells, in order (object array)
    std::vector<py::ssize_t> missing;   // the positions of the missing cells
};

// The column's values as numpy reads them (np.asarray), flattened into an
// object array of the caller's own, unset cells holding None; nothing for
// values of another dtype, or of more than one dimension unless `flatten`.
std::optional<py::array> owned_flat_objects(py::handle column, bool flatten);

// The cells of a one-dimensional object array the caller owns, apart.
MissingApart missing_apart(const py::array &flat);

// The number of distinct values among cells that hold no missing value:
// counted by hashing when all are texts or all numbers of one builtin type,
// else by `unique` (numpy's), whose error propagates.
py::ssize_t distinct_present(const py::array &present, py::handle unique);

}  // namespace zk::kernels
