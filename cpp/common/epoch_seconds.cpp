/*
 * Converts nanosecond arrays to seconds by applying the inline scalar seconds_since_1970 to each
 * element.
 */
#include "epoch_seconds.hpp"

namespace zk {

namespace {

template <typename Float> py::array_t<Float> seconds_as(const py::array_t<int64_t> &nanoseconds) {
    // Viewed in C order so data() reads as one flat run; the output is one-dimensional with the
    // same size.
    const py::array_t<int64_t, py::array::c_style> ns(nanoseconds);
    const Py_ssize_t n = ns.size();
    py::array_t<Float> out(n);
    const int64_t *in = ns.data();
    Float *o = out.mutable_data();
    for (Py_ssize_t i = 0; i < n; ++i) o[i] = static_cast<Float>(seconds_since_1970(in[i]));
    return out;
}

}  // namespace

py::array_t<double> seconds_since_1970(const py::array_t<int64_t> &nanoseconds) {
    return seconds_as<double>(nanoseconds);
}

py::array_t<float> float32_seconds_since_1970(const py::array_t<int64_t> &nanoseconds) {
    return seconds_as<float>(nanoseconds);
}

}  // namespace zk
