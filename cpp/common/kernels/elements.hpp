// One element of a numpy array as the kernels see it, read straight from the
// buffer: the stored object of an object array, or the value a typed array
// holds (which Python would box as a fresh float, int, bool or str).
#pragma once

#include "kernels/arrays.hpp"
#include "kernels/membership.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Marks the per-element lambdas handed to the walks below, so the compiler
// keeps the whole loop in one piece.
#define ZK_INLINE __attribute__((always_inline))

namespace zk::kernels {

// A numpy str element of `width` code points, without its trailing NULs.
// An element off its alignment (a field of a packed record) is read from a
// copy in `aligned`, valid until the next call.
inline Text unicode_element(const char *p, py::ssize_t width, std::vector<Py_UCS4> &aligned) {
    py::ssize_t n = width;
    while (n > 0 && value_at<Py_UCS4>(p + (n - 1) * 4) == 0) --n;
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(Py_UCS4)) {
        aligned.resize(static_cast<size_t>(width));
        std::memcpy(aligned.data(), p, static_cast<size_t>(n) * 4);
        p = reinterpret_cast<const char *>(aligned.data());
    }
    return Text{p, n, 4};
}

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
        std::vector<Py_UCS4> aligned;
        for_each_element(a, [&](const char *p) {
            e.text = unicode_element(p, width, aligned);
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

// The codes of str, int, bool and None objects met before, by identity (a
// direct-mapped table; an object whose place is taken is not remembered).
// The objects are held while they are remembered, so an address stays theirs.
class CodeMemo {
public:
    static constexpr std::size_t kBits = 12;
    static constexpr unsigned kMissing = 0x100;
    CodeMemo() : table_(std::size_t(1) << kBits) {}
    ~CodeMemo() {
        for (const Entry &e : table_) Py_XDECREF(e.key);
    }
    CodeMemo(const CodeMemo &) = delete;
    CodeMemo &operator=(const CodeMemo &) = delete;

    // The code of o, or kMissing.
    __attribute__((always_inline)) unsigned find(PyObject *o) const {
        const Entry &e = table_[slot(o)];
        return e.key == o ? e.code : kMissing;
    }
    __attribute__((always_inline)) void keep(PyObject *o, unsigned code) {
        PyTypeObject *t = Py_TYPE(o);
        Entry &e = table_[slot(o)];
        if (e.key || (t != &PyUnicode_Type && t != &PyLong_Type && t != &PyBool_Type && o != Py_None))
            return;
        Py_INCREF(o);
        e.key = o;
        e.code = code;
    }

private:
    struct Entry {
        PyObject *key = nullptr;
        unsigned code = 0;
    };
    static std::size_t slot(PyObject *o) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(o) * 0x9E3779B97F4A7C15ull) >>
                                        (64 - kBits));
    }
    std::vector<Entry> table_;
};

// For every element o (index i) of the one-dimensional object array a, in
// order: decided(i, o, code) when its code leaves nothing to ask, else
// ask(i, o, code), which may run Python code (that may rewrite or resize a:
// the elements after it are read afterwards). While most objects are met
// again (a column of few distinct values), their codes are remembered by
// identity and the objects themselves not read.
// `codes` is a CellCodes or a Matcher that codes (set_coded()).
template <typename Codes, typename Decided, typename Ask>
void for_each_code(const py::array &a, const Codes &codes, Decided &&decided, Ask &&ask) {
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    const char *p = live_data(a, n);
    py::ssize_t i = 0;
    constexpr py::ssize_t window = 4096, ahead = 32;
    // Runs of elements without an ask: no call, so the loops keep their
    // registers; each stops at an element to ask.
    auto asked = [&](py::ssize_t at, unsigned c) {
        ask(at, object_at(p + at * step), static_cast<std::uint8_t>(c));
        p = live_data(a, n);
    };
    if (n >= 4 * window) {
        CodeMemo memo;
        bool remembering = true;
        while (remembering && i + window + ahead <= n) {
            const py::ssize_t end = i + window;
            py::ssize_t misses = 0;
            while (i < end) {
                unsigned c = 0;
                for (; i < end; ++i) {
                    // Objects met for the first time are read: ask for them ahead.
                    __builtin_prefetch(object_at(p + (i + ahead) * step));
                    PyObject *o = object_at(p + i * step);
                    c = memo.find(o);
                    if (__builtin_expect(c == CodeMemo::kMissing, 0)) {
                        ++misses;
                        // Floats are seldom met twice (each read of a number
                        // makes a new one): told apart on their own.
                        if (Py_TYPE(o) == &PyFloat_Type) {
                            c = codes.float_code(o);
                        } else {
                            c = codes.code(o);
                            memo.keep(o, c);
                        }
                    }
                    if (__builtin_expect(c & CellCodes::kAsk, 0)) break;
                    decided(i, o, static_cast<std::uint8_t>(c));
                }
                if (i < end) asked(i++, c);
            }
            remembering = misses * 2 <= window;  // mostly new objects: read them all
        }
    }
    // The objects lie scattered in memory: ask for them ahead (a text's
    // header and characters may straddle two cache lines).
    while (i < n) {
        std::uint8_t c = 0;
        for (; i < n; ++i) {
            if (i + ahead < n) {
                const char *next = reinterpret_cast<const char *>(object_at(p + (i + ahead) * step));
                __builtin_prefetch(next);
                __builtin_prefetch(next + 56);
            }
            PyObject *o = object_at(p + i * step);
            c = codes.code(o);
            if (__builtin_expect(c & CellCodes::kAsk, 0)) break;
            decided(i, o, c);
        }
        if (i < n) asked(i++, c);
    }
}

// out[i] = the answer for element i of the one-dimensional object array a:
// answer[code & 63] for a decided code, ask(i, o) (which may run Python
// code) for the others.
template <typename Codes, typename Ask>
void mark_objects(const py::array &a, const Codes &codes, const std::array<bool, 64> &answer,
                  bool *out, Ask &&ask) {
    for_each_code(
        a, codes, [&](py::ssize_t i, PyObject *, std::uint8_t c) ZK_INLINE { out[i] = answer[c & 63]; },
        [&](py::ssize_t i, PyObject *o, std::uint8_t) { out[i] = ask(i, o); });
}

// out[i] = codes[i] == a || codes[i] == b for n codes, eight at a time.
inline void codes_equal(const std::uint8_t *codes, py::ssize_t n, std::uint8_t a, std::uint8_t b,
                        bool *out) {
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Full, ones = 0x0101010101010101ull;
    // 0x01 in each byte of x that is zero, 0x00 in the others.
    auto zero_bytes = [](std::uint64_t x) {
        return ~(((x & low) + low) | x | low) >> 7;
    };
    py::ssize_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, codes + i, 8);
        const std::uint64_t r = zero_bytes(w ^ (a * ones)) | zero_bytes(w ^ (b * ones));
        std::memcpy(out + i, &r, 8);
    }
    for (; i < n; ++i) out[i] = codes[i] == a || codes[i] == b;
}

// out[i] |= more[i] for n flags, eight at a time.
inline void or_flags(bool *out, const bool *more, py::ssize_t n) {
    py::ssize_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, out + i, 8);
        std::memcpy(&y, more + i, 8);
        x |= y;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i) out[i] = out[i] || more[i];
}

// The layouts whose elements the matcher answers without boxing them.
inline bool matcher_reads(const Matcher &m, Layout layout) {
    return layout == Layout::Object || (layout != Layout::Other && m.typed_ok());
}

}  // namespace zk::kernels
