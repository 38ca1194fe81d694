// Positions past the int64 range, which numpy's indexing wraps round.
#pragma once

#include <pybind11/pybind11.h>

namespace exportable {
namespace py = pybind11;

// Raises IndexError, as numpy words a position past the last one, naming
// the first integer of `index` (an integer, an integer array or an
// array-like such as a pandas Index or Series, a range, or a list or tuple
// of them, nested) outside the int64 range, where X is a numpy array with
// that axis: numpy would take 2**64 - 1 held as uint64 for -1, the last
// position, and raise OverflowError for such a Python int.
// Any other index is left to numpy.
void refuse_positions_past_int64(py::handle X, py::handle index, int axis);

}  // namespace exportable
