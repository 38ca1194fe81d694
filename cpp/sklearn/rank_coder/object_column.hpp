// A one-dimensional numpy object array read in place.
#pragma once

#include "kernels/arrays.hpp"

#include <cstdint>
#include <vector>

namespace rank_coder {

namespace py = pybind11;

// The buffer address, length and stride are kept between accesses: call
// refresh() after anything that may have run Python code (a hash or a
// comparison of objects other than plain values), which may change the
// array.
class ObjectColumn {
public:
    // Whether `values` can be read this way: a numpy array itself (not a
    // subclass), one-dimensional, of object dtype.
    static bool fits(py::handle values) {
        if (!zk::kernels::is_plain_ndarray(values)) return false;
        auto a = py::reinterpret_borrow<py::array>(values);
        return a.ndim() == 1 && a.dtype().kind() == 'O';
    }

    explicit ObjectColumn(py::handle values)
        : array_(py::reinterpret_borrow<py::array>(values)) {
        refresh();
    }

    void refresh() {
        base_ = static_cast<const char *>(array_.data());
        stride_ = array_.strides(0);
        size_ = array_.shape(0);
    }

    py::ssize_t size() const { return size_; }

    // The element at position i, borrowed: valid until Python code runs
    // (an empty slot reads as None).
    PyObject *peek(py::ssize_t i) const {
        PyObject *o = zk::kernels::object_at(base_ + i * stride_);
        return o ? o : Py_None;
    }

private:
    py::array array_;
    const char *base_ = nullptr;
    py::ssize_t stride_ = 0, size_ = 0;
};

// Whether hashing and comparing a value with others of these types runs no
// Python code: exact str, int, float, bool and None.
inline bool plain_value(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    return t == &PyUnicode_Type || t == &PyLong_Type || t == &PyFloat_Type ||
           t == &PyBool_Type || o == Py_None;
}

// Whether every item of a collection is a plain value.
inline bool all_plain(py::handle items) {
    for (py::handle item : py::iter(items))
        if (!plain_value(item.ptr())) return false;
    return true;
}

// Answers remembered per element object, so that a column of few distinct
// objects costs one pointer probe per cell. Sound only while the answers
// cannot change: for plain elements looked up among plain values, where no
// Python code runs; clear() it after anything else.
template <typename T> class IdentityCache {
public:
    // Room for about `distinct` element objects.
    explicit IdentityCache(size_t distinct) {
        while ((size_t(1) << bits_) < 2 * distinct && bits_ < 20) ++bits_;
        slots_.assign(size_t(1) << bits_, Slot{nullptr, T(), 0});
    }

    bool find(PyObject *o, T &answer) const {
        const Slot &slot = slots_[index(o)];
        if (slot.key != o || slot.generation != generation_) return false;
        answer = slot.answer;
        return true;
    }
    void put(PyObject *o, T answer) { slots_[index(o)] = Slot{o, answer, generation_}; }
    void clear() { ++generation_; }

private:
    struct Slot {
        PyObject *key;
        T answer;
        std::uint64_t generation;
    };
    size_t index(PyObject *o) const {
        const std::uint64_t x = (reinterpret_cast<std::uintptr_t>(o) >> 4) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(x >> (64 - bits_));
    }
    int bits_ = 10;
    std::vector<Slot> slots_;
    std::uint64_t generation_ = 1;
};

}  // namespace rank_coder
