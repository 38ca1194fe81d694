// numpy_whatis: what its files share.
#pragma once

#include "array_kit.hpp"
#include "kernels/values.hpp"

#include <array>
#include <cmath>
#include <optional>

namespace array_kit::whatis_parts {

// The category codes, in the order of the counting dicts.
enum Code { Missing, CharStr, DateStr, IntStr, FloatStr, FloatNum, FloatIntNum, IntNum, Boolean, Unknown };
constexpr int code_count = 10;
extern const char *const code_names[code_count];

// Whether a float is a whole number ("float_int_num" rather than "float_num").
inline bool whole(double d) { return std::isfinite(d) && std::floor(d) == d; }

// A float value in the scan: its category, and the running category, which
// stays "float_num" once a fractional float was seen.
inline void take_float(bool is_whole, Code &found, Code &dtype_str) {
    if (is_whole) {
        found = FloatIntNum;
        if (dtype_str != FloatNum) dtype_str = FloatIntNum;
    } else {
        found = dtype_str = FloatNum;
    }
}

// Whether a text holds a dot (the test between an int and a float text).
inline bool has_dot(const zk::kernels::Text &t) {
    for (py::ssize_t c = 0; c < t.length; ++c)
        if (t.at(c) == '.') return true;
    return false;
}

// What the scan of the distinct values leaves for the decision.
struct Verdict {
    std::array<long long, code_count> cnt{};
    std::array<py::object, code_count> weighted;  // with the statistics only
    Code dtype_str = Unknown;
    bool found_int = false, found_float = false;
    py::list start_missing, weird;
};

// The scan done in one native pass, for what it covers.
struct Quick {
    Verdict verdict;
    py::object missing_found;        // the markers that occur, in list order
    py::ssize_t kept_rows = 0;       // rows no marker matched
    py::ssize_t distinct_count = 0;  // their distinct values
    // With the statistics or the date test: np.unique's values and counts of
    // the kept rows, and (statistics) the mask of the other rows.
    py::object values, counts, missing_mask;
};

// numpy_whatis for a one-dimensional object column of builtin scalars (str,
// int of 64 bits, float, bool, None) and markers of those types, without
// debug output or a stop at the first marker; nothing (and nothing done that
// anyone could see) for any other column. `values_wanted`: fill values and
// counts; `stats`: and the missing mask and weighted counts. `use_short`:
// the start list is written out only where the decision may need it.
std::optional<Quick> quick_whatis(py::module_ &m, py::handle X, py::handle markers,
                                  py::handle caller_markers, bool use_short, bool values_wanted,
                                  bool stats);

}  // namespace array_kit::whatis_parts
