#include "candidate_space.hpp"

#include "host.hpp"

#include <algorithm>

namespace candidate_forge::space {
namespace {

py::object index_of(py::handle value) {
    PyObject *index = PyNumber_Index(value.ptr());
    if (!index) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(index);
}

Count times(Count a, Count b) {
    Count out;
    if (__builtin_mul_overflow(a, b, &out)) zk::raise(PyExc_OverflowError, "candidate space too large");
    return out;
}

// Ids sorted by token and made distinct: the operand form of set operations.
Tokens as_set(Tokens tokens) {
    if (!std::is_sorted(tokens.begin(), tokens.end())) std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

Tokens intersect(const Tokens &a, const Tokens &b) {
    Tokens out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

Tokens subtract(const Tokens &a, const Tokens &b) {
    Tokens out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Bit of earlier position j in selection pattern c of position k: the row
// order numpy's meshgrid (Cartesian indexing) gives, where the first two
// axes are swapped.
int pattern_bit(uint64_t c, size_t k, size_t j) {
    if (k == 1) return static_cast<int>(c & 1);
    if (j == 0) return static_cast<int>((c >> 1) & 1);
    if (j == 1) return static_cast<int>(c & 1);
    return static_cast<int>((c >> j) & 1);
}

// The keys one level below `node`, ascending by their last element.
template <typename Tree> std::vector<Path> children(const Tree &tree, const Path &node) {
    std::vector<Path> out;
    for (auto it = tree.lower_bound(node); it != tree.end(); ++it) {
        const Path &key = it->first;
        if (key.size() < node.size() || !std::equal(node.begin(), node.end(), key.begin())) break;
        if (key.size() == node.size() + 1) out.push_back(key);
    }
    return out;
}

}  // namespace

Count to_count(py::handle value) {
    py::object index = index_of(value);
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (!overflow) return small;
    py::object high = index >> py::int_(64);
    py::object low = index & py::int_(~0ULL);
    long long h = PyLong_AsLongLongAndOverflow(high.ptr(), &overflow);
    if (overflow) zk::raise(PyExc_OverflowError, "index too large");
    unsigned long long l = PyLong_AsUnsignedLongLong(low.ptr());
    if (PyErr_Occurred()) throw py::error_already_set();
    return static_cast<Count>(h) * (static_cast<Count>(1) << 64) + static_cast<Count>(l);
}

py::int_ from_count(Count value) {
    if (value >= INT64_MIN && value <= INT64_MAX) return py::int_(static_cast<int64_t>(value));
    const bool negative = value < 0;
    unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    py::object out = (py::int_(static_cast<uint64_t>(magnitude >> 64)) << py::int_(64)) |
                     py::int_(static_cast<uint64_t>(magnitude));
    if (negative) out = -out;
    return out;
}

py::tuple path_tuple(const Path &path) {
    py::tuple out(path.size());
    for (size_t i = 0; i < path.size(); ++i) out[i] = py::int_(path[i]);
    return out;
}

Path to_path(py::handle key) {
    Path out;
    for (py::handle part : py::tuple(py::reinterpret_borrow<py::object>(key)))
        out.push_back(static_cast<int64_t>(to_count(part)));
    return out;
}

Ids::Ids(const std::vector<py::list> &lists) {
    for (const py::list &list : lists) {
        for (py::handle id : list) {
            if (!PyLong_CheckExact(id.ptr())) { plain_ints_ = false; break; }
            int overflow = 0;
            PyLong_AsLongLongAndOverflow(id.ptr(), &overflow);
            if (overflow) { plain_ints_ = false; break; }
        }
        if (!plain_ints_) break;
    }
    if (plain_ints_) return;
    for (const py::list &list : lists) {
        for (py::handle id : list) {
            if (index_.contains(id)) continue;
            index_[id] = py::int_(objects_.size());
            objects_.push_back(py::reinterpret_borrow<py::object>(id));
        }
    }
}

Tokens Ids::tokens(const py::list &list) const {
    Tokens out;
    out.reserve(list.size());
    for (py::handle id : list)
        out.push_back(plain_ints_ ? PyLong_AsLongLong(id.ptr())
                                  : index_[id].cast<int64_t>());
    return out;
}

py::object Ids::object(int64_t token) const {
    if (plain_ints_) return py::int_(token);
    return objects_[static_cast<size_t>(token)];
}

void Ids::sort(Tokens &tokens) const {
    if (plain_ints_) {
        if (!std::is_sorted(tokens.begin(), tokens.end())) std::sort(tokens.begin(), tokens.end());
        return;
    }
    std::stable_sort(tokens.begin(), tokens.end(), [this](int64_t a, int64_t b) {
        int less = PyObject_RichCompareBool(objects_[static_cast<size_t>(a)].ptr(),
                                            objects_[static_cast<size_t>(b)].ptr(), Py_LT);
        if (less < 0) throw py::error_already_set();
        return less == 1;
    });
}

void build_tree(const Ids &ids, const std::vector<Tokens> &positions, size_t k,
                const std::vector<Tokens> &on_path, const std::vector<Count> &parent_sizes,
                const Path &parent, std::vector<Node> &out) {
    if (k >= positions.size()) return;
    const Tokens &colids = positions[k];
    if (k == 0) {
        Tokens sorted = colids;
        ids.sort(sorted);
        const auto size = static_cast<int64_t>(colids.size());
        Node node{{0}, size, size, {sorted}, {size}};
        out.push_back(node);
        build_tree(ids, positions, 1, node.lists, node.sizes, node.path, out);
        return;
    }
    if (k >= 63) zk::raise(PyExc_OverflowError, "too many candidate positions");
    const Tokens own = as_set(colids);
    std::vector<Tokens> earlier;
    for (size_t j = 0; j < k; ++j) earlier.push_back(as_set(on_path[j]));
    for (uint64_t c = 0; c < (uint64_t{1} << k); ++c) {
        Tokens subset = own;
        std::vector<Count> sizes;
        Count product = 1;
        for (size_t j = 0; j < k; ++j) {
            const int bit = pattern_bit(c, k, j);
            const Count s = parent_sizes[j] - bit;
            product = times(product, s);
            sizes.push_back(s);
            subset = bit ? intersect(subset, earlier[j]) : subtract(subset, earlier[j]);
        }
        const auto subset_size = static_cast<int64_t>(subset.size());
        sizes.push_back(subset_size);
        product = times(product, subset_size);
        if (product <= 0) continue;
        ids.sort(subset);
        Node node{parent, subset_size, product, on_path, sizes};
        node.path.push_back(static_cast<int64_t>(c));
        node.lists.push_back(std::move(subset));
        out.push_back(node);
        build_tree(ids, positions, k + 1, node.lists, node.sizes, node.path, out);
    }
}

void cumulate(const SizeTree &desc, size_t positions, const Path &node, Count offset,
              CumulTree &out) {
    if (node.size() == positions) {
        auto found = desc.find(node);
        if (found != desc.end()) out[node] = {offset, found->second};
        return;
    }
    bool first = true;
    Count first_offset = 0, running = 0;
    for (const Path &child : children(desc, node)) {
        if (first) {
            cumulate(desc, positions, child, offset, out);
            first_offset = offset;
            running = out[child].second;
            first = false;
        } else {
            cumulate(desc, positions, child, first_offset + running, out);
            running += out[child].second;
        }
    }
    out[node] = first ? std::make_pair(offset, Count(0)) : std::make_pair(first_offset, running);
}

std::optional<Path> route(const CumulTree &cumul, size_t positions, const Path &node,
                          Count index) {
    if (node.size() == positions) return node;
    for (const Path &child : children(cumul, node)) {
        const auto &[offset, size] = cumul.at(child);
        if (offset <= index && index < offset + size) return route(cumul, positions, child, index);
    }
    return std::nullopt;
}

Tokens decode(const Ids &ids, std::vector<Tokens> lists, Count r) {
    std::reverse(lists.begin(), lists.end());
    Tokens chosen;
    for (const Tokens &list : lists) {
        Tokens available = subtract(as_set(list), as_set(chosen));
        ids.sort(available);
        if (available.empty()) zk::raise(PyExc_ZeroDivisionError, "integer modulo by zero");
        const Count length = static_cast<Count>(available.size());
        const Count digit = r % length;
        chosen.push_back(available[static_cast<size_t>(digit)]);
        r = (r - digit) / length;
    }
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace candidate_forge::space
