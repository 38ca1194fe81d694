// One element of a numpy array as the kernels see it, read straight from the
// buffer: the stored object of an object array, or the value a typed array
// holds (which Python would box as a fresh float, int, bool or str).
#pragma once

#include "kernels/arrays.hpp"
#include "kernels/membership.hpp"

#include <cmath>

// Marks the per-element lambdas handed to the walks below, so the compiler
// keeps the whole loop in one piece.
#define ZK_INLINE __attribute__((always_inline))

namespace zk::kernels {

struct Element {
    PyObject *obj = nullptr;  // object arrays
    double d = 0;             // float arrays
    long long i = 0;          // integer and boolean arrays
    Text text{};              // unicode arrays
};

// Calls f(const Element &) for every element of a (of a layout other than
// Other), in C order. Python code f runs may rewrite or resize an object
// array: the walk reads its buffer again after every element.
template <typename F> void for_each_value(const py::array &a, Layout layout, F &&f) {
    Element e;
    const py::ssize_t size = a.itemsize();
    switch (layout) {
    case Layout::Object:
        if (a.ndim() == 1) {
            // The objects lie scattered in memory: ask for them ahead.
            const py::ssize_t n = a.shape(0), step = a.strides(0);
            const char *p = live_data(a, n);
            constexpr py::ssize_t ahead = 16;
            for (py::ssize_t i = 0; i < n; ++i) {
                if (i + ahead < n) __builtin_prefetch(object_at(p + (i + ahead) * step));
                e.obj = object_at(p + i * step);
                f(e);
                p = live_data(a, n);
            }
        } else {
            // An owned copy, whatever f's Python code does to the array.
            py::array copy(a.attr("copy")());
            for_each_element(copy, [&](const char *p) { e.obj = object_at(p); f(e); });
        }
        break;
    case Layout::Float64:
        for_each_element(a, [&](const char *p) { e.d = value_at<double>(p); f(e); });
        break;
    case Layout::Float32:
        for_each_element(a, [&](const char *p) { e.d = value_at<float>(p); f(e); });
        break;
    case Layout::Int:
        for_each_element(a, [&](const char *p) { e.i = int_at(p, size); f(e); });
        break;
    case Layout::Bool:
        for_each_element(a, [&](const char *p) { e.i = *p != 0; f(e); });
        break;
    case Layout::Unicode: {
        const py::ssize_t width = size / 4;
        for_each_element(a, [&](const char *p) {
            py::ssize_t n = width;
            while (n > 0 && value_at<Py_UCS4>(p + (n - 1) * 4) == 0) --n;
            e.text = Text{p, n, 4};
            f(e);
        });
        break;
    }
    case Layout::Other: break;
    }
}

// pandas' isnull of an element.
ZK_INLINE inline bool element_is_null(const Element &e, Layout layout) {
    switch (layout) {
    case Layout::Object: return is_null(e.obj);
    case Layout::Float64:
    case Layout::Float32: return std::isnan(e.d);
    default: return false;
    }
}

// `element in container` through the matcher (typed layouts need typed_ok()).
ZK_INLINE inline bool element_found(const Matcher &m, const Element &e, Layout layout) {
    switch (layout) {
    case Layout::Object: return m.contains(e.obj);
    case Layout::Float64:
    case Layout::Float32: return m.contains_double(e.d);
    case Layout::Int:
    case Layout::Bool: return m.contains_int(e.i);
    case Layout::Unicode: return m.contains_text(e.text);
    case Layout::Other: break;
    }
    return false;
}

// Calls f(i, o, code) for every element o of the one-dimensional object
// array a, in order, with codes.code(o). After a code with kAsk (whose test
// may run Python code that rewrites or resizes a) the buffer is read again.
template <typename F> void for_each_code(const py::array &a, const CellCodes &codes, F &&f) {
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    const char *p = live_data(a, n);
    // The objects lie scattered in memory: ask for them ahead (a text's
    // header and characters may straddle two cache lines).
    constexpr py::ssize_t ahead = 16;
    const py::ssize_t prefetched = n > ahead ? n - ahead : 0;
    py::ssize_t i = 0;
    auto one = [&](py::ssize_t i) ZK_INLINE {
        PyObject *o = object_at(p + i * step);
        const std::uint8_t c = codes.code(o);
        f(i, o, c);
        if (__builtin_expect(c & CellCodes::kAsk, 0)) p = live_data(a, n);
    };
    for (; i < prefetched; ++i) {
        const char *ahead_object = reinterpret_cast<const char *>(object_at(p + (i + ahead) * step));
        __builtin_prefetch(ahead_object);
        __builtin_prefetch(ahead_object + 56);
        one(i);
    }
    for (; i < n; ++i) one(i);
}

// out[i] = the answer for element i of the one-dimensional object array a:
// answer[code & 63] for a decided code, ask(i, o) (which may run Python
// code) for the others.
template <typename Ask>
void mark_objects(const py::array &a, const CellCodes &codes, const std::array<bool, 64> &answer,
                  bool *out, Ask &&ask) {
    for_each_code(a, codes, [&](py::ssize_t i, PyObject *o, std::uint8_t c) ZK_INLINE {
        out[i] = __builtin_expect(c & CellCodes::kAsk, 0) ? ask(i, o) : answer[c & 63];
    });
}

// The layouts whose elements the matcher answers without boxing them.
inline bool matcher_reads(const Matcher &m, Layout layout) {
    return layout == Layout::Object || (layout != Layout::Other && m.typed_ok());
}

}  // namespace zk::kernels
