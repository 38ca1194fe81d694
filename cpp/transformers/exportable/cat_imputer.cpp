// CatImputer: scikit-learn's SimpleImputer for categorical columns, behind an
// activation switch.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

void register_cat_imputer(py::module_ &m) {
    zk::ClassBuilder cls(m, "CatImputer", exportable::estimator_bases(m));
    cls.doc("\n    This is a wrapper for categorical imputer\n    ");
    cls.def("__init__",
            {arg("self"), arg("strategy"), arg("missing_values"),
             arg("sklearn_version_family", m.attr("global_sklearn_version_family")),
             arg("activate_flag", py::bool_(true))},
            [m](zk::Args &a) -> py::object {
                py::handle self = a[0];
                // All four settings are stored on self before build_imputer is called with self.
                self.attr("sklearn_version_family") = a[3];
                self.attr("strategy") = a[1];
                self.attr("missing_values") = a[2];
                self.attr("activate_flag") = a[4];
                // The imputer is built during construction, so an instance holds one before any
                // fit.
                exportable::build_imputer(m, self);
                return py::none();
            });
    // set_params rebuilds the imputer only when strategy or missing_values are among the names.
    // Unlike CatEncoder, a new sklearn_version_family set here does not trigger a rebuild.
    zk::def_rebuilding_set_params(cls, {"strategy", "missing_values"},
                                  [m](py::handle self) { exportable::build_imputer(m, self); });
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                static const exportable::Steps steps{
                    true, "activate_flag", {"CatImputer: Starting fit(", "CatImputer: Ending fit("}};
                py::handle self = a[0], X = a[1], y = a[2];
                // y is passed on to the imputer's fit. The Steps name activate_flag as the
                // attribute the skeleton consults around this work, together with the start and
                // end log messages.
                return exportable::fit_skeleton(
                    m, self, X, steps, [&] { self.attr("imputer").attr("fit")(X, y); });
            });
    exportable::def_wrapped_transform(
        cls, m,
        exportable::Steps{false, "activate_flag",
                          {"CatImputer: Starting transform(", "CatImputer: Ending transform("}},
        "imputer");
    cls.finish();
}
