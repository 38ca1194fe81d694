// The arithmetic of a candidate space: ordered tuples of pairwise distinct
// ids, one id per position from that position's list, counted and indexed
// through a description tree of blocks without listing the tuples.
//
// Counts are a template parameter: Wide (128-bit, every operation checked)
// serves every realistic space; a count past 127 bits throws CountOverflow
// and the caller redoes the work with Big (Python ints), so results never
// wrap and never stop where Python's integers would go on.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace candidate_forge::space {
namespace py = pybind11;

struct CountOverflow {};

// A 128-bit count; +, -, * throw CountOverflow where they would wrap;
// % and / are Python's (floored).
class Wide {
public:
    Wide(int64_t value = 0) : v_(value) {}
    static Wide of(py::handle value);  // operator.index(value); CountOverflow past 127 bits
    py::int_ object() const;

    friend Wide operator+(Wide a, Wide b);
    friend Wide operator-(Wide a, Wide b);
    friend Wide operator*(Wide a, Wide b);
    friend Wide operator%(Wide a, Wide b);
    friend Wide operator/(Wide a, Wide b);
    friend bool operator<(Wide a, Wide b) { return a.v_ < b.v_; }
    friend bool operator<=(Wide a, Wide b) { return a.v_ <= b.v_; }
    friend bool operator==(Wide a, Wide b) { return a.v_ == b.v_; }

private:
    explicit Wide(__int128 value, bool) : v_(value) {}
    __int128 v_;
};

// A count as a Python int, with Python's operators.
class Big {
public:
    Big(int64_t value = 0) : v_(py::int_(value)) {}
    static Big of(py::handle value);  // operator.index(value)
    py::int_ object() const { return py::reinterpret_borrow<py::int_>(v_); }

    friend Big operator+(const Big &a, const Big &b) { return Big(Steal{}, PyNumber_Add(a.p(), b.p())); }
    friend Big operator-(const Big &a, const Big &b) { return Big(Steal{}, PyNumber_Subtract(a.p(), b.p())); }
    friend Big operator*(const Big &a, const Big &b) { return Big(Steal{}, PyNumber_Multiply(a.p(), b.p())); }
    friend Big operator%(const Big &a, const Big &b) { return Big(Steal{}, PyNumber_Remainder(a.p(), b.p())); }
    friend Big operator/(const Big &a, const Big &b) { return Big(Steal{}, PyNumber_FloorDivide(a.p(), b.p())); }
    friend bool operator<(const Big &a, const Big &b) { return a.compare(b, Py_LT); }
    friend bool operator<=(const Big &a, const Big &b) { return a.compare(b, Py_LE); }
    friend bool operator==(const Big &a, const Big &b) { return a.compare(b, Py_EQ); }

private:
    struct Steal {};
    Big(Steal, PyObject *result);  // steals; throws on a Python error
    PyObject *p() const { return v_.ptr(); }
    bool compare(const Big &other, int op) const;
    py::object v_;
};

using Path = std::vector<int64_t>;
using Tokens = std::vector<int64_t>;

py::tuple path_tuple(const Path &path);
// A tree key as a path: a tuple of integers (operator.index); nullopt for
// any other key, which no path lookup can meet.
std::optional<Path> to_path(py::handle key);

// The ids of one space as integer tokens: the ints themselves when every id
// is a plain int, else one token per distinct id (Python's hash and ==).
// Ordering is Python's own sort of the ids.
class Ids {
public:
    explicit Ids(const std::vector<py::list> &lists);
    Tokens tokens(const py::list &list) const;
    py::object object(int64_t token) const;
    void sort(Tokens &tokens) const;  // ascending, as sorted() orders the ids

private:
    bool plain_ints_ = true;
    py::dict index_;
    std::vector<py::object> objects_;
};

// One node of the description tree.
template <class Count> struct Node {
    Path path;
    int64_t subset_size;
    Count product;
    std::vector<Tokens> lists;  // ascending subset of each position on the path
    std::vector<Count> sizes;   // adjusted sizes along the path
};

// Where the tree building stands below a parent node: the subset lists and
// adjusted sizes of the parent's path. When they come from a caller, their
// Python objects are kept, so that reading past their ends raises what
// indexing them raises (IndexError for a list or tuple).
template <class Count> struct Parent {
    Path path;
    std::vector<Tokens> on_path;
    std::vector<Count> sizes;
    py::object on_path_source, sizes_source;
};

// Builds the nodes of position `k` and below, depth first, into `out`.
// `positions[i]` holds position i's ids in list order (entries below `k`
// are not read); `parent` describes the parent node (unused for k = 0).
template <class Count>
void build_tree(const Ids &ids, const std::vector<Tokens> &positions, size_t k,
                const Parent<Count> &parent, std::vector<Node<Count>> &out);

// Sub-space size by path (field 2 of the description entries).
template <class Count> using SizeTree = std::map<Path, Count>;
// (left offset, size) by path.
template <class Count> using CumulTree = std::map<Path, std::pair<Count, Count>>;

template <class Count>
void cumulate(const SizeTree<Count> &desc, size_t positions, const Path &node, Count offset,
              CumulTree<Count> &out);
template <class Count>
std::optional<Path> route(const CumulTree<Count> &cumul, size_t positions, const Path &node,
                          const Count &index);

// The candidate at offset r inside a leaf whose subset lists are `lists`.
template <class Count> Tokens decode(const Ids &ids, std::vector<Tokens> lists, Count r);

template <class Count> struct CountType { using type = Count; };

// work(CountType<Wide>{}), redone as work(CountType<Big>{}) when a count
// outgrows 127 bits.
template <class Work> auto with_counts(Work &&work) {
    try {
        return work(CountType<Wide>{});
    } catch (const CountOverflow &) {
        return work(CountType<Big>{});
    }
}

}  // namespace candidate_forge::space
