// numpy's unique for one-dimensional object arrays, by hashing wherever that
// gives numpy's sort-based answer, and by replaying numpy's own object sort
// where only that does (equal values of different types, NaN, other types).
#pragma once

#include "kernels/arrays.hpp"

namespace zk::kernels {

struct Distinct {
    py::object values;  // sorted distinct values
    py::object counts;  // occurrences of each, numpy intp
};

// np.unique(v, return_counts=True) for a one-dimensional object array.
// Raises (error_already_set) the error numpy's sort or comparison would raise.
Distinct unique_objects(const py::array &v);

// np.unique(v.astype(str), return_counts=True) for a one-dimensional object
// array of str, int, float, bool and None; false when another type is present.
bool unique_texts(const py::array &v, Distinct &out);

}  // namespace zk::kernels
