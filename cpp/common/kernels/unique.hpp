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
class Elements;

// A distinct value: one object holding it, how many elements equal it, its
// order key (texts: text_order_key; floats and ints: their Number key) and,
// for texts, whether it may read as a number (may_be_number).
struct Group {
    PyObject *rep;
    py::ssize_t count;
    std::uint64_t key;
    Tag tag;
    bool numeric = false;
};

// The distinct values when the elements are all exact str, all exact floats
// (no NaN, and not both zeros) or all exact ints of 64 bits: the groups
// np.unique would count, numbers in ascending order, texts in no particular
// order (order_texts sorts them); their representatives stay alive while the
// Elements do. False, with nothing done, for any other elements.
bool one_type_groups(Elements &elements, Tag &tag, std::vector<Group> &groups);

// np.unique(..., return_counts=True) from the groups one_type_groups gave
// (texts sorted here).
Distinct distinct_of_groups(Tag tag, std::vector<Group> &groups);

// Puts the `first` smallest of the text groups at the front in ascending
// order (all of them when `first` is their number).
void order_texts(std::vector<Group> &groups, size_t first);

// The float a Number key of a float stands for.
inline double float_of_key(std::uint64_t key) {
    const std::uint64_t sign = std::uint64_t(1) << 63;
    const std::uint64_t bits = key & sign ? key & ~sign : ~key;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A float or an int of 64 bits and one object holding it, keyed so that
// unsigned key order is numeric order: an int by its value with the sign bit
// flipped, a float by its bits with the sign bit flipped when clear and all
// bits flipped when set (so equal keys are equal bits, and -0.0 sits just
// before 0.0).
struct Number {
    std::uint64_t key;
    PyObject *rep;
};

// Numbers grouped by key: counted in a small hash table while few distinct
// keys have come, then (past `table_limit` of them) kept one by one, to be
// sorted and counted at the end.
class NumberGroups {
public:
    NumberGroups();
    ~NumberGroups();

    // Adds `count` numbers of this key held by `o`.
    __attribute__((always_inline)) void add(std::uint64_t key, PyObject *o, py::ssize_t count = 1) {
        if (spilled_) {
            for (py::ssize_t c = 0; c < count; ++c) records_.push_back(Number{key, o});
            return;
        }
        if (slots_.empty()) slots_.assign(64, Slot{0, nullptr, 0});
        const size_t mask = slots_.size() - 1;
        for (size_t at = static_cast<size_t>(spread(key)) & mask;; at = (at + 1) & mask) {
            Slot &slot = slots_[at];
            if (!slot.rep) {
                slot = Slot{key, o, count};
                if (++used_ * 2 > slots_.size()) grow();
                return;
            }
            if (slot.key == key) {
                slot.count += count;
                return;
            }
        }
    }

    bool empty() const { return used_ == 0 && records_.empty(); }
    // Appends the groups in key order, each with its count.
    void groups(Tag tag, std::vector<Group> &out);

private:
    struct Slot {
        std::uint64_t key;
        PyObject *rep;
        py::ssize_t count;
    };
    static constexpr size_t table_limit = 2048;
    static std::uint64_t spread(std::uint64_t x) {
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ull;
        return x ^ (x >> 32);
    }
    void grow();
    std::vector<Slot> slots_;
    std::vector<Number> records_;
    size_t used_ = 0;
    bool spilled_ = false;
};

// The elements of a one-dimensional object array, in order, grouped by type
// and value as they are added (while all are builtin scalars: str, int,
// float, bool, None). Floats are grouped by value at once (a column seldom
// repeats one float object); any other element is first looked up by
// identity (a column of few distinct values mostly repeats the same
// objects: texts, small ints, None), and only an object not seen before is
// grouped by value.
// The elements are borrowed while they are added: call own() before
// anything runs Python code (a comparison of other objects, a log handler,
// numpy letting another thread write into the column) while they are still
// needed. one_type_groups holds the groups it gives.
class Elements {
public:
    // `expected`: about how many elements will be added.
    explicit Elements(size_t expected);
    ~Elements();
    explicit Elements(const py::array &v);
    Elements(const Elements &) = delete;
    Elements &operator=(const Elements &) = delete;

    __attribute__((always_inline)) void add(PyObject *o) {
        if (owned_) Py_INCREF(o);
        items.push_back(o);
        if (!builtin_) return;
        if (Py_TYPE(o) == &PyFloat_Type) {
            add_float(o, 1);
            loose(o);
            return;
        }
        Seen &seen = seen_slot(o);
        if (seen.object == o) {
            ++hits_[seen.id];
            return;
        }
        add_unseen(o);
    }

    // Adds, in order, the elements of a one-dimensional object array for
    // which `excluded(o)` is false, until one that is not a builtin scalar
    // comes (see builtin()). `excluded` is never called with such an
    // element, so it need run no Python code; it is asked once per object
    // looked up by identity, so its answer must depend on the object alone.
    // add() may not follow.
    template <typename Excluded> void add_all_unless(const py::array &v, Excluded &&excluded) {
        const char *p = static_cast<const char *>(v.data());
        const py::ssize_t n = v.shape(0), step = v.strides(0);
        size_t count = items.size();
        items.resize(count + static_cast<size_t>(n));
        for (py::ssize_t i = 0; i < n && builtin_; ++i) {
            if (i + 16 < n) __builtin_prefetch(object_at(p + (i + 16) * step));
            PyObject *o = object_at(p + i * step);
            if (Py_TYPE(o) == &PyFloat_Type) {
                if (excluded(o)) continue;
                add_float(o, 1);
                loose(o);
            } else {
                Seen &seen = seen_slot(o);
                if (seen.object == o) {
                    // Without a branch: a left-out object is written past
                    // the kept ones and counted in hits_[left_out], a sink.
                    const bool kept = seen.id != left_out;
                    if (owned_ && kept) Py_INCREF(o);
                    items[count] = o;
                    count += kept;
                    ++hits_[seen.id];
                    continue;
                }
                if (!add_first_unless(o, excluded)) continue;
            }
            if (owned_) Py_INCREF(o);
            items[count++] = o;
        }
        items.resize(count);
    }

    // Every element is a builtin scalar.
    bool builtin() const { return builtin_; }

    // Takes a reference to every element added so far and to every one
    // added after.
    void own();

    std::vector<PyObject *> items;

private:
    // An object seen before and its counter in hits_ (left_out: none).
    struct Seen {
        PyObject *object;
        std::uint32_t id;
    };
    // What a counter of hits_ counts: repeats of `object`, which went to the
    // group `group` of the table (or, for number_group, to the numbers).
    struct Remembered {
        PyObject *object;
        std::uint32_t group;
    };
    static constexpr std::uint32_t left_out = 0;  // add_all_unless's excluded objects
    static constexpr std::uint32_t number_group = 0xfffffffe;
    static constexpr size_t seen_limit = size_t(1) << 14;  // objects remembered at most

    // An object the column holds once (its only reference is the cell the
    // element was read from) cannot come again: it is not worth remembering.
    static bool may_repeat(PyObject *o) { return Py_REFCNT(o) > 1; }

    __attribute__((always_inline)) void add_unseen(PyObject *o) {
        if (add_int(o, 1)) {
            bool remembered = false;
            if (may_repeat(o)) remembered = remember_new(o, number_group);
            else missed();
            if (!remembered) loose(o);
            return;
        }
        add_other(o);
    }

    // An element that is not remembered (see own()).
    __attribute__((always_inline)) void loose(PyObject *o) {
        if (!owned_) loose_.push_back(o);
    }

    __attribute__((always_inline)) void add_float(PyObject *o, py::ssize_t count) {
        const double d = PyFloat_AS_DOUBLE(o);
        number_ = true;
        nan_ = nan_ || d != d;
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        const std::uint64_t sign = std::uint64_t(1) << 63;
        floats_->add(bits & sign ? ~bits : bits | sign, o, count);
    }

    // An exact int of 64 bits: added.
    __attribute__((always_inline)) bool add_int(PyObject *o, py::ssize_t count) {
        if (Py_TYPE(o) == &PyLong_Type) {
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
            if (!overflow) {
                number_ = true;
                ints_->add(static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63), o, count);
                return true;
            }
        }
        return false;
    }

    // add_all_unless's object not seen before, unless excluded: whether
    // it is among the elements.
    template <typename Excluded>
    __attribute__((noinline)) bool add_first_unless(PyObject *o, Excluded &excluded) {
        if (tag_of(o) == Tag::Other) {
            add_other(o);  // ends the grouping
            return true;
        }
        if (excluded(o)) {
            if (may_repeat(o)) remember(o, left_out);
            else missed();
            return false;
        }
        add_unseen(o);
        return true;
    }

    // The slot holding `o`, or the free slot where it would go.
    __attribute__((always_inline)) Seen &seen_slot(PyObject *o) {
        const size_t mask = seen_.size() - 1;
        size_t at = static_cast<size_t>(
            ((reinterpret_cast<std::uintptr_t>(o) >> 4) * 0x9e3779b97f4a7c15ull) >> seen_shift_);
        for (;; at = (at + 1) & mask) {
            Seen &s = seen_[at];
            if (s.object == o || !s.object) return s;
        }
    }

    // Groups `o` (a builtin scalar other than a number of 64 bits, or any
    // other object, which ends the grouping) by value.
    void add_other(PyObject *o);
    // Gives `o`, an element just grouped, a counter for its repeats, when
    // there is room: whether it did.
    bool remember_new(PyObject *o, std::uint32_t group);
    void remember(PyObject *o, std::uint32_t id);
    // An object not seen before was not remembered: once many such come
    // after the memory is full, lookups by identity stop paying and stop.
    void missed() {
        if (seen_used_ >= seen_limit && ++late_misses_ > seen_limit) stop_seeing();
    }
    void stop_seeing();
    void forget_seen();
    // Adds the repeats counted in hits_ to the groups.
    void fold_hits();
    std::vector<Group> groups();
    bool table_empty() const;
    friend Distinct unique_objects(Elements &);
    friend bool one_type_groups(Elements &, Tag &, std::vector<Group> &);
    friend bool unique_texts(Elements &, Distinct &);
    std::unique_ptr<ValueGroups> table_;  // texts, big ints, bools, None
    std::unique_ptr<NumberGroups> floats_, ints_;
    std::vector<Seen> seen_;  // open addressing by the object's address
    int seen_shift_ = 0;
    size_t seen_used_ = 0, late_misses_ = 0;
    std::vector<py::ssize_t> hits_;
    std::vector<Remembered> remembered_;  // what each counter of hits_ counts
    // The elements not remembered: with the remembered objects, every
    // distinct object among the items, which own() takes one reference to.
    std::vector<PyObject *> loose_;
    size_t owned_from_ = 0;       // items from here on: one reference each
    size_t remembered_owned_ = 0; // remembered_[1, this): one reference each
    bool each_item_owned_ = false;
    bool builtin_ = true, text_ = false, number_ = false, none_ = false, nan_ = false;
    bool owned_ = false;
    std::vector<py::object> held_;  // group representatives given out
};

// len(np.unique(a)) of a one-dimensional array of native int64 or float64
// (all NaNs count as one value, and so do both zeros); -1 for other arrays.
py::ssize_t distinct_count(const py::array &a);

// np.unique(elements, return_counts=True). Raises (error_already_set) the
// error numpy's sort or comparison would raise.
Distinct unique_objects(Elements &elements);
Distinct unique_objects(const py::array &v);

// np.unique(elements.astype(str), return_counts=True) for builtin scalars;
// false when another type is present.
bool unique_texts(Elements &elements, Distinct &out);

}  // namespace zk::kernels
