// The arithmetic of a candidate space: ordered tuples of pairwise distinct
// ids, one id per position from that position's list, counted and indexed
// through a description tree of blocks without listing the tuples.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace candidate_forge::space {
namespace py = pybind11;

using Count = __int128;
using Path = std::vector<int64_t>;
using Tokens = std::vector<int64_t>;

Count to_count(py::handle value);  // any integer (operator.index); OverflowError past 127 bits
py::int_ from_count(Count value);
py::tuple path_tuple(const Path &path);
Path to_path(py::handle key);  // a tuple of integers

// The ids of one space as integer tokens: the ints themselves when every id
// is a plain int, else one token per distinct id (Python's hash and ==).
// Ordering is Python's `<` between the ids.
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
struct Node {
    Path path;
    int64_t subset_size;
    Count product;
    std::vector<Tokens> lists;  // ascending subset of each position on the path
    std::vector<Count> sizes;   // adjusted sizes along the path
};

// Builds the nodes of position `k` and below, depth first, into `out`.
// `positions` holds each position's ids in list order; `on_path`,
// `parent_sizes` and `parent` describe the parent node (unused for k = 0).
void build_tree(const Ids &ids, const std::vector<Tokens> &positions, size_t k,
                const std::vector<Tokens> &on_path, const std::vector<Count> &parent_sizes,
                const Path &parent, std::vector<Node> &out);

// Sub-space size by path (field 2 of the description entries).
using SizeTree = std::map<Path, Count>;
// (left offset, size) by path.
using CumulTree = std::map<Path, std::pair<Count, Count>>;

void cumulate(const SizeTree &desc, size_t positions, const Path &node, Count offset,
              CumulTree &out);
std::optional<Path> route(const CumulTree &cumul, size_t positions, const Path &node,
                          Count index);

// The candidate at offset r inside a leaf whose subset lists are `lists`.
Tokens decode(const Ids &ids, std::vector<Tokens> lists, Count r);

}  // namespace candidate_forge::space
