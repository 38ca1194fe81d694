// Random capping of candidate lists and spaces, and column-block assembly.
#include "candidates.hpp"

#include "host.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// The cap applies only to a limit whose class is named exactly "int".
bool is_cap(py::handle limit) { return zk::class_name(limit) == "int"; }

// m distinct indices of range(n), drawn by random.sample, ascending.
py::list sorted_sample(py::module_ &m, py::object n, py::handle limit) {
    // random.sample picks `limit` distinct indices without replacement. The callers have already
    // returned when n <= limit, so here limit < n, and a negative int limit raises ValueError.
    py::list picked = m.attr("random").attr("sample")(zk::builtin("range")(n), limit);
    // Ascending indices keep the picked candidates in their original relative order.
    picked.attr("sort")();
    return picked;
}

// Only the descriptor form of the cap gets this docstring.
const char *descriptor_doc =
    "\n        :param tree_desc: candidates space descriptor\n"
    "        :param max_feature_generate_one_node: maximum number of candidates\n"
    "        :return: returns list of candidates or None of this list should be generated "
    "explicitly by iterating through all combinations\n        ";

}  // namespace

void register_candidate_reduction(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("reduce_count_of_candidates",
            {arg("self"), arg("candidates"), arg("max_feature_generate_one_node")},
            [m](zk::Args &a) mutable -> py::object {
                py::object candidates = a[1], limit = a[2];
                // A None, float or bool limit (bool's class name is "bool") returns the candidates
                // unchanged, and so does a numpy integer.
                if (!is_cap(limit)) return candidates;
                py::int_ n(py::len(candidates));
                // An equal or shorter list comes back as the same object, not a copy. Example: 5
                // candidates and limit 3 sample range(5) to something like [0, 3, 4], giving
                // candidates[0], [3] and [4].
                if (n <= limit) return candidates;
                py::list out;
                for (py::handle index : sorted_sample(m, n, limit))
                    out.append(candidates[index]);
                return out;
            });
    cls.def(
        "reduce_count_of_candidates_from_search_space_descriptor",
        {arg("self"), arg("tree_desc"), arg("max_feature_generate_one_node")},
        [m](zk::Args &a) mutable -> py::object {
            py::object tree_desc = a[1], limit = a[2];
            // None tells the caller to iterate all combinations itself. It is returned both when
            // there is no cap and when the space fits under it.
            if (!is_cap(limit)) return py::none();
            if (tree_desc.attr("get_size")() <= limit) return py::none();
            py::list out;
            // get_size is called a second time here, so it must give the same value as in the
            // check above.
            for (py::handle index : sorted_sample(m, tree_desc.attr("get_size")(), limit))
                out.append(tree_desc.attr("get_candidate")(index));
            return out;
        },
        descriptor_doc);
}

void register_column_assembly(zk::ClassBuilder &cls, py::module_ m) {
    auto joined = [m](py::handle new_cols) {
        // Each block must have the same row count. The tuple() call accepts any iterable of
        // blocks.
        return m.attr("numpy").attr("concatenate")(zk::builtin("tuple")(new_cols),
                                                   py::arg("axis") = 1);
    };
    auto no_columns = [m](py::handle X) {
        py::object numpy = m.attr("numpy");
        // A float32 block with X's row count and zero columns, e.g. X of shape (100, 4) gives
        // (100, 0), so later horizontal joins still line up.
        return numpy.attr("empty")(py::make_tuple(X.attr("shape")[py::int_(0)], 0),
                                   py::arg("dtype") = numpy.attr("float32"));
    };
    cls.def_class("safe_concat_columns", {arg("cls"), arg("new_cols"), arg("X")},
                  [joined, no_columns](zk::Args &a) -> py::object {
                      // None or an empty sequence of blocks falls through to the zero-column
                      // block.
                      if (zk::truthy(a[1])) return joined(a[1]);
                      return no_columns(a[2]);
                  });
    cls.def_class(
        "safe_computed_columns", {arg("cls"), arg("new_cols"), arg("X"), arg("return_only_new")},
        [m, joined, no_columns](zk::Args &a) -> py::object {
            py::object new_cols = a[1], X = a[2];
            bool only_new = zk::truthy(a[3]);
            if (zk::truthy(new_cols)) {
                py::object blocks = joined(new_cols);
                if (only_new) return blocks;
                // X's columns come first and the computed blocks are appended on the right.
                return m.attr("numpy").attr("concatenate")(py::make_tuple(X, blocks),
                                                           py::arg("axis") = 1);
            }
            // With nothing computed, the result is either the zero-column block or X itself (the
            // same object).
            return only_new ? no_columns(X) : X;
        });
}
