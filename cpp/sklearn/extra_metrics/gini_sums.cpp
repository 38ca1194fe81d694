// The sums behind the Gini coefficient, computed directly: a stable radix
// sort of the rows by descending prediction, then numpy's own summation
// orders (pairwise for sums, sequential for running totals), so the result
// is the one the numpy formulation gives, bit for bit.
#include "extra_metrics.hpp"

#include "kernels/arrays.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace extra_metrics {

namespace {

// numpy's pairwise summation of n doubles (blocks of 128 summed with eight
// accumulators, halves above that), as its add reduction runs it.
double pairwise_sum(const double *a, py::ssize_t n) {
    if (n < 8) {
        double res = -0.0;
        for (py::ssize_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (int k = 0; k < 8; ++k) r[k] = a[k];
        py::ssize_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (int k = 0; k < 8; ++k) r[k] += a[i + k];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    py::ssize_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

// np.add.reduce of a float64 array.
double numpy_sum(const std::vector<double> &a) {
    return 0.0 + pairwise_sum(a.data(), static_cast<py::ssize_t>(a.size()));
}

// An order key for -x: unsigned key order is ascending -x, that is
// descending x; both zeros get one key, so they tie as they compare.
std::uint64_t descending_key(double x) {
    double d = -x;
    if (d == 0) d = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const std::uint64_t sign = std::uint64_t(1) << 63;
    return bits & sign ? ~bits : bits | sign;
}

// The positions 0..n-1 ordered by key, equal keys in position order (a
// least-significant-digit radix sort, skipping bytes all keys share).
std::vector<std::uint32_t> stable_order(const std::vector<std::uint64_t> &keys) {
    const size_t n = keys.size();
    std::vector<std::uint32_t> order(n), scratch(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    for (int shift = 0; shift < 64; shift += 8) {
        size_t count[257] = {0};
        for (size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xff) + 1];
        if (count[((keys[0] >> shift) & 0xff) + 1] == n) continue;
        for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (size_t i = 0; i < n; ++i) {
            const std::uint32_t at = order[i];
            scratch[count[(keys[at] >> shift) & 0xff]++] = at;
        }
        order.swap(scratch);
    }
    return order;
}

// A one-dimensional numeric (bool, integer or float) array as float64.
bool float_column(py::handle values, py::array_t<double> &out) {
    py::object np = py::module_::import("numpy");
    py::object array = np.attr("asarray")(values);
    if (!zk::kernels::is_plain_ndarray(array)) return false;
    auto a = py::reinterpret_borrow<py::array>(array);
    const char kind = a.dtype().kind();
    if (a.ndim() != 1 || (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')) return false;
    out = np.attr("ascontiguousarray")(a, py::arg("dtype") = np.attr("float64"));
    return true;
}

}  // namespace

bool gini_sums(py::handle actual, py::handle pred, GiniSums &sums) {
    py::array_t<double> a, p;
    if (!float_column(actual, a) || !float_column(pred, p)) return false;
    const py::ssize_t n = a.shape(0);
    if (n == 0 || n != p.shape(0) || n > py::ssize_t(UINT32_MAX)) return false;
    const double *av = a.data(), *pv = p.data();
    std::vector<std::uint64_t> keys(static_cast<size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) {
        if (std::isnan(pv[i])) return false;
        keys[i] = descending_key(pv[i]);
    }
    std::vector<std::uint32_t> order;
    {
        // The sort touches only its own keys; the arrays (maybe the caller's)
        // are read with the interpreter held.
        py::gil_scoped_release release;
        order = stable_order(keys);
    }
    std::vector<double> losses(static_cast<size_t>(n)), running(static_cast<size_t>(n));
    double total = 0;
    for (py::ssize_t k = 0; k < n; ++k) {
        losses[k] = av[order[k]];
        total = k == 0 ? losses[k] : total + losses[k];
        running[k] = total;
    }
    sums.total = numpy_sum(losses);
    sums.running = numpy_sum(running);
    sums.n = n;
    return true;
}

}  // namespace extra_metrics
