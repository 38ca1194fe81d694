// TAM: one estimator fitted on the whole matrix; its output columns are the
// new features.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "transform_support.hpp"

#include <string>

namespace candidate_forge {
namespace {

using zk::arg;

// The one candidate of a frame: the tuple of all its column positions.
py::tuple all_columns(py::handle df) {
    // Builds the positions 0 to width-1; for example, a width of 3 gives (0, 1, 2).
    return py::tuple(zk::builtin("range")(df.attr("shape")[py::int_(1)]));
}

// The candidate tuple becomes a list before declared_values, so all of its positions are selected
// at once.
py::object selected(py::handle self, py::handle X, py::handle candidate) {
    return declared_values(self, X, py::list(zk::builtin("list")(candidate)));
}

}  // namespace

// fit gets an estimator from tans_class and fits it on every column. transform names each output
// column name_i and either returns the output or appends it to X.
void register_tam(py::module_ &m) {
    zk::ClassBuilder cls(m, "TAM", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("tans_class"), arg("name"), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "apply_all", "tgraph", "tans_class"})
                    self.attr(key) = a[key];
                self.attr("name") =
                    a["name"].is_none()
                        ? py::object(py::type::of(a["tans_class"]).attr("__name__"))
                        : a["name"];
                self.attr("uid") = make_uid(m, "TAM-", a["name"]);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });

    cls.def("get_candidates_space_descriptor",
            {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) -> py::object {
                // The space holds one candidate, which is the tuple of every column position.
                return m.attr("SingletonCandidateSpaceDescriptor")(all_columns(a["df"]));
            });
    cls.def("get_candidates", {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [](zk::Args &a) -> py::object {
                py::object desc = a["self"].attr("get_candidates_space_descriptor")(
                    a["df"], a["col_names"], a["col_dtypes"]);
                py::list from_desc, expected;
                from_desc.append(desc.attr("get_candidate")(0));
                expected.append(all_columns(a["df"]));
                // Both sides are wrapped in one-element lists so that the descriptor's only
                // candidate is compared with the full position tuple.
                zk::check_assert(zk::equals(from_desc, expected));
                py::list out;
                out.append(all_columns(a["df"]));
                return out;
            });

    cls.def("fit",
            fit_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                ColumnInfo info = fit_column_info(m, a);
                self.attr("trans_class_obj_") =
                    self.attr("get_obj_clone_or_new_class_obj")(self.attr("tans_class"));
                // cands is always a one-element list; fit and transform both read its element 0.
                self.attr("cands") = self.attr("get_candidates")(X, info.names, info.dtypes);
                py::object fitted = self.attr("trans_class_obj_").attr("fit")(
                    selected(self, X, self.attr("cands")[py::int_(0)]));
                // When the estimator's fit returns None, the estimator itself is kept; otherwise
                // the returned object replaces it.
                if (!fitted.is_none()) self.attr("trans_class_obj_") = fitted;
                return self;
            });

    cls.def("transform",
            transform_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                py::object input = selected(self, X, self.attr("cands")[py::int_(0)]);
                py::object output = self.attr("trans_class_obj_").attr("transform")(input);
                // The raw output goes through cleaned, together with X, before its width is read.
                output = cleaned(m, output, X);
                py::list names, dtypes, jsons;
                py::object name = self.attr("name"), col_names = self.attr("col_names_");
                const Py_ssize_t width = extent(output, 1);
                for (Py_ssize_t i = 0; i < width; ++i) {
                    // Names are the transform name plus the column index, for example "PCA_0" and
                    // "PCA_1". unique_name checks each one against the names so far and
                    // col_names_.
                    py::object proposed = name + py::str("_" + std::to_string(i));
                    py::object unique = unique_name(m, proposed, names, col_names);
                    names.append(unique);
                    // Each recorded dtype is that of the matching output column.
                    dtypes.append(column_of(output, py::int_(i)).attr("dtype"));
                    jsons.append(m.attr("DataUtils").attr("get_json_for_name")(unique));
                }
                self.attr("new_column_names_") = names;
                self.attr("new_column_dtypes_") = dtypes;
                self.attr("new_column_as_json_objects_") = jsons;
                // Otherwise X and the output are joined along columns, so both must be 2-D arrays
                // with the same row count.
                if (zk::truthy(a["return_new_cols_only"])) return output;
                return m.attr("np").attr("concatenate")(py::make_tuple(X, output),
                                                        py::arg("axis") = 1);
            });
    cls.finish();
}

}  // namespace candidate_forge
