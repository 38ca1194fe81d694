// Predicates on the sign and the number of distinct values of a column.
#include "compat.hpp"
#include "distinct_report.hpp"
#include "function.hpp"
#include "host.hpp"
#include "predicates.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// Distinct values over the length; an empty column divides by zero.
double distinct_ratio(Py_ssize_t distinct, py::handle dfc) {
    Py_ssize_t n = py::len(dfc);
    // An empty column raises Python's ZeroDivisionError instead of returning a ratio, so
    // is_categorical and is_lt80pc_unique_int raise on it too.
    if (n == 0) zk::raise(PyExc_ZeroDivisionError, "division by zero");
    return static_cast<double>(distinct) / static_cast<double>(n);
}

py::object compare_minimum(py::handle dfc, int op) {
    py::object minimum = zk::compat::column_minimum(dfc);
    // Uses Python's own comparison of the column minimum with 0 and hands back whatever object it
    // yields unchanged, which need not be a Python bool; op is Py_GT for is_positive and Py_GE for
    // is_non_negative.
    PyObject *result = PyObject_RichCompare(minimum.ptr(), py::int_(0).ptr(), op);
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

void register_distribution_predicates(py::module_ &m) {
    // Looks predicates up on the module when called, so the predicates built on others use
    // whatever is bound under that name at that moment.
    auto call = [m](const char *name, py::handle dfc) { return m.attr(name)(dfc); };

    zk::def(m, "is_positive", {arg("dfc")},
            [](zk::Args &a) { return compare_minimum(a[0], Py_GT); });
    zk::def(m, "is_non_negative", {arg("dfc")},
            [](zk::Args &a) { return compare_minimum(a[0], Py_GE); });
    zk::def(m, "is_not_all_non_negative", {arg("dfc")}, [call](zk::Args &a) -> py::object {
        return py::bool_(!zk::compat::single_bool(call("is_non_negative", a[0])));
    });
    zk::def(m, "is_categorical", {arg("dfc")}, [m](zk::Args &a) mutable -> py::object {
        Py_ssize_t distinct = zk::distinct_count_reporting(m, a[0]);
        double ratio = distinct_ratio(distinct, a[0]);
        // For example, 15 distinct values in 200 rows give a ratio of 0.075, so the column is
        // categorical; 15 in 100 rows give 0.15, so it is not; exactly 2 distinct values count as
        // categorical at any length.
        return py::bool_((distinct < 20 && ratio < 0.1) || distinct == 2);
    });
    zk::def(m, "is_lt80pc_unique_int", {arg("dfc")}, [m](zk::Args &a) mutable -> py::object {
        Py_ssize_t distinct = zk::distinct_count_reporting(m, a[0]);
        // For example, 70 distinct values in 100 rows give 0.7, which is below 0.8, so the answer
        // is true.
        return py::bool_(distinct_ratio(distinct, a[0]) < 0.8);
    });
    zk::def(m, "is_constant", {arg("dfc")}, [m](zk::Args &a) -> py::object {
        return py::bool_(zk::distinct_count(m, a[0]) == 1);
    });
    zk::def(m, "is_categorical_mult_cats", {arg("dfc")},
            [m, call](zk::Args &a) -> py::object {
                py::object categorical = call("is_categorical", a[0]);
                // A false result is passed back as it came from is_categorical and is not turned
                // into a bool, so the distinct count is only taken for categorical columns.
                if (!zk::truthy(categorical)) return categorical;
                return py::bool_(zk::distinct_count(m, a[0]) > 2);
            });
    zk::def(m, "is_not_categorical", {arg("dfc")}, [call](zk::Args &a) -> py::object {
        return py::bool_(!zk::truthy(call("is_categorical", a[0])));
    });
}
