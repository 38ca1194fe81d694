// TA1: a function of one column applied to every admissible column.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "transform_support.hpp"

namespace candidate_forge {
namespace {

using zk::arg;

// The admissible column positions of df, ascending; a failing dtype lookup
// prints the column count and the column's values first.
py::list admissible_columns(py::module_ &m, py::handle self, py::handle df, py::handle col_names,
                            py::handle col_dtypes) {
    // ColumnTests wraps the frame, names and dtypes; its columns() supplies the positions to test.
    ColumnTests tests(m, self, df, col_names, col_dtypes);
    py::list colids;
    py::object count = df.attr("shape")[py::int_(1)];
    for (py::handle i : tests.columns()) {
        auto report = [&] {
            zk::print(count);
            print_column(df, i);
        };
        // Each position is tested against the datatypes attribute and the all_fc_satisifed method.
        // report runs only for a failing dtype lookup.
        if (tests.qualifies(i, "datatypes", "all_fc_satisifed", report)) colids.append(i);
    }
    return colids;
}

}  // namespace

// fit stores the chosen positions in colids_. transform then runs fun once per stored position and
// appends one block of new columns for each.
void register_ta1(py::module_ &m) {
    zk::ClassBuilder cls(m, "TA1", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name", py::none()), arg("datatypes", py::none()),
             arg("feat_constraints", py::none()), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                // All nine arguments are stored as given; name and feat_constraints are then
                // defaulted below.
                for (const char *key : {"fun", "tgraph", "apply_all", "col_names", "col_dtypes",
                                        "col_as_json_objects", "name", "datatypes",
                                        "feat_constraints"})
                    self.attr(key) = a[key];
                // A None name becomes the function's __name__; for example, np.log gives "log".
                if (a["name"].is_none()) self.attr("name") = a["fun"].attr("__name__");
                if (a["feat_constraints"].is_none()) self.attr("feat_constraints") = py::list();
                // The uid is built from the resolved name, so a defaulted name still yields a
                // readable uid.
                self.attr("uid") = make_uid(m, "TA1-", self.attr("name"));
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });

    cls.def("transform",
            transform_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                // transform accepts only numpy arrays; a DataFrame fails this assertion.
                zk::check_assert(py::isinstance(X, m.attr("np").attr("ndarray")));
                // The test is identity with False, so only a literal False takes this path. Any
                // width other than 1 then prints a message and returns None instead of raising.
                if (self.attr("apply_all").ptr() == Py_False &&
                    !zk::equals(X.attr("shape")[py::int_(1)], py::int_(1))) {
                    zk::print(py::str(" More than admissible number of columns provided for "
                                      "transform with apply_all=False for transform ") +
                              self.attr("name"));
                    return py::none();
                }
                py::object graph = self.attr("tgraph");
                const bool parallel =
                    !graph.is_none() && graph.attr("multiprocessing").ptr() == Py_True;
                py::object colids = self.attr("colids_");
                // The positions themselves are the work items, so blocks[i] comes from colids[i].
                py::list blocks = computed_blocks(m, self, X, colids, parallel, a["n_jobs"]);
                NewColumns added;
                for (size_t i = 0; i < blocks.size(); ++i)
                    added.add_from_sources(m, self, blocks[i], py::make_tuple(colids[py::int_(i)]));
                return added.appended(m, self, blocks, X, a["return_new_cols_only"]);
            });

    cls.def("get_candidates_space_descriptor",
            {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                py::object desc = m.attr("CandidatesSpaceDescriptor")();
                desc.attr("add_dimension_spec")(
                    admissible_columns(m, a["self"], a["df"], a["col_names"], a["col_dtypes"]));
                return desc;
            });
    cls.def("get_candidates", {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                py::list colids =
                    admissible_columns(m, a["self"], a["df"], a["col_names"], a["col_dtypes"]);
                py::object desc = a["self"].attr("get_candidates_space_descriptor")(
                    a["df"], a["col_names"], a["col_dtypes"]);
                // The descriptor's size must equal the admissible count. Both sides come from
                // admissible_columns, so the column tests run twice here.
                zk::check_assert(zk::equals(desc.attr("get_size")(), py::int_(colids.size())));
                return colids;
            });
    def_namestr(cls);

    cls.def("fit",
            fit_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                ColumnInfo info = fit_column_info(m, a);
                // fit checks apply_all by truthiness, while transform checks for a literal False.
                if (!zk::truthy(self.attr("apply_all"))) {
                    if (!zk::equals(X.attr("shape")[py::int_(1)], py::int_(1))) {
                        zk::print(py::str("More columns than 1 provided for apply_all in transform ") +
                                  self.attr("name"));
                        return py::none();
                    }
                    py::list only_first;
                    only_first.append(0);
                    // Without apply_all, the only candidate is position 0 of a one-column X.
                    self.attr("colids_") = only_first;
                    return self;
                }
                // No stale candidates survive a failed search.
                self.attr("colids_") = py::none();
                py::object desc =
                    self.attr("get_candidates_space_descriptor")(X, info.names, info.dtypes);
                // When sampled_candidates gives None, the full list from get_candidates is used
                // instead.
                py::object sampled = sampled_candidates(self, desc);
                if (!sampled.is_none()) self.attr("colids_") = sampled;
                if (self.attr("colids_").is_none())
                    self.attr("colids_") = self.attr("get_candidates")(X, info.names, info.dtypes);
                return self;
            });

    cls.def("all_fc_satisifed", {arg("self"), arg("dfc"), arg("col_name")},
            [m](zk::Args &a) mutable -> py::object {
                return py::bool_(constraints_satisfied(m, a["self"], a["self"].attr("feat_constraints"),
                                                       a["dfc"], a["col_name"]));
            });
    cls.def("exec_tr", {arg("self"), arg("colid"), arg("df_")}, [m](zk::Args &a) mutable -> py::object {
        py::object df = a["df_"];
        // fun receives the declared values of one column, and new_block builds a block from its
        // result against df.
        return new_block(m, a["self"].attr("fun")(declared_values(a["self"], df, a["colid"])), df);
    });
    cls.finish();
}

}  // namespace candidate_forge
