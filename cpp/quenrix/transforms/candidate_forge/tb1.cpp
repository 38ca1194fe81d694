// TB1: one new estimator of a class fitted per qualifying column; transform
// appends each estimator's columns, sequentially or in a process pool.
#include "registrations.hpp"

#include "fitted_output.hpp"
#include "host.hpp"

namespace candidate_forge {

using zk::arg;

namespace {

// The column position of an entry of colids_: the entry itself (a capped
// fit draws bare ids from its one-position space), or the element of a
// one-element tuple.
py::object position_of(py::handle entry) {
    // Either form of an entry gives the same position: the entry (3,) and the entry 3 both give 3,
    // so transform can index col_names_ and col_as_json_objects_ with the result.
    if (py::isinstance<py::tuple>(entry)) return entry[py::int_(0)];
    return py::reinterpret_borrow<py::object>(entry);
}

// The qualifying column positions of df, ascending.
py::list qualifying_positions(py::handle self, py::handle df, py::handle col_names,
                              py::handle col_dtypes) {
    // The bound predicate is looked up once and reused for every column that qualifying_columns
    // offers. A column counts only when all_fc_satisifed returns a truthy value for it.
    py::object check = self.attr("all_fc_satisifed");
    return qualifying_columns(df, col_names, col_dtypes, self.attr("datatypes"),
                              [&](py::handle column, py::handle name) {
                                  return zk::truthy(check(column, name));
                              });
}

void register_tb1_construction(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("__init__",
            {arg("self"), arg("tans_class"), arg("name"), arg("datatypes"),
             arg("feat_constraints"), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], name = a["name"];
                // These six arguments are stored unchanged. Validation and defaults, if any,
                // happen where the values are later read.
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "tans_class", "tgraph", "apply_all"})
                    self.attr(key) = a[key];
                self.attr("name") = name.is_none()
                                        ? a["tans_class"].attr("__class__").attr("__name__")
                                        : name;
                self.attr("datatypes") = a["datatypes"];
                // A None constraint list becomes an empty list, so constraints_satisfied always
                // receives a list.
                self.attr("feat_constraints") =
                    a["feat_constraints"].is_none() ? py::list() : a["feat_constraints"];
                // The uid is built from the name argument as passed, not from the fallback name
                // chosen above. A None name therefore reaches make_uid as None.
                self.attr("uid") = make_uid(m, "TB1-", name);
                // long_name is the same object as uid.
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
}

void register_tb1_transform(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("transform", transform_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                // Only the exact False singleton takes this single-column path. Any other value,
                // even a falsy one such as 0, skips the width check.
                if (self.attr("apply_all").ptr() == Py_False && !one_wide(X)) {
                    zk::print(py::str(" More than admissible number of columns provided for "
                                      "transform with apply_all=False for transform ") +
                              py::str(self.attr("name")));
                    // A frame wider than one column produces no output here: the message is
                    // printed and None is returned instead of a frame.
                    return py::none();
                }
                py::object colids = self.attr("colids_");
                // n is the number of fitted entries. computed_blocks gets the indices 0..n-1, and
                // results[k] is read back as the block for entry k.
                Py_ssize_t n = py::len(colids);
                py::object tgraph = self.attr("tgraph");
                // Pooling needs both a tgraph and a truthy multiprocessing flag on it. Without a
                // tgraph the blocks are computed sequentially.
                bool pooled = !tgraph.is_none() && zk::truthy(tgraph.attr("multiprocessing"));
                py::list results = computed_blocks(m, self, X, zk::builtin("range")(n), pooled,
                                                   a["n_jobs"]);
                py::object col_names = self.attr("col_names_");
                py::object inputs = self.attr("col_as_json_objects_");
                MadeColumns out(m, X, col_names, MadeColumns::FunctionNameSuffix);
                for (Py_ssize_t k = 0; k < n; ++k) {
                    py::object nc = results[k];
                    // colids_ may hold bare ids or one-element tuples, depending on how fit chose
                    // them, so the position is unwrapped before indexing.
                    py::object p = position_of(colids[py::int_(k)]);
                    py::list parameters;
                    // Each new block records exactly one parameter: the JSON object of the single
                    // input column it came from.
                    parameters.append(inputs[p]);
                    out.emit(as_array(m, nc, false), self.attr("name"),
                             py::str(col_names[p]), parameters);
                }
                return out.finish(self, a["return_new_cols_only"]);
            });
}

void register_tb1_candidates(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("get_candidates_space_descriptor",
            {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                // The descriptor has exactly one dimension: the ascending list of qualifying
                // column positions.
                py::object descriptor = m.attr("CandidatesSpaceDescriptor")();
                descriptor.attr("add_dimension_spec")(
                    qualifying_positions(a["self"], a["df"], a["col_names"], a["col_dtypes"]));
                return descriptor;
            });
    cls.def("get_candidates", {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [](zk::Args &a) -> py::object {
                // The positions are computed twice, once here and once inside the descriptor. The
                // check below requires both to agree; for example, 4 qualifying columns must give
                // a size of 4.
                py::list positions =
                    qualifying_positions(a["self"], a["df"], a["col_names"], a["col_dtypes"]);
                py::object size = a["self"]
                                      .attr("get_candidates_space_descriptor")(
                                          a["df"], a["col_names"], a["col_dtypes"])
                                      .attr("get_size")();
                zk::check_assert(zk::equals(size, py::int_(py::len(positions))));
                return positions;
            });
}

void register_tb1_fit(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("fit", fit_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                // Column info is fitted first, and then datatypes is replaced by its resolved
                // form. This way, the datatypes filter used while choosing candidates sees the
                // resolved form.
                fit_column_info(m, a);
                self.attr("datatypes") = m.attr("resolve_basic_datatypes")(self.attr("datatypes"));
                py::object colids;
                // apply_all is tested with ordinary truthiness here, unlike the identity test
                // against False in transform.
                if (zk::truthy(self.attr("apply_all"))) {
                    colids = choose_candidates(self, X, "colids_");
                } else if (!one_wide(X)) {
                    zk::print(py::str("More columns than 1 provided for apply_all in transform ") +
                              py::str(self.attr("name")));
                    return py::none();
                } else {
                    py::list first;
                    first.append(0);
                    // With one column, the only entry is position 0. It is stored in colids_ so
                    // that transform and exec_tr read the same single entry.
                    self.attr("colids_") = colids = first;
                }
                // The scope object stays alive until fit returns, so every estimator is fitted
                // inside it.
                ReadingScope scope(self, X);
                // Every qualifying column gets its own fresh tans_class() instance. Its values are
                // reshaped to one column, so 5 values become a (5, 1) array.
                fit_estimators(
                    self, colids, [&] { return self.attr("tans_class")(); },
                    [&](py::handle estimator, py::handle c) {
                        py::object values = declared_values(self, X, c);
                        return estimator.attr("fit")(values.attr("reshape")(-1, 1));
                    });
                return self;
            });
}

}  // namespace

void register_tb1(py::module_ &m) {
    zk::ClassBuilder cls(m, "TB1", transformer_bases(m));
    register_tb1_construction(cls, m);
    register_tb1_transform(cls, m);
    register_tb1_candidates(cls, m);
    def_namestr(cls);
    register_tb1_fit(cls, m);
    cls.def("all_fc_satisifed", {arg("self"), arg("dfc"), arg("dfcname")},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                // constraints_satisfied's answer is wrapped as a Python bool. qualifying_positions
                // then tests it for truthiness.
                return py::bool_(constraints_satisfied(m, self, self.attr("feat_constraints"),
                                                       a["dfc"], a["dfcname"]));
            });
    cls.def("exec_tr", {arg("self"), arg("i"), arg("df_")}, [m](zk::Args &a) mutable -> py::object {
        py::object self = a["self"], i = a["i"], X = a["df_"];
        // The i-th entry selects the input column, and the i-th estimator in tobjects_ transforms
        // it. Both lists are indexed in step.
        py::object in_col = declared_values(self, X, self.attr("colids_")[i]);
        py::object new_cols =
            self.attr("tobjects_")[i].attr("transform")(in_col.attr("reshape")(-1, 1));
        // Sparse and tuple results become arrays first, so that they can be cleaned.
        if (class_named(new_cols, "tuple") ||
            zk::truthy(zk::import("scipy.sparse").attr("issparse")(new_cols)))
            new_cols = as_array(m, new_cols, false);
        // Every result, whether converted above or not, is cleaned against the input frame before
        // it is returned.
        return cleaned_result(m, new_cols, X);
    });
    cls.finish();
}

}  // namespace candidate_forge
