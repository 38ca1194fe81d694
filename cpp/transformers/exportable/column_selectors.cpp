// ColumnSelector and NumpyColumnSelector: keep the columns named by an index
// list.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

#include <string>

namespace py = pybind11;
using zk::arg;

void register_column_selector(py::module_ &m) {
    zk::ClassBuilder cls(m, "ColumnSelector", exportable::estimator_bases(m));
    cls.doc("\n    Selects a subset of columns for a given numpy array or subset of elements of a "
            "list\n    ");
    cls.def(
        "__init__",
        {arg("self"), arg("columns_indices_list"), arg("activate_flag", py::bool_(true))},
        [](zk::Args &a) -> py::object {
            a[0].attr("activate_flag") = a[2];
            a[0].attr("columns_indices_list") = a[1];
            a[0].attr("columns_selected_flag") = false;
            return py::none();
        },
        "\n\n        :param columns_indices_list: list of indices to select numpy columns or list "
        "elements\n        :param activate_flag: determines whether transformer is active or "
        "not\n        ");
    exportable::def_plain_fit(cls, m, exportable::Steps{
        true, nullptr,
        {"ColumnSelector: Starting fit(", "ColumnSelector: Ending fit(", true, "",
        /*list_form=*/true}});
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        // The gate is tested inside the work: closed, it also resets the flag.
        static const exportable::Steps steps{
            false, nullptr,
            {"ColumnSelector: Starting transform(", "ColumnSelector: Ending transform(", true,
             "", /*list_form=*/true},
            /*width_check_flag=*/"activate_flag"};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            if (!zk::truthy(self.attr("activate_flag"))) {
                self.attr("columns_selected_flag") = false;
                return py::reinterpret_borrow<py::object>(X);
            }
            py::object result = m.attr("numpy_select_columns")(
                X, py::arg("columns_indices_list") = self.attr("columns_indices_list"));
            py::tuple pair = py::tuple(result);
            if (pair.size() < 2)
                zk::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got " +
                                                std::to_string(pair.size()) + ")");
            if (pair.size() > 2)
                zk::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
            self.attr("columns_selected_flag") = pair[1];
            return pair[0];
        });
    });
    cls.finish();
}

void register_numpy_column_selector(py::module_ &m) {
    zk::ClassBuilder cls(m, "NumpyColumnSelector", exportable::estimator_bases(m));
    cls.doc("\n    Selects a subset of columns of a numpy array\n    ");
    static const std::vector<zk::NoneDefault> defaults = {
        {"columns", [] { return py::list(); }}};
    cls.def("__init__", {arg("self"), arg("columns", py::none())},
            [](zk::Args &a) -> py::object {
                a[0].attr("columns") = a[1];
                zk::fill_none_defaults(a[0], defaults);
                return py::none();
            });
    zk::def_none_defaults_set_params(cls, defaults);
    exportable::def_plain_fit(cls, m);
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        static const exportable::Steps steps{
            true, nullptr,
            {"NumpyColumnSelector: Starting transform(", "NumpyColumnSelector: Ending transform("}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            if (!zk::truthy(self.attr("columns")))
                return py::reinterpret_borrow<py::object>(X);
            return exportable::take_columns(X, self.attr("columns"));
        });
    });
    cls.finish();
}
