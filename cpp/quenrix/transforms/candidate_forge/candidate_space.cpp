/*
 * Implements the checked counts and tree walks that the header declares. Wide and Big supply the
 * arithmetic, and Ids turns ids into int64 tokens. build_tree emits a node for each selection
 * pattern whose product is positive, depth first, and passes its subset lists and adjusted sizes
 * down to its children. cumulate turns leaf sizes into (offset, size) per node. route then
 * descends by those offsets to the leaf holding a global index, and decode turns the offset inside
 * that leaf into one id per position.
 */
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

// Ids sorted by token and made distinct: the operand form of set operations.
Tokens as_set(Tokens tokens) {
    // The sort runs only when needed; unique drops adjacent repeats only, so it must follow the
    // sort.
    if (!std::is_sorted(tokens.begin(), tokens.end())) std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

Tokens intersect(const Tokens &a, const Tokens &b) {
    Tokens out;
    // Operands must be in as_set form: ascending and distinct.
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
    // Keys starting with node sort contiguously from lower_bound(node), so the walk stops at the
    // first key without that prefix and keeps only keys one element longer.
    for (auto it = tree.lower_bound(node); it != tree.end(); ++it) {
        const Path &key = it->first;
        if (key.size() < node.size() || !std::equal(node.begin(), node.end(), key.begin())) break;
        if (key.size() == node.size() + 1) out.push_back(key);
    }
    return out;
}

// source[index] where the walk ran past the items read from `source`: the
// error that indexing it gives, else IndexError.
[[noreturn]] void past_the_end(py::handle source, size_t index) {
    // A kept source raises its own indexing error first; otherwise the plain IndexError follows.
    if (source) static_cast<void>(py::object(source[py::int_(index)]));
    zk::raise(PyExc_IndexError, "index out of range");
}

}  // namespace

Wide Wide::of(py::handle value) {
    py::object index = index_of(value);
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (small == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (!overflow) return Wide(small);
    // Python's floored shift and mask keep low in [0, 2**64) even for negatives: 2**64 + 5 splits
    // into 1 and 5, and -(2**64) into -1 and 0.
    py::object high = index >> py::int_(64);
    py::object low = index & py::int_(~0ULL);
    long long h = PyLong_AsLongLongAndOverflow(high.ptr(), &overflow);
    // A high part past int64 means more than 127 bits, so with_counts moves the work to Big.
    if (overflow) throw CountOverflow{};
    unsigned long long l = PyLong_AsUnsignedLongLong(low.ptr());
    if (PyErr_Occurred()) throw py::error_already_set();
    // h * 2**64 + l fits: |h| < 2**63.
    return Wide(static_cast<__int128>(static_cast<unsigned __int128>(h) << 64) +
                    static_cast<__int128>(l),
                true);
}

py::int_ Wide::object() const {
    if (v_ >= INT64_MIN && v_ <= INT64_MAX) return py::int_(static_cast<int64_t>(v_));
    const bool negative = v_ < 0;
    unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(v_) : static_cast<unsigned __int128>(v_);
    py::object out = (py::int_(static_cast<uint64_t>(magnitude >> 64)) << py::int_(64)) |
                     py::int_(static_cast<uint64_t>(magnitude));
    if (negative) out = -out;
    return out;
}

Wide operator+(Wide a, Wide b) {
    __int128 out;
    // The checked builtins turn any wrap into CountOverflow.
    if (__builtin_add_overflow(a.v_, b.v_, &out)) throw CountOverflow{};
    return Wide(out, true);
}

Wide operator-(Wide a, Wide b) {
    __int128 out;
    if (__builtin_sub_overflow(a.v_, b.v_, &out)) throw CountOverflow{};
    return Wide(out, true);
}

Wide operator*(Wide a, Wide b) {
    __int128 out;
    if (__builtin_mul_overflow(a.v_, b.v_, &out)) throw CountOverflow{};
    return Wide(out, true);
}

Wide operator%(Wide a, Wide b) {
    if (b.v_ == 0) zk::raise(PyExc_ZeroDivisionError, "integer modulo by zero");
    if (b.v_ == -1) return Wide(0);  // also keeps INT128_MIN % -1 defined
    __int128 r = a.v_ % b.v_;
    // C++ remainder truncates toward zero; adding b when the signs differ gives Python's floored
    // one: -7 % 3 is -1 in C++, then -1 + 3 = 2.
    if (r != 0 && ((r < 0) != (b.v_ < 0))) r += b.v_;
    return Wide(r, true);
}

Wide operator/(Wide a, Wide b) {
    if (b.v_ == 0) zk::raise(PyExc_ZeroDivisionError, "integer division or modulo by zero");
    // Computed as 0 - a, whose checked subtraction throws CountOverflow for INT128_MIN rather than
    // dividing.
    if (b.v_ == -1) return Wide(0) - a;
    __int128 q = a.v_ / b.v_;  // truncated; floored below (|q| < |a| here)
    // Example: -7 / 2 truncates to -3; the remainder is nonzero and the signs differ, so q becomes
    // -4, as -7 // 2 is in Python.
    if (a.v_ % b.v_ != 0 && ((a.v_ < 0) != (b.v_ < 0))) --q;
    return Wide(q, true);
}

Big::Big(Steal, PyObject *result) {
    if (!result) throw py::error_already_set();
    v_ = py::reinterpret_steal<py::object>(result);
}

Big Big::of(py::handle value) { return Big(Steal{}, index_of(value).release().ptr()); }

bool Big::compare(const Big &other, int op) const {
    int r = PyObject_RichCompareBool(p(), other.p(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::tuple path_tuple(const Path &path) {
    py::tuple out(path.size());
    for (size_t i = 0; i < path.size(); ++i) out[i] = py::int_(path[i]);
    return out;
}

std::optional<Path> to_path(py::handle key) {
    // A non-tuple, an item without __index__ or an item past int64 gives nullopt; clearing the
    // error keeps it from leaking.
    if (!PyTuple_Check(key.ptr())) return std::nullopt;
    py::tuple items = py::reinterpret_borrow<py::tuple>(key);
    Path out;
    for (py::handle part : items) {
        PyObject *index = PyNumber_Index(part.ptr());
        if (!index) {
            PyErr_Clear();
            return std::nullopt;
        }
        int overflow = 0;
        long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (overflow) return std::nullopt;  // no pattern index is that large
        out.push_back(value);
    }
    return out;
}

Ids::Ids(const std::vector<py::list> &lists) {
    for (const py::list &list : lists) {
        for (py::handle id : list) {
            // One id that is not exactly an int (bool and int subclasses fail too), or that
            // overflows int64, puts the whole space in dictionary mode.
            if (!PyLong_CheckExact(id.ptr())) { plain_ints_ = false; break; }
            int overflow = 0;
            PyLong_AsLongLongAndOverflow(id.ptr(), &overflow);
            if (overflow) { plain_ints_ = false; break; }
        }
        if (!plain_ints_) break;
    }
    if (plain_ints_) return;
    // The lists are the caller's snapshots, owned here: an id's __hash__ or
    // __eq__ cannot resize them under the walk.
    for (const py::list &list : lists) {
        for (py::handle id : list) {
            // Repeats keep their first token, so tokens number the distinct ids in first-seen
            // order across all lists: ids "a", "b", "a" give tokens 0, 1, 0.
            if (index_.contains(id)) continue;
            index_[id] = py::int_(objects_.size());
            objects_.push_back(py::reinterpret_borrow<py::object>(id));
        }
    }
}

Tokens Ids::tokens(const py::list &list) const {
    Tokens out;
    out.reserve(list.size());
    for (py::handle id : list) {
        if (plain_ints_) {
            out.push_back(PyLong_AsLongLong(id.ptr()));
            continue;
        }
        // A lookup that misses (an id whose hash changed) raises KeyError.
        PyObject *token = PyObject_GetItem(index_.ptr(), id.ptr());
        if (!token) throw py::error_already_set();
        out.push_back(PyLong_AsLongLong(token));
        Py_DECREF(token);
    }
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
    // Python's own sort: it stays in bounds whatever `<` answers. Each
    // entry is a (id, token) pair ordered by the id alone.
    py::object key = zk::import("operator").attr("itemgetter")(0);
    py::list pairs;
    // Each pair carries its token, so ids that compare equal keep distinct tokens, and the stable
    // list.sort leaves such ties in input order.
    for (int64_t token : tokens) pairs.append(py::make_tuple(object(token), token));
    pairs.attr("sort")(py::arg("key") = key);
    for (size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = PyLong_AsLongLong(PyTuple_GET_ITEM(pairs[i].ptr(), 1));
}

template <class Count>
void build_tree(const Ids &ids, const std::vector<Tokens> &positions, size_t k,
                const Parent<Count> &parent, std::vector<Node<Count>> &out) {
    if (k >= positions.size()) return;
    const Tokens &colids = positions[k];
    // The root, path (0), takes position 0's whole list with repeats kept: its size and product
    // are the list length, not the distinct count.
    if (k == 0) {
        Tokens sorted = colids;
        ids.sort(sorted);
        const auto size = static_cast<int64_t>(colids.size());
        Node<Count> node{{0}, size, Count(size), {sorted}, {Count(size)}};
        out.push_back(node);
        build_tree(ids, positions, 1, Parent<Count>{node.path, node.lists, node.sizes}, out);
        return;
    }
    // Patterns are the low k bits of a uint64_t, so k stays below 63 to keep the shift and loop
    // bound in range.
    if (k >= 63) zk::raise(PyExc_OverflowError, "too many candidate positions");
    const Tokens own = as_set(colids);
    std::vector<Tokens> earlier;
    for (size_t j = 0; j < k && j < parent.on_path.size(); ++j)
        earlier.push_back(as_set(parent.on_path[j]));
    // Every pattern reads the parent's first k sizes and lists: check them once.
    for (size_t j = 0; j < k; ++j) {
        if (j >= parent.sizes.size()) past_the_end(parent.sizes_source, j);
        if (j >= earlier.size()) past_the_end(parent.on_path_source, j);
    }
    // Bit 1 intersects the subset with earlier position j's subset and takes one from j's size;
    // bit 0 removes j's subset. Example with k = 1, earlier {1,2,3} of size 3 and own {2,3,4}:
    // pattern 0 gives {4} and product 3, and pattern 1 gives {2,3} and product 2 * 2 = 4. The
    // total, 7, is the 9 pairs minus the two with equal ids.
    for (uint64_t c = 0; c < (uint64_t{1} << k); ++c) {
        Tokens subset = own;
        std::vector<Count> sizes;
        Count product(1);
        for (size_t j = 0; j < k; ++j) {
            const int bit = pattern_bit(c, k, j);
            const Count s = parent.sizes[j] - Count(bit);
            product = product * s;
            sizes.push_back(s);
            subset = bit ? intersect(subset, earlier[j]) : subtract(subset, earlier[j]);
        }
        const auto subset_size = static_cast<int64_t>(subset.size());
        sizes.push_back(Count(subset_size));
        product = product * Count(subset_size);
        // An empty subset or a size driven to zero gives no tuples, so the pattern gets no node
        // and no subtree.
        if (product <= Count(0)) continue;
        ids.sort(subset);
        // The child extends the parent's path by c and its lists by the sorted subset; sizes holds
        // k + 1 entries, the last being the subset size.
        Node<Count> node{parent.path, subset_size, product, parent.on_path, sizes};
        node.path.push_back(static_cast<int64_t>(c));
        node.lists.push_back(std::move(subset));
        out.push_back(node);
        build_tree(ids, positions, k + 1, Parent<Count>{node.path, node.lists, node.sizes}, out);
    }
}

template <class Count>
void cumulate(const SizeTree<Count> &desc, size_t positions, const Path &node, Count offset,
              CumulTree<Count> &out) {
    if (node.size() == positions) {
        auto found = desc.find(node);
        if (found != desc.end()) out.insert_or_assign(node, std::make_pair(offset, found->second));
        return;
    }
    bool first = true;
    Count first_offset(0), running(0);
    // Children are laid end to end from the node's offset: sizes 3 and 4 under offset 10 get
    // offsets 10 and 13, and the node records (10, 7).
    for (const Path &child : children(desc, node)) {
        if (first) {
            cumulate(desc, positions, child, offset, out);
            first_offset = offset;
            running = out.at(child).second;
            first = false;
        } else {
            cumulate(desc, positions, child, first_offset + running, out);
            running = running + out.at(child).second;
        }
    }
    out.insert_or_assign(node, first ? std::make_pair(offset, Count(0))
                                     : std::make_pair(first_offset, running));
}

template <class Count>
std::optional<Path> route(const CumulTree<Count> &cumul, size_t positions, const Path &node,
                          const Count &index) {
    if (node.size() == positions) return node;
    for (const Path &child : children(cumul, node)) {
        const auto &[offset, size] = cumul.at(child);
        // Each child covers [offset, offset + size); the first one holding index is followed, and
        // if none holds it the result is nullopt.
        if (offset <= index && index < offset + size) return route(cumul, positions, child, index);
    }
    return std::nullopt;
}

template <class Count> Tokens decode(const Ids &ids, std::vector<Tokens> lists, Count r) {
    // Reversing makes the last position the least significant mixed-radix digit, each radix
    // counting ids not yet taken. Example lists {a,b,c} then {d,e} with r = 5: 5 % 2 = 1 picks e,
    // r becomes 2, then 2 % 3 = 2 picks c, giving (c, e).
    std::reverse(lists.begin(), lists.end());
    Tokens chosen;
    for (const Tokens &list : lists) {
        Tokens available = subtract(as_set(list), as_set(chosen));
        ids.sort(available);
        const Count length(static_cast<int64_t>(available.size()));
        const Count digit = r % length;  // Python's %: never negative here
        // available is in id order, so digit picks the digit-th smallest free id; an empty
        // available list raises ZeroDivisionError from %.
        chosen.push_back(available[static_cast<size_t>(digit.object().template cast<int64_t>())]);
        r = (r - digit) / length;
    }
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

#define CANDIDATE_SPACE_INSTANCES(Count)                                                          \
    template void build_tree(const Ids &, const std::vector<Tokens> &, size_t,                   \
                             const Parent<Count> &, std::vector<Node<Count>> &);                 \
    template void cumulate(const SizeTree<Count> &, size_t, const Path &, Count,                 \
                           CumulTree<Count> &);                                                  \
    template std::optional<Path> route(const CumulTree<Count> &, size_t, const Path &,           \
                                       const Count &);                                           \
    template Tokens decode(const Ids &, std::vector<Tokens>, Count);

CANDIDATE_SPACE_INSTANCES(Wide)
CANDIDATE_SPACE_INSTANCES(Big)

}  // namespace candidate_forge::space
