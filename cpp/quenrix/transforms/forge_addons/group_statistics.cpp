// Per-key statistics of a numeric array in one pass over a table indexed by
// key: what pandas' group-by gives for whole-number keys over a short span,
// with its summation steps (compensated sums for the mean, Welford's updates
// for the deviation) and its selection for the median, so that every bit of
// the result is the same, a zero's sign included.
#include "forge_addons.hpp"

#include "compat.hpp"
#include "dense_keys.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace forge_addons {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Calls f(slot, row) for every row whose key is not missing. The walk
// reads local copies, which the writes of f cannot alias. False when a key
// has left the span since it was measured (another thread wrote into the
// array meanwhile): the slots are then not filled.
template <typename F>
[[nodiscard]] bool for_each_keyed_row(const NumericColumn keys, const KeySpan &span, F &&f) {
    const long long lo = span.lo, hi = span.hi;
    for (py::ssize_t i = 0; i < keys.size; ++i) {
        long long key = 0;
        if (read_key(keys, keys.at(i), key) != KeyKind::Whole) continue;
        if (key < lo || key > hi) return false;
        f(static_cast<size_t>(key - lo), i);
    }
    return true;
}

double float_at(const NumericColumn &c, py::ssize_t i) {
    return c.is_float ? zk::kernels::value_at<double>(c.at(i))
                      : static_cast<double>(zk::kernels::int_at(c.at(i), c.itemsize));
}

// The statistic of each slot (meaningful where the slot has rows); values
// as float64, except min and max of integers, kept in `whole`.
struct SlotResults {
    std::vector<py::ssize_t> rows;
    std::vector<double> value;
    std::vector<long long> whole;
};

// Folds the values of each slot (NaN left out) with `add(slot, value, count)`,
// count being the slot's values so far with this one, then sets each slot's
// statistic to `finish(slot, count)`.
template <typename Add, typename Finish>
bool fold_slot_values(const NumericColumn &keys, const NumericColumn &values, const KeySpan &span,
                      SlotResults &out, Add &&add, Finish &&finish) {
    const size_t n = span.slots();
    std::vector<py::ssize_t> count(n, 0);
    const bool walked = for_each_keyed_row(keys, span, [&](size_t s, py::ssize_t i) {
        ++out.rows[s];
        const double v = float_at(values, i);
        if (!std::isnan(v)) add(s, v, ++count[s]);
    });
    out.value.resize(n);
    for (size_t s = 0; s < n; ++s) out.value[s] = finish(s, count[s]);
    return walked;
}

bool mean_of(const NumericColumn &keys, const NumericColumn &values, const KeySpan &span,
             SlotResults &out) {
    std::vector<double> sum(span.slots(), 0.0), compensation(span.slots(), 0.0);
    return fold_slot_values(
        keys, values, span, out,
        [&](size_t s, double v, py::ssize_t) {
            const double y = v - compensation[s];
            const double t = sum[s] + y;
            compensation[s] = t - sum[s] - y;
            if (std::isnan(compensation[s])) compensation[s] = 0;  // an infinite value
            sum[s] = t;
        },
        [&](size_t s, py::ssize_t count) { return count ? sum[s] / static_cast<double>(count) : nan; });
}

bool std_of(const NumericColumn &keys, const NumericColumn &values, const KeySpan &span,
            SlotResults &out) {
    std::vector<double> mean(span.slots(), 0.0), squares(span.slots(), 0.0);
    return fold_slot_values(
        keys, values, span, out,
        [&](size_t s, double v, py::ssize_t count) {
            const double previous = mean[s];
            mean[s] += (v - previous) / static_cast<double>(count);
            squares[s] += (v - mean[s]) * (v - previous);
        },
        [&](size_t s, py::ssize_t count) {  // one degree of freedom
            return count > 1 ? std::sqrt(squares[s] / static_cast<double>(count - 1)) : nan;
        });
}

// The k-th smallest of a[0, n), found as pandas finds it (Wirth's
// partitioning, which reorders a): of equal values such as 0.0 and -0.0 it
// returns the one those same swaps bring to position k.
double kth_smallest(double *a, std::ptrdiff_t k, std::ptrdiff_t n) {
    std::ptrdiff_t left = 0, right = n - 1;
    while (left < right) {
        const double x = a[k];
        std::ptrdiff_t i = left, j = right;
        do {
            while (a[i] < x) ++i;
            while (x < a[j]) --j;
            if (i <= j) std::swap(a[i++], a[j--]);
        } while (i <= j);
        if (j < k) left = i;
        if (k < i) right = j;
    }
    return a[k];
}

// The middle of the values of a group in row order (NaN left out), the two
// middle ones averaged for an even count, selected in pandas' order.
double median_in(double *first, double *last) {
    last = std::remove_if(first, last, [](double v) { return std::isnan(v); });  // keeps the order
    const std::ptrdiff_t n = last - first;
    if (n == 0) return nan;
    const double upper = kth_smallest(first, n / 2, n);
    if (n % 2) return upper;
    return (upper + kth_smallest(first, n / 2 - 1, n)) / 2;
}

bool median_of(const NumericColumn &keys, const NumericColumn &values, const KeySpan &span,
               SlotResults &out) {
    const size_t n = span.slots();
    if (!for_each_keyed_row(keys, span, [&](size_t s, py::ssize_t) { ++out.rows[s]; }))
        return false;
    std::vector<py::ssize_t> start(n + 1, 0);
    for (size_t s = 0; s < n; ++s) start[s + 1] = start[s] + out.rows[s];
    std::vector<double> grouped(static_cast<size_t>(start[n]));
    std::vector<py::ssize_t> next(start.begin(), start.end() - 1);
    bool fits = true;  // each group's values within its share (the keys unchanged since)
    const bool walked = for_each_keyed_row(keys, span, [&](size_t s, py::ssize_t i) {
        if (next[s] == start[s + 1]) fits = false;
        else grouped[static_cast<size_t>(next[s]++)] = float_at(values, i);
    });
    out.value.resize(n);
    for (size_t s = 0; s < n; ++s)
        out.value[s] = median_in(grouped.data() + start[s], grouped.data() + start[s + 1]);
    return walked && fits;
}

// The first of the smallest (or largest) values, NaN left out.
template <bool smallest>
bool extreme_of(const NumericColumn &keys, const NumericColumn &values, const KeySpan &span,
                SlotResults &out) {
    const size_t n = span.slots();
    if (!values.is_float) {
        out.whole.assign(n, 0);
        return for_each_keyed_row(keys, span, [&](size_t s, py::ssize_t i) {
            const long long v = zk::kernels::int_at(values.at(i), values.itemsize);
            if (out.rows[s]++ == 0 || (smallest ? v < out.whole[s] : v > out.whole[s]))
                out.whole[s] = v;
        });
    }
    out.value.assign(n, nan);
    return for_each_keyed_row(keys, span, [&](size_t s, py::ssize_t i) {
        ++out.rows[s];
        const double v = zk::kernels::value_at<double>(values.at(i));
        double &best = out.value[s];
        if (std::isnan(v)) return;
        if (std::isnan(best) || (smallest ? v < best : v > best)) best = v;
    });
}

bool count_of(const NumericColumn &keys, const NumericColumn &, const KeySpan &span,
              SlotResults &out) {
    return for_each_keyed_row(keys, span, [&](size_t s, py::ssize_t) { ++out.rows[s]; });
}

bool compute(Statistic statistic, const NumericColumn &keys, const NumericColumn &values,
             const KeySpan &span, SlotResults &out) {
    out.rows.assign(span.slots(), 0);
    switch (statistic) {
    case Statistic::Mean: return mean_of(keys, values, span, out);
    case Statistic::Std: return std_of(keys, values, span, out);
    case Statistic::Median: return median_of(keys, values, span, out);
    case Statistic::Min: return extreme_of<true>(keys, values, span, out);
    case Statistic::Max: return extreme_of<false>(keys, values, span, out);
    case Statistic::Count: return count_of(keys, values, span, out);
    }
    return false;
}

// The keys that hold rows, ascending, in the dtype of the key column, and
// their statistics in the dtype pandas gives.
std::pair<py::array, py::array> present(const SlotResults &r, const NumericColumn &keys,
                                        const KeySpan &span, Statistic statistic,
                                        const py::dtype &dtype) {
    size_t groups = 0;
    for (py::ssize_t rows : r.rows) groups += rows > 0;
    const auto length = static_cast<py::ssize_t>(groups);
    py::array key_out(dtype, std::vector<py::ssize_t>{length});
    const bool counts = statistic == Statistic::Count;
    const bool whole = counts || !r.whole.empty();
    py::array stat_out(whole ? py::dtype::of<long long>() : py::dtype::of<double>(),
                       std::vector<py::ssize_t>{length});
    auto *stat_whole = static_cast<long long *>(stat_out.mutable_data());
    auto *stat_float = static_cast<double *>(stat_out.mutable_data());
    char *key_data = static_cast<char *>(key_out.mutable_data());
    py::ssize_t g = 0;
    for (size_t s = 0; s < r.rows.size(); ++s) {
        if (r.rows[s] == 0) continue;
        const long long key = span.lo + static_cast<long long>(s);
        if (keys.is_float) {
            const double k = key == 0 && span.negative_zero ? -0.0 : static_cast<double>(key);
            std::memcpy(key_data + g * 8, &k, 8);
        } else {
            std::memcpy(key_data + g * 8, &key, 8);
        }
        if (counts)
            stat_whole[g] = r.rows[s];
        else if (whole)
            stat_whole[g] = r.whole[s];
        else
            stat_float[g] = r.value[s];
        ++g;
    }
    return {key_out, stat_out};
}

}  // namespace

const char *pandas_name(Statistic statistic) {
    switch (statistic) {
    case Statistic::Mean: return "mean";
    case Statistic::Std: return "std";
    case Statistic::Median: return "median";
    case Statistic::Min: return "min";
    case Statistic::Max: return "max";
    default: return "count";
    }
}

py::object grouped_statistic(const py::module_ &m, py::handle X, py::ssize_t value_column,
                             Statistic statistic) {
    // pandas reduces keys that come sorted in another order of summation.
    // Asked first: no Python code runs once the buffer is read.
    const bool sorted_elsewhere = zk::compat::sorted_groups_reduced_by_numpy(pandas_name(statistic));
    NumericColumn keys, values;
    if (!numeric_column(X, 0, keys) || !numeric_column(X, value_column, values) ||
        keys.itemsize != 8)
        return py::none();
    KeySpan span;
    SlotResults results;
    bool dense;
    {
        py::gil_scoped_release release;
        dense = key_span(keys, static_cast<double>(keys.size) + 4096, span);
    }
    if (!dense || (span.sorted && sorted_elsewhere)) return py::none();
    bool computed;
    {
        py::gil_scoped_release release;
        computed = compute(statistic, keys, values, span, results);
    }
    if (!computed) return py::none();
    auto [key_values, statistics] = present(results, keys, span, statistic, py::reinterpret_borrow<py::array>(X).dtype());
    py::object pd = m.attr("pd");
    py::object index = pd.attr("Index")(key_values, py::arg("name") = py::int_(0),
                                        py::arg("copy") = false);
    return pd.attr("Series")(statistics, py::arg("index") = index,
                             py::arg("name") = py::int_(value_column), py::arg("copy") = false);
}

}  // namespace forge_addons
