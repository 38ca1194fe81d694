// series.loc[keys] for numeric keys into a unique index of whole numbers over
// a short span: the positions, values and labels of all keys in one pass;
// with NaN for the missing keys among float keys.
#include "forge_addons.hpp"

#include "dense_keys.hpp"
#include "host.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace forge_addons {
namespace {

// A plain one-dimensional numeric array of the given length.
bool plain_values(py::handle values, py::ssize_t length) {
    if (!zk::kernels::is_plain_ndarray(values)) return false;
    py::array a = py::reinterpret_borrow<py::array>(values);
    const char kind = a.dtype().kind();
    return a.ndim() == 1 && a.shape(0) == length && (kind == 'b' || kind == 'i' || kind == 'u' ||
                                                     kind == 'f');
}

// Byte-wise copies of elements of `source` into `target`.
struct Taker {
    const char *source;
    py::ssize_t stride, itemsize;
    char *target;
};

Taker taker(const py::array &source, py::array &target) {
    return {static_cast<const char *>(source.data()), source.strides(0), source.itemsize(),
            static_cast<char *>(target.mutable_data())};
}

// Where each key of the index stands: table[key - lo] (-1 for none), and
// the position of its NaN.
struct IndexTable {
    KeySpan span;
    std::vector<py::ssize_t> table;
    py::ssize_t nan_position = -1;
};

// False when the index is not whole numbers over a short span or holds a
// key twice.
bool index_table(const NumericColumn &index, IndexTable &t) {
    if (!key_span(index, 4.0 * static_cast<double>(index.size) + 4096, t.span) ||
        t.span.missing > 1)
        return false;
    t.table.assign(t.span.slots(), -1);
    for (py::ssize_t i = 0; i < index.size; ++i) {
        long long key = 0;
        const KeyKind kind = read_key(index, index.at(i), key);
        if (kind == KeyKind::Missing) {
            t.nan_position = i;
            continue;
        }
        // Another thread may have written into the index since it was measured.
        if (kind == KeyKind::Other || key < t.span.lo || key > t.span.hi) return false;
        py::ssize_t &slot = t.table[static_cast<size_t>(key - t.span.lo)];
        if (slot >= 0) return false;
        slot = i;
    }
    return true;
}

// Copies the value and label of every key; false at the first key missing.
// Everything the loop reads is held in locals, which its writes cannot
// alias; 8-byte elements (the usual ones) are copied without a call.
template <bool float_keys, bool eight_bytes>
bool take_all(const IndexTable &t, const NumericColumn keys, const Taker values,
              const Taker labels) {
    const py::ssize_t *positions = t.table.data();
    const py::ssize_t nan_position = t.nan_position, n = keys.size;
    const long long lo = t.span.lo, hi = t.span.hi;
    const char *key_data = keys.data, *value_data = values.source, *label_data = labels.source;
    const py::ssize_t key_stride = keys.stride, key_size = keys.itemsize;
    const py::ssize_t value_stride = values.stride, label_stride = labels.stride;
    const size_t value_size = eight_bytes ? 8 : static_cast<size_t>(values.itemsize);
    const size_t label_size = eight_bytes ? 8 : static_cast<size_t>(labels.itemsize);
    char *value_out = values.target, *label_out = labels.target;
    for (py::ssize_t k = 0; k < n; ++k) {
        const char *p = key_data + k * key_stride;
        py::ssize_t found = -1;
        if constexpr (float_keys) {
            const double v = zk::kernels::value_at<double>(p);
            if (std::fabs(v) <= whole_limit) {  // the cast is exact for whole keys
                const auto key = static_cast<long long>(v);
                if (static_cast<double>(key) == v && key >= lo && key <= hi)
                    found = positions[key - lo];
            } else if (std::isnan(v)) {
                found = nan_position;
            }
        } else {
            const long long key = zk::kernels::int_at(p, key_size);
            if (key >= lo && key <= hi) found = positions[key - lo];
        }
        if (found < 0) return false;
        std::memcpy(value_out + k * value_size, value_data + found * value_stride, value_size);
        std::memcpy(label_out + k * label_size, label_data + found * label_stride, label_size);
    }
    return true;
}

bool take_all(const NumericColumn &index, const NumericColumn &keys, const Taker &values,
              const Taker &labels) {
    IndexTable t;
    if (!index_table(index, t)) return false;
    const bool eight = values.itemsize == 8 && labels.itemsize == 8;
    if (keys.is_float)
        return eight ? take_all<true, true>(t, keys, values, labels)
                     : take_all<true, false>(t, keys, values, labels);
    return eight ? take_all<false, true>(t, keys, values, labels)
                 : take_all<false, false>(t, keys, values, labels);
}

// Every key's value as float64 and its label, NaN for both where the key is
// NaN (the index holds no NaN); false at the first other key not found.
bool take_all_as_float(const IndexTable &t, const NumericColumn keys, const NumericColumn values,
                       const NumericColumn index, double *value_out, double *label_out) {
    const py::ssize_t *positions = t.table.data();
    const long long lo = t.span.lo, hi = t.span.hi;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (py::ssize_t k = 0; k < keys.size; ++k) {
        const double v = zk::kernels::value_at<double>(keys.at(k));
        py::ssize_t found = -1;
        if (std::fabs(v) <= whole_limit) {  // the cast is exact for whole keys
            const auto key = static_cast<long long>(v);
            if (static_cast<double>(key) == v && key >= lo && key <= hi)
                found = positions[key - lo];
        }
        if (found < 0) {
            if (!std::isnan(v)) return false;
            value_out[k] = nan;
            label_out[k] = v;
            continue;
        }
        const char *value = values.at(found);
        value_out[k] = values.is_float
                           ? zk::kernels::value_at<double>(value)
                           : static_cast<double>(zk::kernels::int_at(value, values.itemsize));
        label_out[k] = zk::kernels::value_at<double>(index.at(found));
    }
    return true;
}

// The values taken, indexed by the labels taken, named as `series` and its
// index: what series.loc[keys] gives.
py::object taken_series(py::handle series, py::handle taken, py::handle labels) {
    py::module_ pd = zk::import("pandas");
    py::object label_index = pd.attr("Index")(
        labels, py::arg("name") = series.attr("index").attr("name"), py::arg("copy") = false);
    return pd.attr("Series")(taken, py::arg("index") = label_index,
                             py::arg("name") = series.attr("name"), py::arg("copy") = false);
}

}  // namespace

py::object numeric_take_nan_for_missing(py::handle series, py::handle keys) {
    py::object index = series.attr("index");
    py::object index_values = index.attr("to_numpy")(), key_values = keys.attr("to_numpy")();
    py::object values = series.attr("to_numpy")();
    NumericColumn index_column, key_column, value_column;
    if (!numeric_column(index_values, -1, index_column) ||
        !numeric_column(key_values, -1, key_column) ||
        !numeric_column(values, -1, value_column) || !index_column.is_float ||
        !key_column.is_float || value_column.size != index_column.size)
        return py::none();
    py::array_t<double> taken(key_column.size), labels(key_column.size);
    double *value_out = taken.mutable_data(), *label_out = labels.mutable_data();
    bool found;
    {
        py::gil_scoped_release release;
        IndexTable t;
        found = index_table(index_column, t) && t.nan_position < 0 &&
                take_all_as_float(t, key_column, value_column, index_column, value_out, label_out);
    }
    if (!found) return py::none();
    return taken_series(series, taken, labels);
}

py::object numeric_take(py::handle series, py::handle keys) {
    py::object index = series.attr("index");
    py::object index_values = index.attr("to_numpy")(), key_values = keys.attr("to_numpy")();
    py::object values = series.attr("to_numpy")();
    NumericColumn index_column, key_column;
    if (!numeric_column(index_values, -1, index_column) ||
        !numeric_column(key_values, -1, key_column) ||
        !plain_values(values, index_column.size))
        return py::none();
    py::array source = py::reinterpret_borrow<py::array>(values);
    py::array index_array = py::reinterpret_borrow<py::array>(index_values);
    py::array taken(source.dtype(), std::vector<py::ssize_t>{key_column.size});
    py::array labels(index_array.dtype(), std::vector<py::ssize_t>{key_column.size});
    const Taker value_taker = taker(source, taken), label_taker = taker(index_array, labels);
    bool found;
    {
        py::gil_scoped_release release;
        found = take_all(index_column, key_column, value_taker, label_taker);
    }
    if (!found) return py::none();
    return taken_series(series, taken, labels);
}

}  // namespace forge_addons
