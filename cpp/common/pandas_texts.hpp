// What pandas' reader of date texts that are not ISO makes of some texts,
// for the rules of date_forms.hpp: the texts it refuses as numbers, its
// quarter forms, and dateutil's reading as pandas asks for it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace zk::pandas_texts {
namespace py = pybind11;

// Whether pandas refuses a text as "not likely a datetime": a bare number
// below 1000 (white space around it, a sign, a decimal part or an exponent
// aside) that does not start with "0", or one of its single letters.
bool not_likely_a_date(std::string_view s);

// The first day of a quarter written in one of pandas' forms ("2Q1976",
// "2Q-1976", "1976Q2", "1976-Q2", the same with a two-digit year, "Q" or
// "q", the quarter 1 to 4; the whole text), as an ISO date in `iso`, a
// two-digit year with the century every two-digit year gets (`century`:
// the year of two digits given); false for any other text. (pandas reads a
// two-digit one as 20YY, and pandas 3 warns that it will stop reading them.)
bool quarter_date(std::string_view s, std::string &iso, int (*century)(int));

// Whether pandas reads the text as a date (today, where it names no day).
bool pandas_reads(const std::string &text);

// dateutil's reading of texts, as pandas asks for it.
class DateutilReader {
public:
    // The reading of `text` (dayfirst as given), None where dateutil reads
    // none: where it fails (ValueError, OverflowError, or decimal's
    // InvalidOperation for a number of many digits), as pandas takes it.
    py::object read(const std::string &text, bool day_first = false);

private:
    py::object parse_, invalid_operation_;
};

}  // namespace zk::pandas_texts
