// Date texts put into forms that read the same on any day, on any machine
// and under pandas 2 and 3, before pandas parses them, and the day-month
// order of a column decided once for all its texts.
//
// - Any white space (tab, line feed, no-break space, ...) reads as a space,
//   a run of it as one space.
// - A two-digit year is written with its century, as strptime's "%y"
//   reads it (00-68 are 2000-2068, 69-99 1969-1999), not the century of a
//   window around the year pandas and dateutil were imported in.
// - A time of day ("11:58", "9:15 PM", "11:58:56.25+02:00") reads on
//   1970-01-01; a time followed by other words must name a full date, which
//   pandas would otherwise complete from today; "now" and "today" are
//   refused.
// - A comma between a time's seconds and their fraction reads as a point
//   (pandas 2 drops the fraction after a comma).
// - A date as mail and web headers write it ("Sat, 01 Jan 2000 00:37:00
//   +0000") is written in its ISO form (mail_dates.hpp); a comment after
//   its numeric offset ("-0700 (PDT)") is ignored.
// - Zone names: UTC, GMT and Z are UTC; every other name is refused, even
//   the machine's own (which pandas would read as the machine's zone).
// - Numeric dates "DD-MM-YYYY" ("-", "/" or ".", a 2- or 4-digit year),
//   whatever stands around them (a time before or after, a weekday, a
//   final dot): where some text can only be read day first and none only
//   month first, every such text is read day first (its day and month
//   swapped for pandas, which reads month first). A text in another form
//   is classed by the numbers dateutil's readings take as day and month; a
//   day-first column holding one that only month first reads is refused.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace zk::date_forms {
namespace py = pybind11;

// each_text: every text in the order it shows alone (day first where only
// that order can read it, else month first), whatever its column holds.
enum class DayOrder { month_first, day_first, each_text };

struct Forms {
    // The values to parse: the column itself, or a copy holding the texts'
    // new forms.
    py::object texts;
    // The order the column's numeric dates are read in, and the one the
    // column shows itself (nothing where it shows both).
    DayOrder order = DayOrder::month_first;
    std::optional<DayOrder> own;
    // Every value is None, an exact str, float or int, or a bool.
    bool immutable = false;
    // A text that UTF-8 cannot encode (a lone surrogate) is among them.
    bool unencodable = false;
    // A number other than NaN is among them (pandas 3 warns of numbers
    // parsed with a format, so the ISO format is not tried).
    bool holds_number = false;
    // Some value may carry a UTC offset: a text with "+", "Z" or a "-"
    // after a time, or a datetime object with a tzinfo.
    bool may_hold_offsets = false;
    // The UTC offset in nanoseconds (None for none) of each text that the
    // rules read as pandas will, keyed by the text as it stands in `texts`.
    py::dict offsets;
};

// The forms of a one-dimensional object column; the values themselves for
// anything else. `order`: the day-month order to read in, or nothing to
// decide it from the column. ValueError for a text refused above, for a
// column written in both orders (ending in both_orders_refusal) and, where
// day first or month first is given, for a text that can only be read in
// the other one.
Forms normalize(py::handle values, std::optional<DayOrder> order = std::nullopt);

// How the refusal of a column written in both orders ends.
inline constexpr const char *both_orders_refusal =
    ": which number is the day cannot be told.";

// What the refusals of a zone name hold: one other than UTC, GMT and Z,
// and a UTC one beside another offset.
inline constexpr const char *unknown_zone_refusal = "\" included an unrecognized timezone \"";
inline constexpr const char *utc_name_beside_offset_refusal = " names a UTC offset and the zone ";

}  // namespace zk::date_forms
