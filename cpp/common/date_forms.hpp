// Date texts put into forms that read the same on any day and under pandas
// 2 and 3, before pandas parses them. pandas completes a time of day
// ("11:58", "9:15 PM", "11:58:56.25+02:00": any text that starts with
// "H:MM") with the date of the day the code runs, and reads "now" and
// "today" as the clock itself; pandas 2 drops a fraction written after a
// comma ("2021-06-01T10:00:00,5", "Mar 12, 2000 20:42:48,7"). A Unicode
// space (no-break, narrow no-break, thin...) reads as an ASCII space, so
// every rule holds for every text whatever its characters.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace zk::date_forms {
namespace py = pybind11;

struct Forms {
    // The values to parse: the column itself, or a copy in which a plain
    // time of day "H:MM[:SS[.f]][ AM|PM][ offset]" reads "1970-01-01THH:MM:SS[.f][offset]"
    // and a comma between a time's seconds and their fraction is a point,
    // Unicode spaces written as ASCII spaces.
    py::object texts;
    // Rows holding a time of day in any other form (other words after it),
    // left as written but for such a comma: pandas reads them on today's date.
    std::vector<Py_ssize_t> clock_rows;
    // Every value is None, an exact str, float or int, or a bool.
    bool immutable = false;
    // A text that UTF-8 cannot encode (a lone surrogate) is among them.
    bool unencodable = false;
};

// The forms of a one-dimensional object column; the values themselves for
// anything else. ValueError for "now" and "today", which name the moment
// the code runs rather than a date. Runs no Python code but the error.
Forms normalize(py::handle values);

// Each date of `clock_rows` moved to the day that its text (of `values`,
// the forms pandas read) names when read with 1970-01-01 in place of today
// (the time of day and the UTC offset kept): the wall-clock and UTC
// nanoseconds of the column, changed in place. ValueError for a text whose
// day cannot be read so.
void read_on_1970(py::handle values, const std::vector<Py_ssize_t> &clock_rows,
                  int64_t *wall_clock, int64_t *instants);

}  // namespace zk::date_forms
