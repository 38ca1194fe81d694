// ColumnSelector and NumpyColumnSelector: keep the columns named by an index
// list.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

#include <pybind11/numpy.h>

#include <string>

namespace py = pybind11;
using zk::arg;

namespace {

bool is_text_value(py::handle value) { return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()); }

// Positions given as a sequence of integers other than a list (a tuple, a
// range, a one-dimensional integer array or object array of integers, numpy
// integers among them) as the list of the same positions, which
// numpy_select_columns takes; anything else as it is.
py::object as_position_list(py::handle indices) {
    py::object same = py::reinterpret_borrow<py::object>(indices);
    if (indices.is_none() || PyList_Check(indices.ptr()) || is_text_value(indices) ||
        !PySequence_Check(indices.ptr()))
        return same;
    if (py::isinstance<py::array>(indices)) {
        py::array array = py::reinterpret_borrow<py::array>(indices);
        const char kind = array.dtype().kind();
        if (array.ndim() != 1 || (kind != 'i' && kind != 'u' && kind != 'O')) return same;
    }
    py::list positions;
    for (py::handle entry : py::iter(indices)) {
        py::object item = py::reinterpret_borrow<py::object>(entry);
        if (PyBool_Check(item.ptr()) || !PyIndex_Check(item.ptr())) return same;
        PyObject *position = PyNumber_Index(item.ptr());
        if (!position) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();  // not an integer after all (a numpy bool)
            return same;
        }
        positions.append(py::reinterpret_steal<py::object>(position));
    }
    return positions;
}

// Whether NumpyColumnSelector selects: a sequence (an array, a tuple, a
// range ...) when it is not empty, anything else by its truth (None and 0
// select nothing).
bool selects_columns(py::handle columns) {
    if (columns.is_none()) return false;
    if (PySequence_Check(columns.ptr()) && !is_text_value(columns)) {
        const Py_ssize_t n = PyObject_Length(columns.ptr());
        if (n >= 0) return n > 0;
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();  // unsized (a zero-dimensional array): its truth
    }
    return zk::truthy(columns);
}

}  // namespace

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
                X, py::arg("columns_indices_list") =
                       as_position_list(self.attr("columns_indices_list")));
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
            if (!selects_columns(self.attr("columns")))
                return py::reinterpret_borrow<py::object>(X);
            return exportable::take_columns(X, self.attr("columns"));
        });
    });
    cls.finish();
}
