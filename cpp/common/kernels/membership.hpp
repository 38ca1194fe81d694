// Membership of values in a small collection of reference values, with
// Python's semantics, compared in C++ wherever both sides are builtin scalars.
#pragma once

#include "kernels/values.hpp"

#include <cstdint>
#include <vector>

namespace zk::kernels {

class Matcher {
public:
    static constexpr Py_ssize_t kScannedSetSize = 8;

    // `container` holds the references; the matcher keeps it and a snapshot
    // of its items, so Python code run while matching (an entry's __hash__
    // or __eq__) may change or free the caller's container. In a set
    // an entry is found as a set finds it (hash, then identity or ==); in a
    // list or tuple as they find it (identity or == with each item, in
    // order); any other container is asked itself. A set of more than
    // kScannedSetSize entries is asked itself too: its hash table beats a scan.
    explicit Matcher(py::handle container);

    // `entry in container`; raises what Python would raise.
    __attribute__((always_inline)) bool contains(PyObject *entry) const {
        PyTypeObject *t = Py_TYPE(entry);
        if (simple_) {
            if (t == &PyUnicode_Type) {
                const Py_ssize_t n = text_length(entry);
                if (n < 63 ? !((text_lengths_ >> n) & 1) : !long_texts_) return false;
                return contains_text(text_of(entry));
            }
            if (numbers_ == 0 && (t == &PyFloat_Type || t == &PyLong_Type)) return false;
        }
        return contains_any(entry);
    }

    // contains(entry) runs no Python code (so cannot change what the caller
    // holds): builtin scalar entries and references other than opaque ones.
    bool answers_natively(PyObject *entry) const {
        return opaque_ == 0 && tag_of(entry) != Tag::Other;
    }

    // The same for entries read from typed numpy buffers (fresh Python
    // scalars, so never identical to a reference). Valid only when
    // `typed_ok()`.
    bool typed_ok() const { return opaque_ == 0; }
    bool contains_double(double value) const;
    bool contains_int(long long value) const;
    bool contains_text(const Text &text) const;
    bool has_none() const { return has_none_; }

private:
    struct Ref {
        PyObject *obj;
        enum Kind { TextRef, NoneRef, Number, Opaque } kind;
        Text text{};
        bool is_float = false;  // Number: a float (value in d) or an int
        double d = 0;
        bool fits = false;  // Number int: value fits in long long
        long long i = 0;
    };

    bool equal_known(const Ref &ref, PyObject *entry, Tag tag) const;
    bool contains_known(PyObject *entry, Tag tag) const;
    bool contains_any(PyObject *entry) const;

    py::object container_;
    py::tuple snapshot_;  // owns every reference in refs_
    bool set_semantics_;
    std::vector<Ref> refs_;
    int opaque_ = 0;
    int numbers_ = 0;
    std::uint64_t text_lengths_ = 0;  // bit n: a text reference of length n (n < 63)
    bool long_texts_ = false;         // a text reference of length 63 or more
    bool generic_ = false;
    bool simple_ = false;  // builtin scalar references only
    bool has_none_ = false;
};

// Python's == between an exact float or int (or bool) and a reference number.
bool double_equals_int(double value, long long integer);

}  // namespace zk::kernels
