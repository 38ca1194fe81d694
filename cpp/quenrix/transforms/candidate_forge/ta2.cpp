// TA2: a function of two columns applied to every admissible ordered
// column pair (one pair per unordered pair for a commutative name).
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "transform_support.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace candidate_forge {
namespace {

using zk::arg;

// Bundles the column tests for fun's two argument slots over one frame.
struct Columns {
    ColumnTests tests;
    py::handle df, col_names;

    Columns(py::module_ &m, py::handle self, py::handle df, py::handle col_names,
            py::handle col_dtypes)
        : tests(m, self, df, col_names, col_dtypes), df(df), col_names(col_names) {}

    // First position: a failing dtype lookup prints the names and the column.
    bool first(py::handle i) {
        auto report = [&] {
            zk::print(col_names);
            print_column(df, i);
        };
        // The first slot is tested with datatypes1 and all_fc1_satisifed. The second slot uses
        // datatypes2 and all_fc2_satisifed and prints no report.
        return tests.qualifies(i, "datatypes1", "all_fc1_satisifed", report);
    }
    bool second(py::handle i) { return tests.qualifies(i, "datatypes2", "all_fc2_satisifed"); }
    // Each call returns tests.columns() again, so the nested loops in get_candidates each iterate
    // from the start.
    py::object range() const { return tests.columns(); }
};

// Each unordered pair once, smaller position first, ascending.
py::list folded(const py::list &pairs) {
    std::vector<std::pair<long long, long long>> out;
    for (py::handle pair : pairs) {
        // Positions must cast to long long; anything else raises a cast error.
        long long i = pair[py::int_(0)].cast<long long>(), j = pair[py::int_(1)].cast<long long>();
        out.emplace_back(std::min(i, j), std::max(i, j));
    }
    // Sorting before unique puts duplicates side by side. For example, [(2,0),(0,2),(1,2)] becomes
    // [(0,2),(0,2),(1,2)] and then [(0,2),(1,2)].
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    py::list result;
    for (auto [i, j] : out) result.append(py::make_tuple(i, j));
    return result;
}

}  // namespace

// fit resolves both datatype lists and chooses colid_pairs_. transform runs fun once per pair and
// appends each result as a block.
void register_ta2(py::module_ &m) {
    zk::ClassBuilder cls(m, "TA2", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name"), arg("datatypes1"), arg("feat_constraints1"),
             arg("datatypes2"), arg("feat_constraints2"), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "apply_all", "fun", "tgraph"})
                    self.attr(key) = a[key];
                self.attr("name") =
                    a["name"].is_none() ? py::object(a["fun"].attr("__name__")) : a["name"];
                self.attr("datatypes1") = a["datatypes1"];
                self.attr("datatypes2") = a["datatypes2"];
                self.attr("_datatypes_converted") = false;
                for (const char *key : {"feat_constraints1", "feat_constraints2"})
                    self.attr(key) = a[key].is_none() ? py::object(py::list()) : a[key];
                self.attr("uid") = make_uid(m, "TA2-", a["name"]);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });

    cls.def("transform",
            transform_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                py::object graph = self.attr("tgraph");
                // Unlike TA1, any truthy multiprocessing value enables parallel work.
                const bool parallel = !graph.is_none() && zk::truthy(graph.attr("multiprocessing"));
                py::object pairs = self.attr("colid_pairs_");
                // The work items are indices into colid_pairs_; exec_tr looks up each pair by its
                // index.
                py::object items = zk::builtin("range")(py::len(pairs));
                py::list blocks = computed_blocks(m, self, X, items, parallel, a["n_jobs"]);
                NewColumns added;
                for (size_t i = 0; i < blocks.size(); ++i)
                    added.add_from_sources(m, self, blocks[i], pairs[py::int_(i)]);
                return added.appended(m, self, blocks, X, a["return_new_cols_only"]);
            });

    cls.def("get_candidates_space_descriptor",
            {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                Columns columns(m, a["self"], a["df"], a["col_names"], a["col_dtypes"]);
                py::list firsts, seconds;
                // The descriptor gets two dimensions: the positions that qualify for the first
                // slot, then those for the second.
                for (py::handle i : columns.range())
                    if (columns.first(i)) firsts.append(i);
                for (py::handle i : columns.range())
                    if (columns.second(i)) seconds.append(i);
                py::object desc = m.attr("CandidatesSpaceDescriptor")();
                desc.attr("add_dimension_spec")(firsts);
                desc.attr("add_dimension_spec")(seconds);
                return desc;
            });
    cls.def("get_candidates", {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                Columns columns(m, self, a["df"], a["col_names"], a["col_dtypes"]);
                py::list pairs;
                for (py::handle i : columns.range()) {
                    if (!columns.first(i)) continue;
                    for (py::handle j : columns.range())
                        if (!zk::equals(i, j) && columns.second(j)) pairs.append(py::make_tuple(i, j));
                }
                py::object desc = self.attr("get_candidates_space_descriptor")(
                    a["df"], a["col_names"], a["col_dtypes"]);
                // The size check runs on the unfolded ordered pairs, before any folding for
                // commutative names.
                zk::check_assert(zk::equals(desc.attr("get_size")(), py::int_(pairs.size())));
                py::object commutative = m.attr("TransformBase").attr("GetCommutativeTransformNames")();
                py::object name = self.attr("name");
                // PySequence_Contains returns -1 on error; throwing error_already_set re-raises
                // the pending Python exception.
                int found = PySequence_Contains(commutative.ptr(), name.ptr());
                if (found < 0) throw py::error_already_set();
                // For a commutative name, (0,1) and (1,0) fold into the single pair (0,1).
                return found ? py::object(folded(pairs)) : py::object(pairs);
            });
    cls.def("exec_tr", {arg("self"), arg("i"), arg("df_")}, [m](zk::Args &a) mutable -> py::object {
        py::object df = a["df_"];
        py::object pair = a["self"].attr("colid_pairs_")[a["i"]];
        py::handle self = a["self"];
        // fun gets the first column's values, then the second's, in the pair's order.
        py::object result = self.attr("fun")(declared_values(self, df, pair[py::int_(0)]),
                                             declared_values(self, df, pair[py::int_(1)]));
        return new_block(m, result, df);
    });
    def_namestr(cls);

    cls.def("fit",
            fit_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                ColumnInfo info = fit_column_info(m, a);
                // No stale candidates survive a failed search.
                self.attr("colid_pairs_") = py::none();
                // Both datatype lists are replaced by their resolved names before the descriptor
                // is built, so the slot tests see resolved names.
                for (const char *key : {"datatypes1", "datatypes2"})
                    self.attr(key) = m.attr("resolve_basic_datatypes")(self.attr(key));
                py::object desc =
                    self.attr("get_candidates_space_descriptor")(X, info.names, info.dtypes);
                // The sampled result is stored directly; None falls back to the full search below.
                self.attr("colid_pairs_") = sampled_candidates(self, desc);
                if (self.attr("colid_pairs_").is_none()) {
                    py::object candidates = self.attr("get_candidates")(X, info.names, info.dtypes);
                    py::list pairs;
                    // The list is stored before it is filled. Each candidate is reduced to a
                    // 2-tuple of its first two elements.
                    self.attr("colid_pairs_") = pairs;
                    for (py::handle c : py::iter(candidates))
                        pairs.append(py::make_tuple(c[py::int_(0)], c[py::int_(1)]));
                }
                return self;
            });
    // Builds a method body that reads the named constraint attribute from self at call time.
    auto check = [m](const char *attr) {
        return [m, attr](zk::Args &a) mutable -> py::object {
            return py::bool_(constraints_satisfied(m, a["self"], a["self"].attr(attr), a["dfc"],
                                                   a["dfcname"]));
        };
    };
    cls.def("all_fc1_satisifed", {arg("self"), arg("dfc"), arg("dfcname")}, check("feat_constraints1"));
    cls.def("all_fc2_satisifed", {arg("self"), arg("dfc"), arg("dfcname")}, check("feat_constraints2"));
    cls.finish();
}

}  // namespace candidate_forge
