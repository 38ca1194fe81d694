// NumImputer: scikit-learn's SimpleImputer for numeric columns that keeps the
// output as wide as the input: columns that were all missing at fit come back
// as columns of zeros in their places.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// strategy != "constant", with Python's != semantics.
bool not_constant(py::handle strategy) {
    int r = PyObject_RichCompareBool(strategy.ptr(), py::str("constant").ptr(), Py_NE);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Puts a zero column back at each position of `bad_columns` (ascending
// indices of the input), into Y that lacks them. With no position, inserting
// would only copy a plain 2-D array: Y itself is kept.
py::object reinsert_zero_columns(const py::module_ &m, py::handle self, py::object Y) {
    py::list insertion_indices;
    py::ssize_t i = 0;
    for (py::handle b : self.attr("bad_columns")) insertion_indices.append(b - py::int_(i++));
    if (insertion_indices.empty() && zk::kernels::is_plain_ndarray(Y) &&
        py::reinterpret_borrow<py::array>(Y).ndim() == 2)
        return Y;
    return m.attr("np").attr("insert")(Y, insertion_indices, 0, py::arg("axis") = 1);
}

}  // namespace

void register_num_imputer(py::module_ &m) {
    zk::ClassBuilder cls(m, "NumImputer", exportable::estimator_bases(m));
    cls.doc("\n    This is a wrapper for numerical imputer\n    ");
    cls.def("__init__",
            {arg("self"), arg("strategy"), arg("missing_values"),
             arg("activate_flag", py::bool_(true))},
            [m](zk::Args &a) -> py::object {
                py::handle self = a[0];
                self.attr("strategy") = a[1];
                self.attr("missing_values") = a[2];
                self.attr("activate_flag") = a[3];
                exportable::build_imputer(m, self);
                return py::none();
            });
    zk::def_rebuilding_set_params(cls, {"strategy", "missing_values"},
                                  [m](py::handle self) { exportable::build_imputer(m, self); });
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                static const exportable::Steps steps{
                    false, "activate_flag", {"NumImputer: Starting fit(", "NumImputer: Ending fit("}};
                py::handle self = a[0], X = a[1], y = a[2];
                return exportable::fit_skeleton(m, self, X, steps, [&] {
                    if (not_constant(self.attr("strategy"))) {
                        const py::ssize_t columns = zk::as_count(X.attr("shape")[py::int_(1)]);
                        py::list bad_columns;
                        for (py::ssize_t c = 0; c < columns; ++c) {
                            py::object column = exportable::take_columns(X, py::int_(c));
                            if (zk::truthy(m.attr("is_all_missing")(column,
                                                                     self.attr("missing_values"))))
                                bad_columns.append(c);
                        }
                        self.attr("bad_columns") = bad_columns;
                    }
                    self.attr("imputer").attr("fit")(X, y);
                });
            });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        static const exportable::Steps steps{
            false, "activate_flag",
            {"NumImputer: Starting transform(", "NumImputer: Ending transform("}};
        py::handle self = a[0], X = a[1];
        py::object Y = exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            py::object Y = X.attr("astype")(zk::builtin("float"));
            Y = self.attr("imputer").attr("transform")(Y);
            if (not_constant(self.attr("strategy"))) {
                try {
                    Y = reinsert_zero_columns(m, self, Y);
                } catch (py::error_already_set &) {
                    // No columns to put back (or none that fit): Y stays the imputer's.
                }
            }
            return Y;
        });
        if (zk::import("sys").attr("flags").attr("optimize").cast<int>() == 0)
            zk::check_assert(zk::equals(X.attr("shape"), Y.attr("shape")));
        return Y;
    });
    cls.finish();
}
