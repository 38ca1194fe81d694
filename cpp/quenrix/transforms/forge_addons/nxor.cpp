// NXOR: the product of two columns' deviations from their fit-time means.
#include "forge_addons.hpp"

#include "class_builder.hpp"

using zk::arg;
using namespace forge_addons;

// Registers the NXOR class, whose fit stores the np.mean of X's first and second columns as m1 and
// m2 and ignores y. Transform reads those means, so fit must run first, and returns the
// elementwise product of each column's deviation from its mean: with means 2 and 5, row (3, 4)
// gives 1 × -1 = -1.
void register_nxor(py::module_ &m) {
    zk::ClassBuilder cls(m, "NXOR");
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"], X = a["X"];
        py::object first = column(X, py::int_(0)), second = column(X, py::int_(1));
        py::object mean = m.attr("np").attr("mean");
        self.attr("m1") = mean(first);
        self.attr("m2") = mean(second);
        return py::reinterpret_borrow<py::object>(self);
    });
    cls.def("transform", {arg("self"), arg("X")}, [](zk::Args &a) -> py::object {
        py::handle self = a["self"], X = a["X"];
        py::object first = column(X, py::int_(0)), second = column(X, py::int_(1));
        return (first - self.attr("m1")) * (second - self.attr("m2"));
    });
    cls.finish();
}
