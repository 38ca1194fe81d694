// TB2: one new estimator of a class fitted per qualifying ordered pair of
// distinct columns of a frame; its transform appends the estimators' outputs
// to a copy of the frame.
#include "registrations.hpp"

#include "fitted_output.hpp"
#include "dtype_names.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

namespace candidate_forge {

using zk::arg;

namespace {

// Whether column `label` of df passes side 1 or 2 (datatypes, then predicates).
bool passes(py::handle self, py::handle df, py::handle label, int side) {
    // The datatype test runs first and short-circuits. Constraint predicates are only called for
    // columns whose dtype is accepted.
    py::object column = df[label];
    py::object accepted = self.attr(side == 1 ? "datatypes1" : "datatypes2");
    if (!dtype_listed(accepted, column.attr("dtype"))) return false;
    // side picks both the datatype list above and the predicate method here, so side 1 and side 2
    // are checked independently.
    return zk::truthy(self.attr(side == 1 ? "all_fc1_satisifed" : "all_fc2_satisifed")(column));
}

// The one-column frame of df at the column labelled `label`. Pairs hold
// labels; they are looked up by label, which for a frame made from an array
// is its position.
py::object one_column(py::handle df, py::handle label) {
    py::list positions;
    // get_loc turns the label into a position. Wrapping that position in a list makes iloc return
    // a one-column frame rather than a series.
    positions.append(df.attr("columns").attr("get_loc")(label));
    return df.attr("iloc")[py::make_tuple(all_rows(), positions)];
}

void register_tb2_construction(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("__init__",
            {arg("self"), arg("tans_class"), arg("name"), arg("datatypes1"),
             arg("feat_constraints1"), arg("datatypes2"), arg("feat_constraints2"),
             arg("tgraph", py::none()), arg("apply_all", py::bool_(true))},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], name = a["name"];
                // Unlike TB1, no column-name, dtype or JSON-object arguments are taken or stored.
                for (const char *key : {"apply_all", "tgraph", "tans_class"})
                    self.attr(key) = a[key];
                self.attr("name") = name.is_none()
                                        ? a["tans_class"].attr("__class__").attr("__name__")
                                        : name;
                self.attr("datatypes1") = a["datatypes1"];
                self.attr("datatypes2") = a["datatypes2"];
                // A None constraint list on either side becomes an empty list.
                for (const char *key : {"feat_constraints1", "feat_constraints2"})
                    self.attr(key) = a[key].is_none() ? py::list() : a[key];
                // Like TB1, the uid uses the name argument as passed, even when the stored name
                // fell back to the class name.
                self.attr("uid") = make_uid(m, "TB2-", name);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
}

// The estimator's output as a frame, by the exact name of its type; an
// array's unset cells reach pandas as None.
py::object as_frame(py::handle output) {
    py::object pd = zk::import("pandas");
    // to_numpy drops the series' name, so the frame gets the default column label 0. A csr_matrix
    // is densified with toarray before framing.
    if (class_named(output, "Series")) return pd.attr("DataFrame")(output.attr("to_numpy")());
    if (class_named(output, "csr_matrix")) return pd.attr("DataFrame")(output.attr("toarray")());
    return pd.attr("DataFrame")(zk::kernels::unset_as_none(output));
}

py::object tansform(py::module_ &m, zk::Args &a) {
    py::object self = a["self"];
    py::object input = frame_of(m, a["X"]);
    // work is a shallow copy, so the columns inserted into it never appear in input. Pairs are
    // always read from the original columns.
    py::object work = input.attr("copy")(py::arg("deep") = false);
    py::str name(self.attr("name"));
    py::object estimators = self.attr("tobjects_");
    // k walks tobjects_ in step with col_id_pairs_, so the k-th pair is transformed by the k-th
    // fitted estimator.
    Py_ssize_t k = 0;
    for (py::handle pair : self.attr("col_id_pairs_")) {
        py::object first = pair[py::int_(0)], second = pair[py::int_(1)];
        py::object output = estimators[py::int_(k++)].attr("transform")(
            one_column(input, first), one_column(input, second));
        py::object frame = as_frame(output);
        // For the pair (0, 2), sources is "(0__2)".
        py::str sources(py::str("(") + py::str(first) + py::str("__") + py::str(second) +
                        py::str(")"));
        py::list labels(frame.attr("columns"));
        for (size_t j = 0; j < labels.size(); ++j) {
            // With a name of f and the pair (0, 2), a single output column is named f(0__2). With
            // several outputs, output column 1 is named f_1(0__2).
            py::str proposed(labels.size() == 1
                                 ? name + sources
                                 : name + py::str("_") + py::str(labels[j]) + sources);
            // The proposal is checked against work's columns as they stand. These include columns
            // inserted earlier in this loop, so repeated proposals still get distinct names.
            py::object new_name = m.attr("DataUtils").attr("get_unique_column_name")(
                proposed, work.attr("columns"));
            py::object values = frame.attr("iloc")[py::make_tuple(all_rows(), py::int_(j))];
            // Inserting at the current length appends at the end. to_numpy drops the output's
            // index, so values line up by row position, not by index label.
            work.attr("insert")(py::len(work.attr("columns")), new_name,
                                values.attr("to_numpy")());
        }
    }
    // The replacement covers the whole frame, original columns included. Any nulls left over are
    // only reported, and the frame is still returned.
    py::object result = work.attr("replace")(non_finite(m), 0);
    // still_null is one boolean for the whole frame, not a per-column report.
    py::object still_null = result.attr("isnull")().attr("to_numpy")().attr("any")();
    if (zk::truthy(still_null))
        zk::print(py::str("Null values in newly transformed df through ") + name +
                  py::str(" : ") + py::str(still_null) + py::str(" "));
    return result;
}

void register_tb2_fit(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("fit", {arg("self"), arg("X"), arg("y")}, [m](zk::Args &a) mutable -> py::object {
        py::object self = a["self"];
        for (const char *key : {"datatypes1", "datatypes2"})
            self.attr(key) = m.attr("resolve_basic_datatypes")(self.attr(key));
        py::object df = frame_of(m, a["X"]);
        self.attr("col_id_pairs_") = self.attr("get_candidates")(df);
        py::object tgraph = self.attr("tgraph");
        // Pairs are capped only when a tgraph exists and its per-node maximum is not None.
        // Otherwise every valid pair is fitted.
        if (!tgraph.is_none() && !tgraph.attr("max_feature_generate_one_node").is_none())
            self.attr("col_id_pairs_") = self.attr("reduce_count_of_candidates")(
                self.attr("col_id_pairs_"), tgraph.attr("max_feature_generate_one_node"));
        // Each pair gets a fresh tans_class() instance, fitted on two one-column frames: first the
        // side-1 column, then the side-2 column.
        fit_estimators(self, self.attr("col_id_pairs_"), [&] { return self.attr("tans_class")(); },
                       [&](py::handle estimator, py::handle pair) {
                           return estimator.attr("fit")(one_column(df, pair[py::int_(0)]),
                                                        one_column(df, pair[py::int_(1)]));
                       });
        return self;
    });
}

}  // namespace

void register_tb2(py::module_ &m) {
    zk::ClassBuilder cls(m, "TB2", transformer_bases(m));
    register_tb2_construction(cls, m);
    cls.def("tansform", transform_params(),
            [m](zk::Args &a) mutable -> py::object { return tansform(m, a); });
    cls.def("get_candidates_space_descriptor",
            {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], df = a["df"];
                py::object descriptor = m.attr("CandidatesSpaceDescriptor")();
                // The two dimensions are filtered separately, so a label that passes both sides
                // appears in both lists. get_candidates, unlike this space, drops pairs of a
                // column with itself.
                for (int side : {1, 2}) {
                    py::list labels;
                    for (py::handle label : df.attr("columns"))
                        if (passes(self, df, label, side)) labels.append(label);
                    descriptor.attr("add_dimension_spec")(labels);
                }
                return descriptor;
            });
    // If columns a, b and c pass both sides, the pairs are (a,b), (a,c), (b,a), (b,c), (c,a),
    // (c,b). That is 3 × 2 ordered pairs, in column order.
    cls.def("get_candidates", {arg("self"), arg("df")}, [](zk::Args &a) -> py::object {
        py::object self = a["self"], df = a["df"];
        py::list labels(df.attr("columns"));
        py::list pairs;
        for (py::handle first : labels) {
            if (!passes(self, df, first, 1)) continue;
            // The side-2 check is repeated for every qualifying first column.
            for (py::handle second : labels)
                if (!zk::equals(first, second) && passes(self, df, second, 2))
                    pairs.append(py::make_tuple(first, second));
        }
        return pairs;
    });
    def_namestr(cls);
    register_tb2_fit(cls, m);
    for (int side : {1, 2}) {
        const char *list_name = side == 1 ? "feat_constraints1" : "feat_constraints2";
        cls.def(side == 1 ? "all_fc1_satisifed" : "all_fc2_satisifed", {arg("self"), arg("dfc")},
                [m, list_name](zk::Args &a) mutable -> py::object {
                    py::object self = a["self"], dfc = a["dfc"];
                    // The column's own name serves as the name that constraints_satisfied
                    // receives.
                    py::object name = dfc.attr("name");
                    return py::bool_(
                        constraints_satisfied(m, self, self.attr(list_name), dfc, name));
                });
    }
    cls.def("exec_tr", {arg("self"), arg("i"), arg("df_")}, [](zk::Args &a) -> py::object {
        py::object self = a["self"], df = a["df_"], i = a["i"];
        py::object pair = self.attr("col_id_pairs_")[i];
        auto series = [&df](py::handle label) -> py::object {
            // A scalar position passed to iloc yields a series. Here the estimator therefore
            // receives series, while fit and tansform pass one-column frames.
            return df.attr("iloc")[py::make_tuple(all_rows(),
                                                  df.attr("columns").attr("get_loc")(label))];
        };
        return self.attr("tobjects_")[i].attr("transform")(series(pair[py::int_(0)]),
                                                          series(pair[py::int_(1)]));
    });
    // transform is tansform, so that fit_transform and pipelines work.
    py::object klass = cls.finish();
    // The alias is set on the finished class, and it refers to the same function object as
    // tansform.
    klass.attr("transform") = klass.attr("__dict__")["tansform"];
}

}  // namespace candidate_forge
