// CatEncoder: ordinal codes or one-hot columns for categorical columns,
// through the scikit-learn encoder chosen at construction.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// The encoder for the requested encoding and scikit-learn version family.
py::object make_encoder(py::handle encoding, py::handle categories, py::handle dtype,
                        py::handle handle_unknown, py::handle family) {
    // The families 020dev and 019 use CategoricalEncoder, which takes the encoding string itself.
    // Any other family splits the work between OneHotEncoder and OrdinalEncoder.
    if (zk::equals(family, py::str("020dev")) || zk::equals(family, py::str("019")))
        return zk::import_from("sklearn.preprocessing", "CategoricalEncoder")(
            py::arg("encoding") = encoding, py::arg("categories") = categories,
            py::arg("dtype") = dtype, py::arg("handle_unknown") = handle_unknown);
    py::object one_hot = zk::import_from("sklearn.preprocessing", "OneHotEncoder");
    py::object ordinal = zk::import_from("sklearn.preprocessing", "OrdinalEncoder");
    // onehot asks for a sparse one-hot encoder and onehot-dense for a dense one. ordinal, or any
    // encoding string not matched here, falls through to OrdinalEncoder.
    if (!zk::equals(encoding, py::str("ordinal"))) {
        bool sparse = zk::equals(encoding, py::str("onehot"));
        if (sparse || zk::equals(encoding, py::str("onehot-dense")))
            return zk::compat::one_hot_encoder(one_hot, categories, sparse, dtype,
                                               handle_unknown);
    }
    // OrdinalEncoder is given only categories and dtype, so handle_unknown has no effect on this
    // path.
    return ordinal(py::arg("categories") = categories, py::arg("dtype") = dtype);
}

// The encoder for the current settings.
void build_encoder(py::handle self) {
    // A brand-new encoder replaces the old one, so any fitted state of the previous encoder is
    // dropped and fit must run again.
    self.attr("encoder") =
        make_encoder(self.attr("encoding"), self.attr("categories"), self.attr("dtype"),
                     self.attr("handle_unknown"), self.attr("sklearn_version_family"));
}

}  // namespace

void register_cat_encoder(py::module_ &m) {
    zk::ClassBuilder cls(m, "CatEncoder", exportable::estimator_bases(m));
    cls.doc("\n    This is a template for classes\n    ");
    // The default for sklearn_version_family is read from the module's
    // global_sklearn_version_family once, when the class is registered, not on each construction.
    cls.def("__init__",
            {arg("self"), arg("encoding"), arg("categories"), arg("dtype"), arg("handle_unknown"),
             arg("sklearn_version_family", m.attr("global_sklearn_version_family")),
             arg("activate_flag", py::bool_(true))},
            [](zk::Args &a) -> py::object {
                py::handle self = a[0];
                self.attr("encoding") = a[1];
                self.attr("categories") = a[2];
                self.attr("dtype") = a[3];
                self.attr("handle_unknown") = a[4];
                self.attr("sklearn_version_family") = a[5];
                self.attr("activate_flag") = a[6];
                // build_encoder runs last because it reads all five settings assigned above.
                build_encoder(self);
                return py::none();
            });
    // set_params on any of these five names rebuilds the encoder. activate_flag is left out, since
    // the encoder never reads it.
    zk::def_rebuilding_set_params(
        cls, {"encoding", "categories", "dtype", "handle_unknown", "sklearn_version_family"},
        build_encoder);
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                static const exportable::Steps steps{
                    true, "activate_flag", {"CatEncoder: Starting fit(", "CatEncoder: Ending fit("}};
                py::handle self = a[0], X = a[1], y = a[2];
                return exportable::fit_skeleton(m, self, X, steps, [&] {
                    py::object encoder = self.attr("encoder");
                    encoder.attr("fit")(X, y);
                    // categories_found keeps the fitted encoder's categories_, so they stay
                    // reachable even after set_params swaps in a new, unfitted encoder.
                    self.attr("categories_found") = encoder.attr("categories_");
                });
            });
    exportable::def_wrapped_transform(
        cls, m,
        exportable::Steps{false, "activate_flag",
                          {"CatEncoder: Starting transform(", "CatEncoder: Ending transform("}},
        "encoder");
    cls.finish();
}
