// The elements of an object column read one at a time, and what tells
// whether reading and comparing them can run Python code.
#pragma once

#include "kernels/arrays.hpp"

#include <cstdint>
#include <vector>

namespace rank_coder {

namespace py = pybind11;

// The elements of an object column: a one-dimensional numpy object array
// is read in place, anything else from a list of its items taken once.
// Python code (a hash, a comparison, a conversion) may rewrite or resize the
// array between two reads: every read takes the buffer as it is then, and
// fails with RuntimeError once the array no longer has the length the walk
// began with.
class ObjectColumn {
public:
    explicit ObjectColumn(py::handle values) {
        if (in_place(values)) {
            array_ = py::reinterpret_borrow<py::array>(values);
            size_ = array_.shape(0);
        } else {
            items_ = py::reinterpret_steal<py::object>(PySequence_List(values.ptr()));
            if (!items_) throw py::error_already_set();
            size_ = PyList_GET_SIZE(items_.ptr());
        }
    }

    py::ssize_t size() const { return size_; }

    // The element at position i, borrowed: valid until Python code runs
    // (an empty slot reads as None).
    PyObject *peek(py::ssize_t i) const {
        if (items_) return PyList_GET_ITEM(items_.ptr(), i);
        const char *data = zk::kernels::live_data(array_, size_);
        PyObject *o = zk::kernels::object_at(data + i * array_.strides(0));
        return o ? o : Py_None;
    }

private:
    // A numpy array itself (not a subclass), one-dimensional, of object dtype.
    static bool in_place(py::handle values) {
        if (!zk::kernels::is_plain_ndarray(values)) return false;
        auto a = py::reinterpret_borrow<py::array>(values);
        return a.ndim() == 1 && a.dtype().kind() == 'O';
    }

    py::array array_;
    py::object items_;
    py::ssize_t size_ = 0;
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
// objects costs one pointer probe per cell. Sound only while no Python code
// runs (which could free an element and give its address to another):
// clear() it after anything that may have run some.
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
