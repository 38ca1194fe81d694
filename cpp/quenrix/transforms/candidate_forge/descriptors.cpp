// The candidate-space descriptors: the abstract protocol, a space of one
// given candidate, and the general space of ordered tuples of distinct
// column ids, counted and indexed through its trees (candidate_space.hpp).
#include "registrations.hpp"

#include "candidate_space.hpp"
#include "class_builder.hpp"
#include "host.hpp"

#include <algorithm>

namespace candidate_forge {
namespace {

using zk::arg;
using namespace space;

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
    PyObject *list = PySequence_List(value.ptr());
    if (!list) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(list);
}

// The lists of positions 0, 1, ... as the descriptor holds them now (up to
// the first position it has no list for).
std::vector<py::list> position_lists(py::handle self) {
    py::object by_arg = self.attr("matching_colids_by_arg");
    std::vector<py::list> out;
    for (size_t k = 0;; ++k) {
        py::object list = by_arg.attr("get")(k);
        if (list.is_none()) return out;
        out.push_back(snapshot(list));
    }
}

std::vector<Tokens> tokens_of(const Ids &ids, const std::vector<py::list> &lists) {
    std::vector<Tokens> out;
    for (const py::list &list : lists) out.push_back(ids.tokens(list));
    return out;
}

SizeTree sizes_of(const std::vector<Node> &nodes) {
    SizeTree out;
    for (const Node &node : nodes) out[node.path] = node.product;
    return out;
}

py::tuple entry_of(const Ids &ids, const Node &node) {
    py::list lists;
    for (const Tokens &tokens : node.lists) {
        py::list ids_list;
        for (int64_t token : tokens) ids_list.append(ids.object(token));
        lists.append(ids_list);
    }
    py::tuple sizes(node.sizes.size());
    for (size_t i = 0; i < node.sizes.size(); ++i) sizes[i] = from_count(node.sizes[i]);
    return py::make_tuple(node.subset_size, from_count(node.product), lists, sizes);
}

// The whole space of the descriptor, built natively.
struct Built {
    std::vector<py::list> lists;
    Ids ids;
    std::vector<Node> nodes;
    CumulTree cumul;

    explicit Built(py::handle self) : lists(position_lists(self)), ids(lists) {
        build_tree(ids, tokens_of(ids, lists), 0, {}, {}, {}, nodes);
        cumulate(sizes_of(nodes), lists.size(), {}, 0, cumul);
    }
};

// The paths of a cumulative tree in the order the recursion stores them:
// a node's children (ascending) and their subtrees before the node itself.
std::vector<Path> post_order(const CumulTree &cumul) {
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

py::object candidate_of(const Ids &ids, const Tokens &chosen) {
    if (chosen.size() == 1) return ids.object(chosen[0]);
    py::tuple out(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) out[i] = ids.object(chosen[i]);
    return out;
}

void register_abstract(py::module_ &m) {
    zk::ClassBuilder cls(m, "AbstractCandidatesSpaceDescriptor", py::make_tuple(m.attr("ABC")));
    cls.def_abstract("get_size", {arg("self")}, [](zk::Args &) { return py::object(); });
    cls.def_abstract("get_candidate", {arg("self"), arg("index")},
                     [](zk::Args &) { return py::object(); });
    cls.finish();
}

void register_singleton(py::module_ &m) {
    zk::ClassBuilder cls(m, "SingletonCandidateSpaceDescriptor",
                         py::make_tuple(m.attr("AbstractCandidatesSpaceDescriptor")));
    cls.def("__init__", {arg("self"), arg("candidate")}, [](zk::Args &a) -> py::object {
        a["self"].attr("candidate") = a["candidate"];
        return py::none();
    });
    cls.def("get_size", {arg("self")}, [](zk::Args &) -> py::object { return py::int_(1); });
    cls.def("get_candidate", {arg("self"), arg("index")}, [](zk::Args &a) -> py::object {
        if (zk::equals(a["index"], py::int_(0))) return a["self"].attr("candidate");
        PyErr_SetNone(PyExc_IndexError);
        throw py::error_already_set();
    });
    cls.finish();
}

void register_space(py::module_ &m) {
    zk::ClassBuilder cls(m, "CandidatesSpaceDescriptor",
                         py::make_tuple(m.attr("AbstractCandidatesSpaceDescriptor")));
    cls.def("__init__", {arg("self")}, [](zk::Args &a) -> py::object {
        a["self"].attr("matching_colids_by_arg") = py::dict();
        return py::none();
    });
    cls.def("get_size", {arg("self")}, [](zk::Args &a) -> py::object {
        py::object self = a["self"], by_arg = self.attr("matching_colids_by_arg");
        if (py::len(by_arg) == 0 || py::len(by_arg[py::int_(0)]) == 0) return py::int_(0);
        return self.attr("_get_size")();
    });
    cls.def("_get_size", {arg("self")}, [](zk::Args &a) -> py::object {
        Built built(a["self"]);
        auto whole = built.cumul.find(Path{});
        if (whole == built.cumul.end()) key_error(py::tuple());
        return from_count(whole->second.second);
    });
    cls.def("add_dimension_spec", {arg("self"), arg("matching_colids")},
            [](zk::Args &a) -> py::object {
                py::object by_arg = a["self"].attr("matching_colids_by_arg");
                by_arg[py::int_(py::len(by_arg))] = a["matching_colids"];
                return py::none();
            });
    cls.def("get_tree_desc", {arg("self")}, [](zk::Args &a) -> py::object {
        return a["self"].attr("_build_tree_desc")(0, py::list(), py::dict(), py::none());
    });
    cls.def(
        "_build_tree_desc",
        {arg("self"), arg("arg_index"), arg("colids_on_path"), arg("current_tree"),
         arg("current_node_id")},
        [](zk::Args &a) -> py::object {
            py::object tree = a["current_tree"];
            py::object by_arg = a["self"].attr("matching_colids_by_arg");
            if (by_arg.attr("get")(a["arg_index"]).is_none()) return tree;
            const auto k = static_cast<size_t>(to_count(a["arg_index"]));
            std::vector<py::list> lists = position_lists(a["self"]);
            std::vector<py::list> on_path;
            std::vector<Count> parent_sizes;
            Path parent;
            if (k > 0) {
                for (py::handle list : py::iter(a["colids_on_path"])) on_path.push_back(snapshot(list));
                py::object entry = tree[a["current_node_id"]];
                for (py::handle size : py::iter(entry[py::int_(3)]))
                    parent_sizes.push_back(to_count(size));
                parent = to_path(a["current_node_id"]);
            }
            std::vector<py::list> all_lists = lists;
            all_lists.insert(all_lists.end(), on_path.begin(), on_path.end());
            Ids ids(all_lists);
            std::vector<Node> nodes;
            build_tree(ids, tokens_of(ids, lists), k, tokens_of(ids, on_path), parent_sizes,
                       parent, nodes);
            for (const Node &node : nodes) tree[path_tuple(node.path)] = entry_of(ids, node);
            return tree;
        },
        tree_doc);
    cls.def("compute_cumul_left_tree_size", {arg("self"), arg("tree")},
            [](zk::Args &a) -> py::object {
                return a["self"].attr("_compute_cumul_left_tree_size")(a["tree"], py::tuple(),
                                                                      py::dict(), 0);
            });
    cls.def(
        "_compute_cumul_left_tree_size",
        {arg("self"), arg("tree_desc"), arg("current_node_id"), arg("current_cumul_tree"),
         arg("current_cumul")},
        [](zk::Args &a) -> py::object {
            SizeTree desc;
            for (auto item : py::dict(a["tree_desc"]))
                desc[to_path(item.first)] = to_count(item.second[py::int_(1)]);
            CumulTree cumul;
            const size_t positions = py::len(a["self"].attr("matching_colids_by_arg"));
            cumulate(desc, positions, to_path(a["current_node_id"]), to_count(a["current_cumul"]),
                     cumul);
            py::object out = a["current_cumul_tree"];
            for (const Path &path : post_order(cumul)) {
                const auto &entry = cumul.at(path);
                out[path_tuple(path)] = py::make_tuple(from_count(entry.first), from_count(entry.second));
            }
            return out;
        },
        cumul_doc);
    cls.def("_get_node_id", {arg("self"), arg("cumul_tree"), arg("current_node_id"), arg("index")},
            [](zk::Args &a) -> py::object {
                CumulTree cumul;
                for (auto item : py::dict(a["cumul_tree"]))
                    cumul[to_path(item.first)] = {to_count(item.second[py::int_(0)]),
                                                  to_count(item.second[py::int_(1)])};
                const size_t positions = py::len(a["self"].attr("matching_colids_by_arg"));
                auto leaf = route(cumul, positions, to_path(a["current_node_id"]), to_count(a["index"]));
                if (!leaf) return py::none();
                return path_tuple(*leaf);
            });
    cls.def("get_candidate", {arg("self"), arg("index")}, [](zk::Args &a) -> py::object {
        Built built(a["self"]);
        const Count index = to_count(a["index"]);
        auto leaf = route(built.cumul, built.lists.size(), {}, index);
        if (!leaf) key_error(py::none());
        auto entry = built.cumul.find(*leaf);
        if (entry == built.cumul.end()) key_error(path_tuple(*leaf));
        const Count r = index - entry->second.first;
        zk::check_assert(r >= 0);
        for (const Node &node : built.nodes)
            if (node.path == *leaf) return candidate_of(built.ids, decode(built.ids, node.lists, r));
        key_error(path_tuple(*leaf));
    });
    cls.def("_get_candidate", {arg("self"), arg("cumul_tree"), arg("desc_tree"), arg("index")},
            [](zk::Args &a) -> py::object {
                py::object leaf = a["self"].attr("_get_node_id")(a["cumul_tree"], py::tuple(), a["index"]);
                py::object offset = a["cumul_tree"][leaf][py::int_(0)];
                std::vector<py::list> lists;
                for (py::handle list : py::iter(a["desc_tree"][leaf][py::int_(2)])) lists.push_back(snapshot(list));
                const Count r = to_count(a["index"] - offset);
                zk::check_assert(r >= 0);
                Ids ids(lists);
                return candidate_of(ids, decode(ids, tokens_of(ids, lists), r));
            });
    cls.finish();
}

}  // namespace

void register_descriptors(py::module_ &m) {
    register_abstract(m);
    register_singleton(m);
    register_space(m);
}

}  // namespace candidate_forge
