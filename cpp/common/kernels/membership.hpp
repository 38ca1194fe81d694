// Membership of values in a small collection of reference values, with
// Python's semantics, compared in C++ wherever both sides are builtin scalars.
#pragma once

#include "kernels/values.hpp"

#include <vector>

namespace zk::kernels {

class Matcher {
public:
    // `container` holds the references and must outlive the matcher. In a set
    // an entry is found as a set finds it (hash, then identity or ==); in a
    // list or tuple as they find it (identity or == with each item, in
    // order); any other container is asked itself.
    explicit Matcher(py::handle container);

    // `entry in container`; raises what Python would raise.
    bool contains(PyObject *entry) const;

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

    py::handle container_;
    bool set_semantics_;
    std::vector<Ref> refs_;
    int opaque_ = 0;
    bool generic_ = false;
    bool has_none_ = false;
};

// Python's == between an exact float or int (or bool) and a reference number.
bool double_equals_int(double value, long long integer);

}  // namespace zk::kernels
