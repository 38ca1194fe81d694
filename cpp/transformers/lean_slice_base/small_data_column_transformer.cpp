// SmallDataColumnTransformer: the column-reference hooks around one column
// function `func`, whose result is appended to X as new right-hand columns.
#include "small_data_column_transformer.hpp"

#include "class_builder.hpp"
#include "handling.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// A comparison as Python's operators make it, answered by its truth value.
bool compares(py::handle left, py::handle right, int op) {
    py::object result = py::reinterpret_steal<py::object>(
        PyObject_RichCompare(left.ptr(), right.ptr(), op));
    if (!result) throw py::error_already_set();
    return zk::truthy(result);
}

// A pandas result of dates with a time zone (a DatetimeIndex or Series of
// one, or an object one of Timestamps) as an object array whose missing
// dates (NaT) are None: numpy stacks a missing date without time zone as
// None, and a missing date reads alike whatever zones its column holds.
// Anything else as given.
py::object missing_dates_as_none(py::handle transformed) {
    PyObject *loaded = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas");
    py::object result = py::reinterpret_borrow<py::object>(transformed);
    if (!loaded) return result;  // no pandas result without pandas
    py::object pd = py::reinterpret_borrow<py::object>(loaded);
    if (!py::isinstance(transformed, pd.attr("Index")) &&
        !py::isinstance(transformed, pd.attr("Series")))
        return result;
    py::object dtype = transformed.attr("dtype");
    const bool objects =
        py::isinstance<py::dtype>(dtype) && py::reinterpret_borrow<py::dtype>(dtype).kind() == 'O';
    if (!objects && !py::isinstance(dtype, pd.attr("DatetimeTZDtype"))) return result;
    py::array cells = transformed.attr("to_numpy")(py::arg("dtype") = "O", py::arg("copy") = true);
    if (cells.ndim() != 1) return result;
    py::object nat = pd.attr("NaT");
    char *data = static_cast<char *>(cells.mutable_data());
    for (py::ssize_t i = 0; i < cells.shape(0); ++i)
        if (zk::kernels::object_at(data + i * cells.strides(0)) == nat.ptr())
            zk::kernels::store_object(data + i * cells.strides(0), Py_None);
    return std::move(cells);
}

}  // namespace

void register_small_data_column_transformer(py::module_ &m) {
    zk::ClassBuilder cls(
        m, "SmallDataColumnTransformer",
        py::make_tuple(m.attr("ColumnTransformer"), m.attr("SmallDataTransformer")));
    auto self_class = cls.handle();

    py::object init = zk::make_function(
        "__init__", "SmallDataColumnTransformer.__init__", m.attr("__name__").cast<std::string>(),
        {arg("self"), arg("func"), zk::varargs("args"), zk::varkw("kwargs")},
        [self_class](zk::Args &a) -> py::object {
            a[0].attr("func") = a[1];
            zk::builtin("super")(*self_class, a[0]).attr("__init__")(*a["args"], **a["kwargs"]);
            return py::none();
        });
    cls.attr("__init__", m.attr("abc").attr("abstractmethod")(init));

    // Logs a failed trial transformation and answers False instead of raising.
    cls.def("is_colref_valid", {arg("self"), arg("X"), arg("column_ref")},
            [m](zk::Args &a) -> py::object {
                py::object self = a[0], X = a[1], column_ref = a[2];
                try {
                    self.attr("perform_transformation")(X, column_ref);
                    return py::bool_(true);
                } catch (py::error_already_set &error) {
                    if (!error.matches(PyExc_Exception)) throw;
                    zk::Handling handling(error);
                    py::object message =
                        py::str("Error accessing column reference {0}, X has type: {1}, "
                                "error='{2}'")
                            .attr("format")(column_ref, py::type::of(X).attr("__name__"),
                                            error.value());
                    m.attr("logging").attr("error")(message, py::arg("exc_info") = true);
                }
                return py::bool_(false);
            });

    // func(X, column_ref) when pass_x_and_col_ref_only is set, func(*columns)
    // for a tuple reference, func(X[:, column_ref]) otherwise; the result is
    // stacked on the right of X, a missing date as None.
    cls.def("perform_transformation", {arg("self"), arg("X"), arg("column_ref")},
            [m](zk::Args &a) -> py::object {
                py::object self = a[0], X = a[1], column_ref = a[2];
                py::object transformed;
                if (zk::truthy(self.attr("pass_x_and_col_ref_only"))) {
                    transformed = self.attr("func")(X, column_ref);
                } else if (PyTuple_Check(column_ref.ptr())) {
                    py::object func = self.attr("func");
                    transformed = func(*self.attr("slice_into_tuple")(X, column_ref));
                } else {
                    py::object func = self.attr("func");
                    transformed = func(X[py::make_tuple(py::slice(), column_ref)]);
                }
                return m.attr("np").attr("column_stack")(
                    py::make_tuple(X, missing_dates_as_none(transformed)));
            });

    cls.def("perform_delete", {arg("self"), arg("X"), arg("column_ref")},
            [m](zk::Args &a) -> py::object {
                return m.attr("np").attr("delete")(a[1], a[2], 1);
            });

    // The columns of a tuple reference; an index outside [0, width) raises
    // AssertionError, also when assertions are disabled.
    cls.def("slice_into_tuple", {arg("self"), arg("X"), arg("column_ref_tuple")},
            [](zk::Args &a) -> py::object {
                py::object X = a[1];
                py::list columns;
                py::int_ zero(0);
                for (py::handle column : a[2]) {
                    if (!compares(zero, column, Py_LE) ||
                        !compares(column, X.attr("shape")[py::int_(1)], Py_LT))
                        zk::raise_with(PyExc_AssertionError,
                                       py::str("Column out of range: {}, X has {} columns.")
                                           .attr("format")(column, X.attr("shape")[py::int_(1)]));
                    columns.append(X[py::make_tuple(py::slice(), column)]);
                }
                return py::tuple(columns);
            });
    cls.finish();
}
