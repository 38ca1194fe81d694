// Seconds since 1970-01-01 00:00:00 of nanosecond counts, computed from the
// integers alone: the same bits whatever pandas is installed.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <limits>

namespace zk {
namespace py = pybind11;

// The whole seconds (floor division) plus the fraction in [0, 1): the sum is
// the one rounding that counts (the fraction's own is at most 2^-54 s), so
// the result is within half a float64 spacing of the exact value plus that:
// under 0.954 microseconds over the whole nanosecond range (|seconds| <
// 2^34), under 0.12 from 1901-12-13 to 2038-01-19 (|seconds| < 2^31). NaT
// gives NaN.
inline double seconds_since_1970(int64_t nanoseconds) {
    constexpr int64_t nat = std::numeric_limits<int64_t>::min(), per_second = 1000000000;
    if (nanoseconds == nat) return std::numeric_limits<double>::quiet_NaN();
    int64_t whole = nanoseconds / per_second, fraction = nanoseconds % per_second;
    if (fraction < 0) {
        fraction += per_second;
        whole -= 1;
    }
    return static_cast<double>(whole) + static_cast<double>(fraction) / 1e9;
}

// seconds_since_1970 of each count, as float64 or as float32 (the float64
// rounded to float32).
py::array_t<double> seconds_since_1970(const py::array_t<int64_t> &nanoseconds);
py::array_t<float> float32_seconds_since_1970(const py::array_t<int64_t> &nanoseconds);

}  // namespace zk
