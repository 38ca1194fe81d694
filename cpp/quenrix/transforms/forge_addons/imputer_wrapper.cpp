// ImputerWrapper: fills the missing values of a frame with the module's
// imputer and gives back a frame with the fit-time column dtypes.
#include "forge_addons.hpp"

#include "class_builder.hpp"
#include "host.hpp"

using zk::arg;
using namespace forge_addons;

namespace {

// X with its columns in the order seen at fit. The imputer matches columns by
// position, so a frame whose columns come in another order is reordered
// first; a frame that lacks fit columns or brings others is refused rather
// than filled with another column's statistics.
py::object in_fit_order(py::handle self, py::handle X) {
    // Unfitted: the imputer reports it.
    if (!py::hasattr(self, "dtypes_")) return py::reinterpret_borrow<py::object>(X);
    py::object columns = X.attr("columns");
    py::object fit_columns = self.attr("dtypes_").attr("index");
    if (zk::truthy(columns.attr("equals")(fit_columns)))
        return py::reinterpret_borrow<py::object>(X);
    bool same_set = zk::truthy(columns.attr("is_unique")) &&
                    zk::truthy(fit_columns.attr("is_unique")) &&
                    py::len(columns) == py::len(fit_columns) &&
                    zk::truthy(fit_columns.attr("isin")(columns).attr("all")());
    if (!same_set)  // the message stays a Python str: labels need not be UTF-8
        zk::raise_with(
            PyExc_ValueError,
            py::str("ImputerWrapper: the columns of X {} are not the columns seen at fit {}")
                .format(zk::builtin("list")(columns), zk::builtin("list")(fit_columns)));
    return X.attr("reindex")(py::arg("columns") = fit_columns);
}

}  // namespace

void register_imputer_wrapper(py::module_ &m) {
    zk::ClassBuilder cls(m, "ImputerWrapper");
    cls.def("__init__", {arg("self")}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        self.attr("sklimputr") = m.attr("Imputer")();
        self.attr("name") = "Imputer";
        self.attr("uid") = make_uid(m, "TA2-", self.attr("name"));
        self.attr("long_name") = self.attr("uid");
        return py::none();
    });
    cls.def("fit", {arg("self"), arg("X"), arg("y")}, [](zk::Args &a) -> py::object {
        py::handle self = a["self"], X = a["X"];
        self.attr("sklimputr").attr("fit")(X, a["y"]);
        self.attr("dtypes_") = X.attr("dtypes");
        return py::reinterpret_borrow<py::object>(self);
    });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        py::object X = in_fit_order(self, a["X"]);
        // np.asarray: a global pandas output setting of scikit-learn leaves
        // the result as it is.
        py::object imputed = self.attr("sklimputr").attr("transform")(X);
        py::object filled = m.attr("np").attr("asarray")(imputed);
        py::object frame =
            m.attr("pd").attr("DataFrame")(filled, py::arg("columns") = X.attr("columns"));
        py::dict dtypes = self.attr("dtypes_").attr("to_dict")();
        return frame.attr("astype")(py::arg("dtype") = dtypes);
    });
    cls.finish();
}
