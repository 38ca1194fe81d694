// Categorical and numerical columns: the distinct-value rule for numeric
// columns, the categorical rule on the inferred value category, its
// negations, and the table scans listing the columns that pass.
#include "fcplus_parts.hpp"

#include "distinct_report.hpp"
#include "host.hpp"

namespace fcplus {
namespace {

using zk::arg;

bool less(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object categorical(const py::module_ &m, const char *test, py::handle column,
                       py::handle markers) {
    return checks(m).attr(test)(column, py::arg("missing_values_reference_list") = markers);
}

// The indices of the columns of X that pass the given check.
Method scan(py::module_ m, const char *name, const char *test) {
    return {name,
            {arg("X"), arg("missing_values_reference_list", py::none())},
            [m, test](zk::Args &a) -> py::object {
                py::object X = a[0], markers = a[1];
                py::list found;
                if (zk::equals(X.attr("ndim"), py::int_(1))) {
                    if (zk::truthy(categorical(m, test, X.attr("reshape")(-1, 1), markers)))
                        found.append(0);
                    return found;
                }
                const Py_ssize_t n = zk::as_count(X.attr("shape")[py::int_(1)]);
                for (Py_ssize_t j = 0; j < n; ++j) {
                    py::object column = X[py::make_tuple(py::slice(), j)];
                    if (zk::truthy(categorical(m, test, column, markers))) found.append(j);
                }
                return found;
            }};
}

// The negation of the categorical rule.
Method negation(py::module_ m, const char *name, const char *column_param) {
    return {name,
            {arg(column_param), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                return py::bool_(
                    !zk::truthy(categorical(m, "is_column_categorical", a[0], a[1])));
            }};
}

}  // namespace

// Categorical when there are fewer than uni_max distinct values and fewer
// than uni_ratio per row, or exactly two, or at most four in under 30 rows.
Method is_num_column_categorical(py::module_ m) {
    return {"is_num_column_categorical",
            {arg("dfc"), arg("uni_max", py::int_(100)), arg("uni_ratio", py::float_(0.1))},
            [m](zk::Args &a) -> py::object {
                py::object dfc = a[0];
                const Py_ssize_t u = zk::distinct_count_reporting(m, dfc);
                const Py_ssize_t n = py::len(dfc);
                if (n == 0) zk::raise(PyExc_ZeroDivisionError, "float division");
                const double ratio = static_cast<double>(u) / static_cast<double>(n);
                if (less(py::int_(u), a[1]) && less(py::float_(ratio), a[2]))
                    return py::bool_(true);
                return py::bool_(u == 2 || (u <= 4 && n <= 29));
            }};
}

// Text categories are categorical; integer-valued numbers by the
// distinct-value rule over the rows that are not markers; nothing else.
Method is_column_categorical(py::module_ m) {
    return {"is_column_categorical",
            {arg("y"), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                py::object y = a[0];
                auto [misslist, dtype_str] = whatis(m, y, resolve_markers(m, a[1]));
                if (is_code(dtype_str, "int_str") || is_code(dtype_str, "char_str"))
                    return py::bool_(true);
                if (!is_code(dtype_str, "int_num") && !is_code(dtype_str, "float_int_num"))
                    return py::bool_(false);
                py::object values = zk::truthy(misslist) ? kept_array(m, y, misslist) : y;
                return checks(m).attr("is_num_column_categorical")(
                    values, py::arg("uni_max") = 100, py::arg("uni_ratio") = 0.1);
            }};
}

Method find_categorical_columns(py::module_ m) {
    return scan(m, "find_categorical_columns", "is_column_categorical");
}

Method is_numerical(py::module_ m) { return negation(m, "is_numerical", "y"); }

Method find_numerical_columns(py::module_ m) {
    return scan(m, "find_numerical_columns", "is_numerical");
}

// Categorical with more than two distinct values, markers counted.
Method is_column_categorical_mult_cats(py::module_ m) {
    return {"is_column_categorical_mult_cats",
            {arg("dfc"), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                py::object answer = categorical(m, "is_column_categorical", a[0], a[1]);
                if (!zk::truthy(answer)) return answer;
                return py::bool_(zk::distinct_count(m, a[0]) > 2);
            }};
}

Method is_column_not_categorical(py::module_ m) {
    return negation(m, "is_column_not_categorical", "dfc");
}

}  // namespace fcplus
