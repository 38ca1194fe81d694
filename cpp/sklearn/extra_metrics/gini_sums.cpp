// The sums behind the Gini coefficient, computed directly: numpy's own sort
// of the negated predictions, ties put back in input order, then numpy's
// summation orders (pairwise for sums, sequential for running totals), so
// the result is the one the numpy formulation gives, bit for bit.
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

// The total of the losses in their order and the total of their running
// totals, each as np.add.reduce sums a float64 array.
GiniSums sums_of(std::vector<double> &losses) {
    const py::ssize_t n = static_cast<py::ssize_t>(losses.size());
    GiniSums sums;
    sums.total = 0.0 + pairwise_sum(losses.data(), n);
    double running = 0;
    for (py::ssize_t k = 0; k < n; ++k) {
        running = k == 0 ? losses[k] : running + losses[k];
        losses[k] = running;
    }
    sums.running = 0.0 + pairwise_sum(losses.data(), n);
    return sums;
}

// Keys that sort as equal: numpy's sort puts every NaN last.
bool same_key(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A row's sort key and actual value side by side, so that walking the rows
// in sorted order reads one place per row.
struct Row {
    double key, loss;
};

// Positions ordered by key, ties in input order: numpy's (unstable) argsort,
// whose runs of equal keys are put back in ascending position order by one
// counting pass.
std::vector<std::int64_t> stable_order(const std::vector<Row> &rows,
                                       const py::array_t<std::int64_t> &sorted) {
    const size_t n = rows.size();
    const std::int64_t *at = sorted.data();
    std::vector<std::int64_t> order(at, at + n);
    // run_of[i]: the rank of the run holding position i; start[r]: where
    // run r begins in the sorted order.
    std::vector<std::uint32_t> run_of(n);
    std::vector<size_t> start;
    for (size_t k = 0; k < n; ++k) {
        if (k == 0 || !same_key(rows[order[k]].key, rows[order[k - 1]].key)) start.push_back(k);
        run_of[static_cast<size_t>(order[k])] = static_cast<std::uint32_t>(start.size() - 1);
    }
    for (size_t i = 0; i < n; ++i) order[start[run_of[i]]++] = static_cast<std::int64_t>(i);
    return order;
}

// The losses in the given order, and whether two neighbours share a key.
bool gather(const std::vector<Row> &rows, const std::int64_t *order, std::vector<double> &losses) {
    const size_t n = rows.size();
    constexpr size_t ahead = 16;
    bool ties = false;
    double previous = 0;
    for (size_t k = 0; k < n; ++k) {
        if (k + ahead < n) __builtin_prefetch(&rows[static_cast<size_t>(order[k + ahead])]);
        const Row &r = rows[static_cast<size_t>(order[k])];
        losses[k] = r.loss;
        ties = ties || (k > 0 && same_key(r.key, previous));
        previous = r.key;
    }
    return ties;
}

}  // namespace

bool float_column(py::handle values, py::ssize_t n, py::array_t<double> &out) {
    py::object array = py::module_::import("numpy").attr("asarray")(values);
    if (!zk::kernels::is_plain_ndarray(array)) return false;
    auto a = py::reinterpret_borrow<py::array>(array);
    const char kind = a.dtype().kind();
    if (a.ndim() != 1 || a.shape(0) != n || n == 0 || n > py::ssize_t(UINT32_MAX) ||
        (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f'))
        return false;
    // numpy's cast to float64 (which may hand back the caller's own array),
    // copied into a new array.
    auto converted = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!converted) throw py::error_already_set();
    out = py::array_t<double>(n);
    std::memcpy(out.mutable_data(), converted.data(), static_cast<size_t>(n) * sizeof(double));
    return true;
}

GiniSums sums_by_prediction(const py::array_t<double> &actual, py::array_t<double> &pred) {
    const size_t n = static_cast<size_t>(pred.shape(0));
    double *key = pred.mutable_data();
    const double *av = actual.data();
    std::vector<Row> rows(n);
    for (size_t i = 0; i < n; ++i) {
        key[i] = -1 * key[i];
        rows[i] = {key[i], av[i]};
    }
    // ndarray's own argsort (numpy's default sort, unstable).
    auto sorted = pred.attr("argsort")().cast<py::array_t<std::int64_t>>();
    std::vector<double> losses(n);
    if (gather(rows, sorted.data(), losses)) gather(rows, stable_order(rows, sorted).data(), losses);
    return sums_of(losses);
}

GiniSums sums_by_value(py::array_t<double> &actual) {
    // Ordered by themselves, equal values are interchangeable: a plain sort
    // of the negated values gives the losses in order.
    const py::ssize_t n = actual.shape(0);
    double *key = actual.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) key[i] = -1 * key[i];
    actual.attr("sort")();
    const double *sorted = actual.data();
    std::vector<double> losses(static_cast<size_t>(n));
    for (py::ssize_t k = 0; k < n; ++k) losses[k] = -1 * sorted[k];
    return sums_of(losses);
}

}  // namespace extra_metrics
