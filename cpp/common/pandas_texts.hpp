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

// Where the two-digit year of a quarter in pandas' form ("2Q76", "2Q-76",
// "76Q2", "76-Q2": the quarter 1 to 4, "Q" or "q", the whole text) stands;
// std::string_view::npos for any other text.
size_t quarter_year_at(std::string_view s);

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
