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

// How pandas reads a text as a quarter ("2Q1976", "2Q-1976", "1976Q2",
// "1976-Q2", the same with a two-digit year, "Q" or "q", the quarter 1 to 4;
// the whole text): `plain`, its year written with digits alone, with its
// first day as an ISO date in `iso` (a two-digit year with the century
// `century` gives it; pandas reads it as 20YY, and pandas 3 warns that it
// will stop reading quarters); `odd`, a year pandas reads as Python's int()
// does (" 7", "-7", "1_97"); `none`, no quarter.
enum class Quarter { none, plain, odd };
Quarter quarter_of(std::string_view s, std::string &iso, int (*century)(int));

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
