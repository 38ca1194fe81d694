// numpy's unique for one-dimensional object arrays, by hashing wherever that
// gives numpy's sort-based answer, and by replaying numpy's own object sort
// where only that does (equal values of different types, NaN, other types).
#pragma once

#include "kernels/arrays.hpp"
#include "kernels/values.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zk::kernels {

struct Distinct {
    py::object values;  // sorted distinct values
    py::object counts;  // occurrences of each, numpy intp
};

class ValueGroups;
struct Group;

// A float (by its bits) or an int (by its value, sign bit flipped so that
// unsigned order is numeric order) and one object holding it.
struct Number {
    std::uint64_t key;
    PyObject *rep;
};

// The elements of a one-dimensional object array, in order, grouped by type
// and value as they are added (while all are builtin scalars: str, int,
// float, bool, None).
class Elements {
public:
    // `expected`: about how many elements will be added.
    explicit Elements(size_t expected);
    ~Elements();
    explicit Elements(const py::array &v);

    __attribute__((always_inline)) void add(PyObject *o) {
        items.push_back(o);
        if (!builtin_) return;
        PyTypeObject *t = Py_TYPE(o);
        if (t == &PyFloat_Type) {
            const double d = PyFloat_AS_DOUBLE(o);
            number_ = true;
            nan_ = nan_ || d != d;
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            floats_.push_back(Number{bits, o});
            return;
        }
        if (t == &PyLong_Type) {
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
            if (!overflow) {
                number_ = true;
                ints_.push_back(Number{static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63), o});
                return;
            }
        }
        add_other(o);
    }

    // Every element is a builtin scalar.
    bool builtin() const { return builtin_; }

    std::vector<PyObject *> items;

private:
    void add_other(PyObject *o);
    std::vector<Group> groups();
    friend Distinct unique_objects(Elements &);
    friend bool unique_texts(Elements &, Distinct &);
    std::unique_ptr<ValueGroups> table_;  // texts, big ints, bools, None
    std::vector<Number> floats_, ints_;
    bool builtin_ = true, text_ = false, number_ = false, none_ = false, nan_ = false;
};

// np.unique(elements, return_counts=True). Raises (error_already_set) the
// error numpy's sort or comparison would raise.
Distinct unique_objects(Elements &elements);
Distinct unique_objects(const py::array &v);

// np.unique(elements.astype(str), return_counts=True) for builtin scalars;
// false when another type is present.
bool unique_texts(Elements &elements, Distinct &out);

}  // namespace zk::kernels
