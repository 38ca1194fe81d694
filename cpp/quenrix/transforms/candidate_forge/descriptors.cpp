// The candidate-space descriptors: the abstract protocol, a space of one
// given candidate, and the general space of ordered tuples of distinct
// column ids, counted and indexed through its trees (candidate_space.hpp).
#include "registrations.hpp"

#include "candidate_space.hpp"
#include "class_builder.hpp"
#include "host.hpp"

#include <algorithm>
#include <memory>

namespace candidate_forge {
namespace {

using zk::arg;
using namespace space;

// Docstring attached to _build_tree_desc. Each entry that entry_of writes has these four fields,
// in this order, keyed by the node's path tuple.
const char *tree_doc =
    "\n        Tree is represented as a dictionary:\n"
    "            - key is a tuple representing a path as a sequence of children branches "
    "(0, 1,...)\n"
    "            - entry is a tuple representing:\n"
    "                - size of subset associated to branch (difference or intersection)\n"
    "                - current size of sub-search space corresponding to decisions associated "
    "to the current path\n"
    "                - sequence of associated colids subsets on the path\n"
    "                - sequence of associated subset size on the path after handling duplicates\n"
    "        :param arg_index:\n"
    "        :param union_colids_set:\n"
    "        :param current_tree:\n"
    "        :param current_node_id:\n"
    "        :return:\n        ";

// Docstring attached to _compute_cumul_left_tree_size. Each path maps to an (offset, size) pair,
// and read_cumul reads the pair back in the same order.
const char *cumul_doc =
    "\n        Cumul_tree is represented as a dictionary:\n"
    "            - key is a tuple representing a path as a sequence of children branches "
    "(0, 1,...)\n"
    "            - entry is a tuple representing:\n"
    "                - cumulative size of all left sub-trees\n"
    "                - cumulative size for current node\n"
    "        :param current_tree:\n"
    "        :param current_node_id:\n"
    "        :param current_tree_size:\n"
    "        :param current_cumul:\n"
    "        :return:\n        ";

// KeyError(key), as a failed dict lookup raises it.
[[noreturn]] void key_error(py::handle key) { zk::raise_with(PyExc_KeyError, py::make_tuple(key)); }

// A new list of the items of any iterable (list(value)).
py::list snapshot(py::handle value) {
    // PySequence_List returns a new reference, or NULL with a Python error set. The error is
    // rethrown as is, and the reference is stolen so the py::list owns it.
    PyObject *list = PySequence_List(value.ptr());
    if (!list) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(list);
}

// The (key, entry) pairs of a tree, owned: reading an entry can run Python
// code that changes the caller's dict.
py::list tree_items(py::handle tree) { return snapshot(tree.attr("items")()); }

// The lists of positions first, first + 1, ... as the descriptor holds them
// now (up to the first position it has no list for), at their positions;
// the entries below `first` stay empty.
std::vector<py::list> position_lists(py::handle self, size_t first = 0) {
    // Positions are probed 0, 1, 2, ... with dict.get, and the probe stops at the first missing
    // key. With keys {0, 1, 3} and first = 0, only positions 0 and 1 are returned. With first = 2,
    // out[0] and out[1] stay empty lists, so out[k] is always position k.
    py::object by_arg = self.attr("matching_colids_by_arg");
    std::vector<py::list> out(first);
    for (size_t k = first;; ++k) {
        py::object list = by_arg.attr("get")(k);
        if (list.is_none()) return out;
        out.push_back(snapshot(list));
    }
}

// Gives one Tokens per list, in the same order, all numbered by the same Ids so that equal column
// ids get equal tokens.
std::vector<Tokens> tokens_of(const Ids &ids, const std::vector<py::list> &lists) {
    std::vector<Tokens> out;
    for (const py::list &list : lists) out.push_back(ids.tokens(list));
    return out;
}

// Keeps only each node's product by path, which is the input cumulate needs. A later node with an
// already seen path overwrites the earlier one.
template <class Count> SizeTree<Count> sizes_of(const std::vector<Node<Count>> &nodes) {
    SizeTree<Count> out;
    for (const auto &node : nodes) out.insert_or_assign(node.path, node.product);
    return out;
}

// Rebuilds the Python form of a node: the subset size, the product as a Python int, each path list
// turned from tokens back into the original column id objects, and the per-position sizes.
template <class Count> py::tuple entry_of(const Ids &ids, const Node<Count> &node) {
    py::list lists;
    for (const Tokens &tokens : node.lists) {
        py::list ids_list;
        for (int64_t token : tokens) ids_list.append(ids.object(token));
        lists.append(ids_list);
    }
    py::tuple sizes(node.sizes.size());
    for (size_t i = 0; i < node.sizes.size(); ++i) sizes[i] = node.sizes[i].object();
    return py::make_tuple(node.subset_size, node.product.object(), lists, sizes);
}

// The whole space of the descriptor, built natively.
template <class Count> struct Built {
    // Declaration order matters: ids is initialised from lists in the constructor, so lists must
    // be declared before it.
    std::vector<py::list> lists;
    Ids ids;
    std::vector<Node<Count>> nodes;
    CumulTree<Count> cumul;

    // Builds from position 0 with an empty Parent, then accumulates from the root path {} with
    // offset 0. This matches what get_tree_desc and compute_cumul_left_tree_size do through
    // Python.
    explicit Built(py::handle self) : lists(position_lists(self)), ids(lists) {
        build_tree(ids, tokens_of(ids, lists), 0, Parent<Count>{}, nodes);
        cumulate(sizes_of(nodes), lists.size(), {}, Count(0), cumul);
    }
};

// The paths of a cumulative tree in the order the recursion stores them:
// a node's children (ascending) and their subtrees before the node itself.
template <class Count> std::vector<Path> post_order(const CumulTree<Count> &cumul) {
    // The comparator orders paths by their first differing branch. When one path is a prefix of
    // the other, the longer one comes first. For example, (1), (), (0), (0, 1) sort to (0, 1),
    // (0), (1), ().
    std::vector<Path> out;
    for (const auto &item : cumul) out.push_back(item.first);
    std::sort(out.begin(), out.end(), [](const Path &a, const Path &b) {
        const size_t common = std::min(a.size(), b.size());
        const auto diff = std::mismatch(a.begin(), a.begin() + common, b.begin());
        if (diff.first != a.begin() + common) return *diff.first < *diff.second;
        return a.size() > b.size();  // a descendant before its ancestor
    });
    return out;
}

// A cumulative tree as the caller gave it: (offset, size) by path.
template <class Count> CumulTree<Count> read_cumul(py::handle cumul_tree) {
    // Keys that to_path cannot read as a path are skipped. For the others, entry[0] is taken as
    // the left offset and entry[1] as the size.
    CumulTree<Count> cumul;
    for (py::handle item : tree_items(cumul_tree)) {
        std::optional<Path> path = to_path(item[py::int_(0)]);
        if (!path) continue;
        py::object entry = item[py::int_(1)];
        cumul.insert_or_assign(*path, std::make_pair(Count::of(entry[py::int_(0)]),
                                                     Count::of(entry[py::int_(1)])));
    }
    return cumul;
}

// A candidate with one position is the bare column id. Two or more positions give a tuple, for
// example (id_a, id_b).
py::object candidate_of(const Ids &ids, const Tokens &chosen) {
    if (chosen.size() == 1) return ids.object(chosen[0]);
    py::tuple out(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) out[i] = ids.object(chosen[i]);
    return out;
}

// The methods through which the Python-level protocol builds, accumulates
// and decodes the trees. While a class keeps the shipped ones, get_size and
// get_candidate compute natively; a subclass overriding any of them is
// served through its methods.
const char *const tree_methods[] = {"get_tree_desc", "_build_tree_desc",
                                    "compute_cumul_left_tree_size",
                                    "_compute_cumul_left_tree_size", "_get_node_id",
                                    "_get_candidate"};

// Records the function objects the finished class defines under tree_methods. This lets get_size
// and get_candidate tell whether an instance's type still uses all of them.
class ShippedMethods {
public:
    // Must run on the finished class: each name is looked up in the class's own __dict__. The
    // names are interned once so later attribute lookups reuse them.
    void capture(py::handle cls) {
        for (const char *name : tree_methods) {
            names_.push_back(py::reinterpret_steal<py::str>(PyUnicode_InternFromString(name)));
            functions_.push_back(cls.attr("__dict__")[name]);
        }
    }
    // The lookup goes through the type, so attributes set on the instance itself are ignored. A
    // subclass override anywhere in the MRO yields a different object, and then the answer is
    // false.
    bool serve(py::handle self) const {
        auto *type = reinterpret_cast<PyObject *>(Py_TYPE(self.ptr()));
        for (size_t i = 0; i < functions_.size(); ++i) {
            PyObject *found = PyObject_GetAttr(type, names_[i].ptr());
            if (!found) throw py::error_already_set();
            Py_DECREF(found);  // only its identity is compared
            if (found != functions_[i].ptr()) return false;
        }
        return true;
    }

private:
    std::vector<py::str> names_;
    std::vector<py::object> functions_;
};

// get_size and get_candidate are declared abstract on a class derived from the module's ABC. Both
// descriptor classes below define them.
void register_abstract(py::module_ &m) {
    zk::ClassBuilder cls(m, "AbstractCandidatesSpaceDescriptor", py::make_tuple(m.attr("ABC")));
    cls.def_abstract("get_size", {arg("self")}, [](zk::Args &) { return py::object(); });
    cls.def_abstract("get_candidate", {arg("self"), arg("index")},
                     [](zk::Args &) { return py::object(); });
    cls.finish();
}

// This space always has size 1. Its only valid index is one equal to 0.
void register_singleton(py::module_ &m) {
    zk::ClassBuilder cls(m, "SingletonCandidateSpaceDescriptor",
                         py::make_tuple(m.attr("AbstractCandidatesSpaceDescriptor")));
    cls.def("__init__", {arg("self"), arg("candidate")}, [](zk::Args &a) -> py::object {
        a["self"].attr("candidate") = a["candidate"];
        return py::none();
    });
    cls.def("get_size", {arg("self")}, [](zk::Args &) -> py::object { return py::int_(1); });
    cls.def("get_candidate", {arg("self"), arg("index")}, [](zk::Args &a) -> py::object {
        // The comparison is by equality, not identity, so any index that compares equal to 0
        // returns the candidate. Every other index raises a bare IndexError.
        if (zk::equals(a["index"], py::int_(0))) return a["self"].attr("candidate");
        PyErr_SetNone(PyExc_IndexError);
        throw py::error_already_set();
    });
    cls.finish();
}

void register_space(py::module_ &m) {
    zk::ClassBuilder cls(m, "CandidatesSpaceDescriptor",
                         py::make_tuple(m.attr("AbstractCandidatesSpaceDescriptor")));
    // Shared between the get_size and get_candidate lambdas. It is filled only when the class is
    // finished, which is before either lambda can be called.
    auto shipped = std::make_shared<ShippedMethods>();
    cls.def("__init__", {arg("self")}, [](zk::Args &a) -> py::object {
        // Maps position 0, 1, ... to the list of column ids accepted at that position.
        // add_dimension_spec fills it.
        a["self"].attr("matching_colids_by_arg") = py::dict();
        return py::none();
    });
    cls.def("get_size", {arg("self")}, [](zk::Args &a) -> py::object {
        py::object self = a["self"], by_arg = self.attr("matching_colids_by_arg");
        // No positions, or an empty list at position 0, gives size 0 without building any tree.
        if (py::len(by_arg) == 0 || py::len(by_arg[py::int_(0)]) == 0) return py::int_(0);
        return self.attr("_get_size")();
    });
    cls.def("_get_size", {arg("self")}, [shipped](zk::Args &a) -> py::object {
        py::object self = a["self"];
        // When a subclass overrides a tree method, the size comes from the Python protocol: the
        // root entry () of the cumulative tree holds the whole size in its second field.
        if (!shipped->serve(self)) {
            py::object tree = self.attr("get_tree_desc")();
            return self.attr("compute_cumul_left_tree_size")(tree)[py::tuple()][py::int_(1)];
        }
        // with_counts calls the lambda with a tag whose type member is the Count arithmetic to
        // use. The native trees are rebuilt on every call.
        return with_counts([&](auto type) -> py::object {
            using Count = typename decltype(type)::type;
            Built<Count> built(self);
            // The root path {} carries the total size. If it is missing, a KeyError on () is
            // raised, as the Python lookup of tree[()] would raise.
            auto whole = built.cumul.find(Path{});
            if (whole == built.cumul.end()) key_error(py::tuple());
            return whole->second.second.object();
        });
    });
    cls.def("add_dimension_spec", {arg("self"), arg("matching_colids")},
            [](zk::Args &a) -> py::object {
                py::object by_arg = a["self"].attr("matching_colids_by_arg");
                // Keys are assigned as the current length, so calls made only through here fill
                // positions 0, 1, 2, ... without gaps.
                by_arg[py::int_(py::len(by_arg))] = a["matching_colids"];
                return py::none();
            });
    cls.def("get_tree_desc", {arg("self")}, [](zk::Args &a) -> py::object {
        // The root call starts at position 0, with no colids on the path, a fresh dict and no
        // parent node.
        return a["self"].attr("_build_tree_desc")(0, py::list(), py::dict(), py::none());
    });
    cls.def(
        "_build_tree_desc",
        {arg("self"), arg("arg_index"), arg("colids_on_path"), arg("current_tree"),
         arg("current_node_id")},
        [](zk::Args &a) -> py::object {
            py::object tree = a["current_tree"];
            py::object by_arg = a["self"].attr("matching_colids_by_arg");
            // This is the base case: with no list at arg_index, the tree is returned unchanged.
            if (by_arg.attr("get")(a["arg_index"]).is_none()) return tree;
            return with_counts([&](auto type) -> py::object {
                using Count = typename decltype(type)::type;
                const Count index = Count::of(a["arg_index"]);
                // Only indices 0 through 62 are accepted; any other raises OverflowError before
                // any list is read.
                if (index < Count(0) || Count(62) < index)
                    zk::raise(PyExc_OverflowError, "too many candidate positions");
                const auto k = static_cast<size_t>(index.object().template cast<int64_t>());
                // Holds the lists for positions k onward, with empty placeholders below k so
                // indexing by position still holds.
                std::vector<py::list> lists = position_lists(a["self"], k);
                std::vector<py::list> on_path;
                Parent<Count> parent;
                // Past the root, the new subtree hangs under current_node_id. Its path lists come
                // from colids_on_path, and its per-position sizes come from field 3 of that node's
                // existing entry. The original Python objects are kept on the parent as well.
                if (k > 0) {
                    py::object path = a["colids_on_path"];
                    for (py::handle list : py::iter(path)) on_path.push_back(snapshot(list));
                    py::object sizes = tree[a["current_node_id"]][py::int_(3)];
                    for (py::handle size : py::iter(sizes)) parent.sizes.push_back(Count::of(size));
                    parent.on_path_source = path;
                    parent.sizes_source = sizes;
                    std::optional<Path> node = to_path(a["current_node_id"]);
                    if (!node) zk::raise(PyExc_TypeError, "a node id is a tuple of integers");
                    parent.path = *node;
                }
                // The remaining position lists and the on-path lists share one Ids. This way a
                // column seen on the path and at a later position gets the same token.
                std::vector<py::list> all_lists = lists;
                all_lists.insert(all_lists.end(), on_path.begin(), on_path.end());
                Ids ids(all_lists);
                parent.on_path = tokens_of(ids, on_path);
                std::vector<Node<Count>> nodes;
                build_tree(ids, tokens_of(ids, lists), k, parent, nodes);
                // Every built node is written into the caller's dict under its path tuple. The
                // caller's tree is extended in place and also returned.
                for (const auto &node : nodes) tree[path_tuple(node.path)] = entry_of(ids, node);
                return tree;
            });
        },
        tree_doc);
    cls.def("compute_cumul_left_tree_size", {arg("self"), arg("tree")},
            [](zk::Args &a) -> py::object {
                // The root call uses the empty path tuple, a fresh result dict and a starting
                // offset of 0.
                return a["self"].attr("_compute_cumul_left_tree_size")(a["tree"], py::tuple(),
                                                                      py::dict(), 0);
            });
    cls.def(
        "_compute_cumul_left_tree_size",
        {arg("self"), arg("tree_desc"), arg("current_node_id"), arg("current_cumul_tree"),
         arg("current_cumul")},
        [](zk::Args &a) -> py::object {
            return with_counts([&](auto type) -> py::object {
                using Count = typename decltype(type)::type;
                SizeTree<Count> desc;
                // Only field 1 of each entry, the size of the sub-search space, is needed. Keys
                // that are not paths are skipped.
                for (py::handle item : tree_items(a["tree_desc"])) {
                    std::optional<Path> path = to_path(item[py::int_(0)]);
                    if (path) desc.insert_or_assign(*path, Count::of(item[py::int_(1)][py::int_(1)]));
                }
                // The number of positions is len() of the dict, whereas position_lists stops at
                // the first missing key.
                const size_t positions = py::len(a["self"].attr("matching_colids_by_arg"));
                std::optional<Path> node = to_path(a["current_node_id"]);
                if (!node) zk::raise(PyExc_TypeError, "a node id is a tuple of integers");
                CumulTree<Count> cumul;
                // Accumulation starts at current_node_id, with current_cumul as the offset of
                // everything to its left.
                cumulate(desc, positions, *node, Count::of(a["current_cumul"]), cumul);
                py::object out = a["current_cumul_tree"];
                // Entries are written in post_order, descendants before ancestors, so the dict's
                // insertion order follows the recursion.
                for (const Path &path : post_order(cumul)) {
                    const auto &entry = cumul.at(path);
                    out[path_tuple(path)] = py::make_tuple(entry.first.object(), entry.second.object());
                }
                return out;
            });
        },
        cumul_doc);
    cls.def("_get_node_id", {arg("self"), arg("cumul_tree"), arg("current_node_id"), arg("index")},
            [](zk::Args &a) -> py::object {
                return with_counts([&](auto type) -> py::object {
                    using Count = typename decltype(type)::type;
                    // Descends from current_node_id through the caller's cumulative tree toward
                    // the leaf whose range holds index. It returns None when route finds no leaf.
                    CumulTree<Count> cumul = read_cumul<Count>(a["cumul_tree"]);
                    const size_t positions = py::len(a["self"].attr("matching_colids_by_arg"));
                    std::optional<Path> node = to_path(a["current_node_id"]);
                    if (!node) zk::raise(PyExc_TypeError, "a node id is a tuple of integers");
                    auto leaf = route(cumul, positions, *node, Count::of(a["index"]));
                    if (!leaf) return py::none();
                    return path_tuple(*leaf);
                });
            });
    cls.def("get_candidate", {arg("self"), arg("index")}, [shipped](zk::Args &a) -> py::object {
        py::object self = a["self"];
        // When a tree method is overridden, the whole lookup runs through the Python protocol:
        // build the tree, accumulate it, then decode.
        if (!shipped->serve(self)) {
            py::object tree = self.attr("get_tree_desc")();
            py::object cumul = self.attr("compute_cumul_left_tree_size")(tree);
            return self.attr("_get_candidate")(cumul, tree, a["index"]);
        }
        return with_counts([&](auto type) -> py::object {
            using Count = typename decltype(type)::type;
            Built<Count> built(self);
            const Count index = Count::of(a["index"]);
            // A leaf's offset is the total size of everything to its left, so r is the rank inside
            // the leaf's own sub-space. For example, offset 10 and index 13 give r = 3, which
            // decode turns into one token per position from the node's lists.
            auto leaf = route(built.cumul, built.lists.size(), {}, index);
            // With no leaf for this index, a KeyError on None is raised.
            if (!leaf) key_error(py::none());
            auto entry = built.cumul.find(*leaf);
            if (entry == built.cumul.end()) key_error(path_tuple(*leaf));
            const Count r = index - entry->second.first;
            zk::check_assert(Count(0) <= r);
            // The leaf's node is found by a linear scan of the built nodes. A path with no node
            // raises KeyError with that path.
            for (const auto &node : built.nodes)
                if (node.path == *leaf)
                    return candidate_of(built.ids, decode(built.ids, node.lists, r));
            key_error(path_tuple(*leaf));
        });
    });
    cls.def("_get_candidate", {arg("self"), arg("cumul_tree"), arg("desc_tree"), arg("index")},
            [](zk::Args &a) -> py::object {
                // Field 0 of the leaf's cumulative entry is its left offset. Field 2 of its
                // description entry is the sequence of colid lists on its path, and only those
                // lists are numbered.
                py::object leaf = a["self"].attr("_get_node_id")(a["cumul_tree"], py::tuple(), a["index"]);
                py::object offset = a["cumul_tree"][leaf][py::int_(0)];
                std::vector<py::list> lists;
                for (py::handle list : py::iter(a["desc_tree"][leaf][py::int_(2)])) lists.push_back(snapshot(list));
                py::object r = a["index"] - offset;
                zk::check_assert(r >= py::int_(0));
                Ids ids(lists);
                std::vector<Tokens> tokens = tokens_of(ids, lists);
                return with_counts([&](auto type) -> py::object {
                    using Count = typename decltype(type)::type;
                    return candidate_of(ids, decode(ids, tokens, Count::of(r)));
                });
            });
    // finish() returns the class object, whose own methods are the ones the shipped check compares
    // against.
    shipped->capture(cls.finish());
}

}  // namespace

// The abstract class is registered first, because the other two look it up on the module as their
// base.
void register_descriptors(py::module_ &m) {
    register_abstract(m);
    register_singleton(m);
    register_space(m);
}

}  // namespace candidate_forge
