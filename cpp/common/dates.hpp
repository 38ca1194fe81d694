// The package's one reading of date columns. Each text is read by itself,
// in its column's day-month order (date_forms.hpp), so that a text means
// the same in every batch and row order: pandas.to_datetime with
// format="ISO8601" where every text is ISO, else with format="mixed", at
// nanosecond resolution. A date with a UTC offset has two
// times: its own wall clock (what pd.Timestamp(text) shows, whatever the
// other rows hold), which calendar fields read, and its instant (its UTC
// time), which seconds and nanoseconds since 1970 measure. Dates with and
// without an offset in one column raise ValueError (the instant of those
// without is unknown). Inside a date_memo::Scope a column holding the same
// value objects as one read before is not read again.
#pragma once

#include "date_forms.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace zk::dates {
namespace py = pybind11;
using date_forms::DayOrder;

// The dates of a one-dimensional column, nanoseconds since 1970 with
// NaT (the smallest int64) for a missing date.
struct Reading {
    py::array_t<int64_t> wall_clock;  // each date's own wall-clock time
    py::array_t<int64_t> instants;    // its UTC time (the wall clock without offset)
    py::object zone;                  // the time zone of every date, else None
    bool several_zones = false;       // the dates carry different time zones
    DayOrder order = DayOrder::month_first;  // the order numeric dates were read in
    bool zoned() const { return several_zones || !zone.is_none(); }
};

// The column's dates (an array, a list or a Series). `private_copy`: the
// values are an array of the caller's own that nothing else holds or
// changes, which the reading may keep instead of a copy. `order`: the
// day-month order to read in; else the one a date_memo::FixedOrders of
// this thread gives the column, else the column's own. A date past the
// nanosecond range raises pandas' OutOfBoundsDatetime quoting the value to
// blame as given.
Reading read(py::handle values, bool private_copy = false,
             std::optional<DayOrder> order = std::nullopt);

// Raises the reading's error for a datetime object among `values` whose
// UTC offset is refused (TypeError where it is no timedelta, ValueError
// where it is not whole seconds within a day), naming the value and the
// offset, before anything else asks it for its offset (hashing it does).
void check_offsets(py::handle values);

// pandas' message without the ", at position N" of pandas 2, whose N counts
// in the array pandas was given, not in the caller's column.
py::str without_position(py::handle message);

// A value as the caller wrote it in a message: a str subclass (np.str_,
// which a numpy text array yields) as its plain text, a bytes subclass
// (np.bytes_) as its plain bytes, anything else as it is.
py::object as_written(py::handle value);

// What follows the repr of a date without offset in the ValueError that
// read() raises where other dates of its column have one.
inline constexpr const char *no_offset_refusal =
    " has no UTC offset while other dates of its column have one: its instant is unknown.";

// The dates as pandas shows them: a DatetimeIndex without time zone, or of
// the one time zone of every date, else an object Index of each date's own
// offset-aware Timestamp.
py::object datetimes(const Reading &dates);

// Nanoseconds (a Reading's wall clock or instants) as a DatetimeIndex
// without time zone.
py::object naive_dates(const py::array_t<int64_t> &nanoseconds);

// datetimes(read(values)); a Series with the column's index and name for a
// Series.
py::object to_datetime(py::handle values);

// Each date's own wall-clock time, as a DatetimeIndex (or Series) without
// time zone: what calendar fields read.
py::object wall_clock(py::handle values);

// Each date's UTC time, as a DatetimeIndex (or Series) without time zone:
// what seconds and nanoseconds since 1970 measure.
py::object instants(py::handle values);

}  // namespace zk::dates
