// The UTC offset at the end of an ISO date-time text, read by the package
// itself: pandas parses the text without it, at the speed of texts without
// offset, and the offset moves the wall-clock time to the instant.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace zk::iso_offsets {
namespace py = pybind11;

// A one-dimensional object column of ISO date-time texts
// "YYYY-MM-DD[T ]HH:MM[:SS[.fraction]]" each followed by "Z" or, after an
// optional space, "+HH", "+HHMM" or "+HH:MM" (or "-"), and of missing dates
// (None or a float NaN), with at least one text.
struct Column {
    py::array local_texts;           // the texts without their offset; missing cells as given
    std::vector<int64_t> offsets_ns;  // each row's offset (0 for a missing cell)
};

// The column's split, or false where a cell is of another kind or form (the
// caller then reads the column the general way). Runs no Python code.
bool split_column(py::handle values, Column &out);

}  // namespace zk::iso_offsets
