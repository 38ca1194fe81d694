// Positions of numeric keys in a unique numeric index: the one per-row loop
// of the lookups behind Frequency and the group-by transforms.
#include "forge_addons.hpp"

#include "kernels/arrays.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace forge_addons {
namespace {

using zk::kernels::Layout;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Open addressing from 64-bit keys to positions, at most half full.
class Table {
public:
    explicit Table(size_t entries) {
        size_t capacity = 8;
        while (capacity < 2 * entries) capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, Slot{0, -1});
    }
    // False when the key is present already.
    bool insert(std::uint64_t key, py::ssize_t position) {
        for (size_t i = mix(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].position < 0) {
                slots_[i] = Slot{key, position};
                return true;
            }
            if (slots_[i].key == key) return false;
        }
    }
    py::ssize_t find(std::uint64_t key) const {
        for (size_t i = mix(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].position < 0 || slots_[i].key == key) return slots_[i].position;
        }
    }

private:
    struct Slot {
        std::uint64_t key;
        py::ssize_t position;
    };
    size_t mask_;
    std::vector<Slot> slots_;
};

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

std::uint64_t bits_of(double v) {
    if (v == 0) v = 0.0;  // -0.0 equals 0.0
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
std::uint64_t bits_of(long long v) { return static_cast<std::uint64_t>(v); }

template <typename T> bool is_whole(T v) {
    if constexpr (std::is_floating_point_v<T>) return std::floor(v) == v && std::fabs(v) < 9e15;
    return true;
}

// Fills positions[k] for every key; false when the index is not unique.
// Whole-number entries over a short range (the usual group keys) are found
// through a dense table, others through a hash table.
template <typename T>
bool find_all(const py::array &index, Layout li, const py::array &keys, Layout lk,
              py::ssize_t *positions) {
    std::vector<T> values;
    std::vector<py::ssize_t> at;
    py::ssize_t nan_position = -1;
    const char *p = static_cast<const char *>(index.data());
    for (py::ssize_t i = 0; i < index.shape(0); ++i, p += index.strides(0)) {
        T v;
        if (read(p, li, index.itemsize(), v)) {
            values.push_back(v);
            at.push_back(i);
        } else if (nan_position < 0) {
            nan_position = i;
        } else {
            return false;
        }
    }
    bool dense = !values.empty();
    T lo = dense ? values[0] : T(0), hi = lo;
    for (T v : values) {
        dense = dense && is_whole(v);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const double limit = 4.0 * static_cast<double>(values.size()) + 4096;
    dense = dense && static_cast<double>(hi) - static_cast<double>(lo) < limit;

    const char *q = static_cast<const char *>(keys.data());
    const py::ssize_t n = keys.shape(0), step = keys.strides(0), width = keys.itemsize();
    if (dense) {
        std::vector<py::ssize_t> slots(static_cast<size_t>(hi - lo) + 1, -1);
        for (size_t j = 0; j < values.size(); ++j) {
            py::ssize_t &slot = slots[static_cast<size_t>(values[j] - lo)];
            if (slot >= 0) return false;
            slot = at[j];
        }
        for (py::ssize_t k = 0; k < n; ++k, q += step) {
            T v;
            py::ssize_t found = nan_position;
            if (read(q, lk, width, v)) {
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
    Table table(values.size());
    for (size_t j = 0; j < values.size(); ++j)
        if (!table.insert(bits_of(values[j]), at[j])) return false;
    for (py::ssize_t k = 0; k < n; ++k, q += step) {
        T v;
        positions[k] = read(q, lk, width, v) ? table.find(bits_of(v)) : nan_position;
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
    bool unique;
    {
        py::gil_scoped_release release;
        unique = li == Layout::Int && lk == Layout::Int
                     ? find_all<long long>(index, li, keys, lk, positions)
                     : find_all<double>(index, li, keys, lk, positions);
    }
    if (!unique) return py::none();
    return std::move(out);
}

}  // namespace forge_addons
