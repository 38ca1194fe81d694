// Date columns whose texts mix dates with a UTC offset and dates without
// one, which the date reading (dates.hpp) refuses: the instant of a date
// without offset is unknown there. Detection names such a column in a
// warning instead of turning it down silently, and a fitted transform
// refuses a date of the other kind than its column had at fit, whatever
// the rest of its batch holds.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace zk::offset_mix {
namespace py = pybind11;

// Whether `e` is the date reading's refusal of such a mix, of a column
// written both day first and month first, or of a zone name: refusals a
// user would not guess, which detection names in a warning.
bool is_refusal(py::error_already_set &e);

// Whether the refusal `message` is that of a mix of dates with and without
// an offset.
bool is_offset_refusal(py::handle message);

// While a Watch lives, a date check that turns a column down for such a mix
// (the column predicate is_string_in_datetime_format) tells it through
// report(), in the same thread; no other column is parsed again for it.
class Watch {
public:
    Watch();
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    bool saw_refusal() const;
    py::object refusal() const;  // the message of the last one seen

private:
    long reported_before_;
};

// Tells the watch of this thread, if any, that `e` turned a column down,
// where `e` is the refusal of a mix.
void report(py::error_already_set &e);

// How the dates of a column are written: how many have an offset and how
// many have none (missing dates aside), and the first text of each kind.
struct Census {
    Py_ssize_t with_offset = 0, without_offset = 0;
    py::object first_with, first_without;
};

// The census of the column's values, each distinct text read once; nothing
// where a value reads as no date.
std::optional<Census> census(py::handle values);

// Whether a one-dimensional object column holds datetime objects (or
// Timestamps) both with and without a UTC offset, NaT aside: no date column
// either, though no text is parsed for it. Runs no Python code.
bool mixes_datetime_kinds(py::handle column);

// The warning that the column `header` with such a census is no date column.
py::str warning_text(py::handle header, const Census &census);

// ValueError where the dates of column j of X are of the other kind (with
// an offset, or without) than those of the same column at fit, naming the
// first date that is; a column of missing dates only passes. Inside a
// date_memo::Scope a column read before is not read again.
void check_fitted_kind(py::handle X, py::handle j, bool had_offsets);

// ValueError naming the column `name` and its first date of the other kind
// than at fit, where `values` (a batch the reading refused for holding both
// kinds) has one.
void refuse_other_kind(py::handle name, py::handle values, bool had_offsets);

}  // namespace zk::offset_mix
