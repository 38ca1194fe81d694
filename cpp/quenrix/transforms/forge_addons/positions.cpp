// Positions of numeric keys in a unique numeric index: the one per-row loop
// of the lookups behind Frequency and the group-by transforms.
#include "forge_addons.hpp"

#include "kernels/arrays.hpp"

#include <cmath>
#include <type_traits>
#include <vector>

namespace forge_addons {
namespace {

using zk::kernels::Layout;

// A one-dimensional numeric column read without the interpreter lock: its
// buffer walk, taken from the array while the lock is held.
struct Column {
    const char *data;
    py::ssize_t size, stride, itemsize;
    Layout layout;
};

Column column_of(const py::array &a, Layout layout) {
    return {static_cast<const char *>(a.data()), a.shape(0), a.strides(0), a.itemsize(), layout};
}

// An element as T (double or long long); false for NaN. Integers compare
// as integers, and as floats (pandas' common type) when either side is a
// float.
template <typename T> bool read(const char *p, Layout layout, py::ssize_t itemsize, T &out) {
    if (layout == Layout::Int) {
        out = static_cast<T>(zk::kernels::int_at(p, itemsize));
        return true;
    }
    out = static_cast<T>(zk::kernels::value_at<double>(p));
    return !std::isnan(static_cast<double>(out));
}

template <typename T> bool is_whole(T v) {
    if constexpr (std::is_floating_point_v<T>) return std::floor(v) == v && std::fabs(v) < 9e15;
    return true;
}

// Fills positions[k] for every key when the entries are distinct whole
// numbers over a short range (the usual group keys), through a dense table;
// false otherwise (pandas then finds them).
template <typename T>
bool find_all(const Column &index, const Column &keys, py::ssize_t *positions) {
    std::vector<T> values;
    std::vector<py::ssize_t> at;
    py::ssize_t nan_position = -1;
    const char *p = index.data;
    for (py::ssize_t i = 0; i < index.size; ++i, p += index.stride) {
        T v;
        if (read(p, index.layout, index.itemsize, v)) {
            values.push_back(v);
            at.push_back(i);
        } else if (nan_position < 0) {
            nan_position = i;
        } else {
            return false;
        }
    }
    if (values.empty()) return false;
    T lo = values[0], hi = lo;
    for (T v : values) {
        if (!is_whole(v)) return false;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const double limit = 4.0 * static_cast<double>(values.size()) + 4096;
    if (static_cast<double>(hi) - static_cast<double>(lo) >= limit) return false;

    const char *q = keys.data;
    std::vector<py::ssize_t> slots(static_cast<size_t>(hi - lo) + 1, -1);
    for (size_t j = 0; j < values.size(); ++j) {
        py::ssize_t &slot = slots[static_cast<size_t>(values[j] - lo)];
        if (slot >= 0) return false;
        slot = at[j];
    }
    for (py::ssize_t k = 0; k < keys.size; ++k, q += keys.stride) {
        T v;
        py::ssize_t found = nan_position;
        if (read(q, keys.layout, keys.itemsize, v)) {
            found = -1;
            if (v >= lo && v <= hi) {
                const T offset = v - lo;
                const auto i = static_cast<long long>(offset);
                if (static_cast<T>(i) == offset) found = slots[static_cast<size_t>(i)];
            }
        }
        positions[k] = found;
    }
    return true;
}

bool numeric(Layout layout) { return layout == Layout::Float64 || layout == Layout::Int; }

}  // namespace

py::object numeric_positions(py::handle index_values, py::handle key_values) {
    if (!zk::kernels::is_plain_ndarray(index_values) || !zk::kernels::is_plain_ndarray(key_values))
        return py::none();
    py::array index = py::reinterpret_borrow<py::array>(index_values);
    py::array keys = py::reinterpret_borrow<py::array>(key_values);
    const Layout li = zk::kernels::layout_of(index), lk = zk::kernels::layout_of(keys);
    if (index.ndim() != 1 || keys.ndim() != 1 || !numeric(li) || !numeric(lk)) return py::none();
    py::array out = zk::kernels::new_int_array({keys.shape(0)});
    auto *positions = static_cast<py::ssize_t *>(out.mutable_data());
    const Column index_column = column_of(index, li), key_column = column_of(keys, lk);
    bool found;
    {
        py::gil_scoped_release release;
        found = li == Layout::Int && lk == Layout::Int
                     ? find_all<long long>(index_column, key_column, positions)
                     : find_all<double>(index_column, key_column, positions);
    }
    if (!found) return py::none();
    return std::move(out);
}

}  // namespace forge_addons
