// Direct access to numpy arrays: element walks over the buffer in C order
// and new result arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <vector>

namespace zk::kernels {
namespace py = pybind11;

// An instance of numpy.ndarray itself (subclasses such as masked arrays
// index and reduce differently, so they take Python's way).
bool is_plain_ndarray(py::handle o);

// A plain ndarray (is_plain_ndarray) of object dtype.
bool is_object_ndarray(py::handle o);

// What the kernels read straight from the buffer: object arrays, native
// floats (32, 64 bits), signed integers, booleans and native unicode.
enum class Layout { Object, Float64, Float32, Int, Bool, Unicode, Other };
Layout layout_of(const py::array &a);

// The element shape of a, as a vector.
std::vector<py::ssize_t> shape_of(const py::array &a);

// Calls f(const char *element) for every element in C order.
template <typename F> void for_each_element(const py::array &a, F &&f) {
    const py::ssize_t nd = a.ndim();
    const char *base = static_cast<const char *>(a.data());
    if (nd == 0) {
        f(base);
        return;
    }
    const py::ssize_t *shape = a.shape();
    const py::ssize_t *strides = a.strides();
    for (py::ssize_t d = 0; d < nd; ++d)
        if (shape[d] == 0) return;
    std::vector<py::ssize_t> index(static_cast<size_t>(nd), 0);
    const py::ssize_t inner = shape[nd - 1], step = strides[nd - 1];
    for (;;) {
        const char *p = base;
        for (py::ssize_t d = 0; d + 1 < nd; ++d) p += index[d] * strides[d];
        for (py::ssize_t i = 0; i < inner; ++i) f(p + i * step);
        py::ssize_t d = nd - 2;
        for (; d >= 0; --d) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
        if (d < 0) return;
    }
}

// The pointer stored in a cell of an object array: null for a cell C code
// left unset (PyArray_SimpleNew's cells until written).
inline PyObject *stored_object(const char *p) {
    PyObject *o;
    std::memcpy(&o, p, sizeof o);
    return o;
}

// The object in a cell of an object array, as numpy reads it: None for an
// unset cell. Every read of a cell's value goes through here.
inline PyObject *object_at(const char *p) {
    PyObject *o = stored_object(p);
    // A branch, not a select: it is never taken on an array numpy filled,
    // and the loads that follow need not wait for it.
    if (__builtin_expect_with_probability(o == nullptr, 0, 0.999)) return Py_None;
    return o;
}

// Writes None into the unset cells of a (an object array), in place; the
// values numpy reads from it stay the same.
void fill_unset(const py::array &a);

// a itself, or, for an object ndarray with an unset cell, a copy holding
// None there: what the package hands to pandas or numpy in place of the
// caller's array. pandas dereferences an unset cell (a crash where it
// infers a dtype), and numpy's object sort (np.unique) orders one apart
// from None, where every other read of it gives None.
py::object unset_as_none(py::handle a);

// An owned copy of the ndarray a, unset cells holding None; anything else
// as it is. What a walk that runs Python code (a cell's __hash__ or
// __str__) reads in place of a view of the caller's array: that code may
// resize the view's base, freeing its buffer while the view's shape stays.
py::object owned_copy(py::handle a);

template <typename T> T value_at(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The data of a one-dimensional array that held n elements when a walk
// began; raises RuntimeError when Python code run since has resized it.
[[noreturn]] void array_resized();
inline const char *live_data(const py::array &a, py::ssize_t n) {
    const auto *fields = py::detail::array_proxy(a.ptr());
    if (__builtin_expect(fields->nd != 1 || fields->dimensions[0] != n, 0)) array_resized();
    return fields->data;
}

// Element i of a one-dimensional object array, owned, read from the buffer
// as it is now (Python code run since the last read may have rewritten or
// resized the array); IndexError, as a[i] raises it, past its end.
py::object owned_item(const py::array &a, py::ssize_t i);

// A signed integer element of the given width, as long long.
long long int_at(const char *p, py::ssize_t itemsize);

// New C-ordered arrays. Object arrays start filled with None.
py::array new_bool_array(const std::vector<py::ssize_t> &shape);
py::array new_object_array(const std::vector<py::ssize_t> &shape);
py::array new_float_array(const std::vector<py::ssize_t> &shape);
py::array new_int_array(const std::vector<py::ssize_t> &shape);  // numpy's intp

// None, an exact str, float or int, or a bool: a value that cannot change.
// Whether pandas reads v as a missing date: None, or a float NaN.
inline bool none_or_nan(PyObject *v) {
    return v == Py_None || (PyFloat_Check(v) && PyFloat_AS_DOUBLE(v) != PyFloat_AS_DOUBLE(v));
}

inline bool is_immutable_scalar(PyObject *v) {
    return v == Py_None || PyUnicode_CheckExact(v) || PyFloat_CheckExact(v) ||
           PyLong_CheckExact(v) || PyBool_Check(v);
}

// Stores o (a new reference is taken) into an object array slot, releasing
// the previous one (an unset slot holds none to release).
inline void store_object(char *p, PyObject *o) {
    PyObject *old = stored_object(p);
    Py_INCREF(o);
    std::memcpy(p, &o, sizeof o);
    Py_XDECREF(old);
}

// X[:, indices] (indices a list): copied natively into numpy's layout for
// it for a two-dimensional object ndarray and ints within its width, else
// numpy's own indexing.
py::object object_columns(py::handle X, py::handle indices);

}  // namespace zk::kernels
