// Whole-number keys of a numeric column, read straight from its buffer
// without the interpreter lock: the one per-row walk of the group-by and
// frequency fits and of their label lookups.
#pragma once

#include "kernels/arrays.hpp"

#include <cmath>

namespace forge_addons {
namespace py = pybind11;

// A walk over a one-dimensional column of signed integers (any width) or
// float64, plain data to be copied into the loops that read it. The caller
// holds the array while it is read, and no Python code runs meanwhile.
struct NumericColumn {
    const char *data = nullptr;
    py::ssize_t size = 0, stride = 0, itemsize = 0;
    bool is_float = false;

    const char *at(py::ssize_t i) const { return data + i * stride; }
};

// Column `j` of a plain two-dimensional array, or the one-dimensional array
// itself (j < 0); false for any other object, array or dtype.
bool numeric_column(py::handle array, py::ssize_t j, NumericColumn &out);

enum class KeyKind { Whole, Missing, Other };

// 2^53: above it a float64 no longer tells neighbouring whole numbers apart.
constexpr double whole_limit = 9007199254740992.0;

// The key at p: a whole number (into `key`), NaN, or another value.
inline KeyKind read_key(const NumericColumn &c, const char *p, long long &key) {
    if (!c.is_float) {
        key = zk::kernels::int_at(p, c.itemsize);
        return KeyKind::Whole;
    }
    const double v = zk::kernels::value_at<double>(p);
    if (std::isnan(v)) return KeyKind::Missing;
    if (!(std::fabs(v) <= whole_limit)) return KeyKind::Other;
    key = static_cast<long long>(v);  // exact below the limit, so a round trip tells whole numbers
    return static_cast<double>(key) == v ? KeyKind::Whole : KeyKind::Other;
}

// The span of the whole keys of a column, when every key is whole or NaN.
struct KeySpan {
    long long lo = 0, hi = 0;
    py::ssize_t missing = 0;
    bool sorted = true;  // the whole keys never decrease down the column
    bool saw_zero = false, negative_zero = false;  // whether the first zero met is -0.0

    // Slots in a table indexed by key - lo.
    size_t slots() const { return static_cast<size_t>(hi - lo) + 1; }
};

// False when a key is not whole, no key is whole, or the span holds more
// than `max_slots` slots.
bool key_span(NumericColumn c, double max_slots, KeySpan &span);

}  // namespace forge_addons
