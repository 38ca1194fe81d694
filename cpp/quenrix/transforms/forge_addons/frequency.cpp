// Frequency: each value of a column replaced by the number of fit rows that
// hold it. Pair: the unfinished two-column counterpart, never constructed.
#include "forge_addons.hpp"

#include "class_builder.hpp"
#include "host.hpp"

#include <pybind11/numpy.h>

using zk::arg;
using namespace forge_addons;

namespace {

// get_hsh(x): the counts of x, by label; KeyError for a value not counted.
void def_get_hsh(zk::ClassBuilder &cls) {
    cls.def("get_hsh", {arg("self"), arg("x")}, [](zk::Args &a) -> py::object {
        return lookup(a["self"].attr("hsh_"), a["x"]);
    });
}

// frame.iloc[:, 0]
py::object first_column(py::handle frame) { return column(frame.attr("iloc"), py::int_(0)); }

// X itself, or a copy in native byte order of an array in the other one:
// pandas 3 counts such an array but cannot look its values up again.
py::object in_native_order(py::handle X) {
    if (py::isinstance<py::array>(X)) {
        py::object dtype = X.attr("dtype");
        if (!zk::truthy(dtype.attr("isnative")))
            return X.attr("astype")(dtype.attr("newbyteorder")("="));
    }
    return py::reinterpret_borrow<py::object>(X);
}

// frame.groupby([label])[label].count(): the count of each distinct value
// of the first column, by ascending value, missing values left out. A
// numeric column in native byte order under a unique label gets the same
// Series from one value_counts pass.
py::object counts_of(py::handle frame, py::handle label) {
    py::object values = first_column(frame);
    py::object dtype = values.attr("dtype");
    if (zk::truthy(frame.attr("columns").attr("is_unique")) &&
        zk::truthy(py::str("iuf").attr("__contains__")(dtype.attr("kind"))) &&
        zk::truthy(py::getattr(dtype, "isnative", py::bool_(true))))
        return values.attr("value_counts")(py::arg("sort") = false)
            .attr("sort_index")()
            .attr("rename")(label);
    py::list by;
    by.append(label);
    return frame.attr("groupby")(by)[label].attr("count")();
}

}  // namespace

void register_frequency(py::module_ &m) {
    zk::ClassBuilder cls(m, "Frequency");
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        py::object X = in_native_order(a["X"]);
        // Missing values form no group and are counted nowhere.
        py::object counts = grouped_statistic(m, X, 0, Statistic::Count);
        if (counts.is_none()) {
            py::object frame = keys_frame_of(m, X);
            counts = counts_of(frame, frame.attr("columns")[py::int_(0)]);
        }
        self.attr("hsh_") = counts;
        return py::reinterpret_borrow<py::object>(self);
    });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        return a["self"].attr("get_hsh")(first_column(keys_frame_of(m, in_native_order(a["X"]))));
    });
    def_get_hsh(cls);
    cls.finish();
}

void register_pair(py::module_ &m) {
    zk::ClassBuilder cls(m, "Pair");
    cls.def("__init__", {arg("self")}, [](zk::Args &) -> py::object {
        zk::raise(PyExc_ValueError, "Class def not complete");
    });
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [](zk::Args &a) -> py::object {
        // Reads the labels of the first two columns; keeps neither.
        py::object columns = a["X"].attr("columns");
        py::object first = columns[py::int_(0)], second = columns[py::int_(1)];
        return a["self"];
    });
    cls.def("transform", {arg("self"), arg("X")}, [](zk::Args &a) -> py::object {
        return a["self"].attr("get_hsh")(first_column(a["X"]));
    });
    def_get_hsh(cls);
    cls.finish();
}
