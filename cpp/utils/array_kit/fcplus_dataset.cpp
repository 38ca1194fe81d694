// Dataset-level checks: missing values and text-typed columns of a column or
// of every column of a table, by the verdict of numpy_whatis.
#include "fcplus_parts.hpp"

#include "host.hpp"

namespace fcplus {
namespace {

using zk::arg;

enum class Hit { Missing, NonNumeric, Either };

bool hit(Hit test, py::handle misslist, py::handle dtype_str) {
    bool missing = zk::truthy(misslist);
    bool non_numeric = is_code(dtype_str, "char_str") || is_code(dtype_str, "int_str") ||
                       is_code(dtype_str, "float_str");
    switch (test) {
    case Hit::Missing: return missing;
    case Hit::NonNumeric: return non_numeric;
    case Hit::Either: return missing || non_numeric;
    }
    return false;
}

// Visits the columns of X in order (X itself when one-dimensional) with its
// numpy_whatis verdict, until `visit` returns false.
template <typename Visit>
void each_verdict(const py::module_ &m, py::handle X, py::handle markers, Visit visit) {
    if (zk::equals(X.attr("ndim"), py::int_(1))) {
        auto verdict = whatis(m, X, markers);
        visit(0, verdict.first, verdict.second);
        return;
    }
    const Py_ssize_t n = zk::as_count(X.attr("shape")[py::int_(1)]);
    for (Py_ssize_t j = 0; j < n; ++j) {
        auto verdict = whatis(m, X[py::make_tuple(py::slice(), j)], markers);
        if (!visit(j, verdict.first, verdict.second)) return;
    }
}

// True when no column of X is a hit; stops at the first hit.
Method table_check(py::module_ m, const char *name, Hit test) {
    return {name,
            {arg("X"), arg("missing_values_reference_list", py::none())},
            [m, test](zk::Args &a) -> py::object {
                bool flag = true;
                each_verdict(m, a[0], resolve_markers(m, a[1]),
                             [&](Py_ssize_t, py::handle misslist, py::handle dtype_str) {
                                 if (hit(test, misslist, dtype_str)) flag = false;
                                 return flag;
                             });
                return py::bool_(flag);
            }};
}

// The indices of the columns of X that are hits.
Method listing(py::module_ m, const char *name, Hit test) {
    return {name,
            {arg("X"), arg("missing_values_reference_list", py::none())},
            [m, test](zk::Args &a) -> py::object {
                py::list columns;
                each_verdict(m, a[0], resolve_markers(m, a[1]),
                             [&](Py_ssize_t j, py::handle misslist, py::handle dtype_str) {
                                 if (hit(test, misslist, dtype_str)) columns.append(j);
                                 return true;
                             });
                return columns;
            }};
}

}  // namespace

Method is_dataset_preprocessed(py::module_ m) {
    return table_check(m, "is_dataset_preprocessed", Hit::Either);
}

Method is_dataset_missing(py::module_ m) {
    return table_check(m, "is_dataset_missing", Hit::Missing);
}

Method get_dataset_missing_columns(py::module_ m) {
    return listing(m, "get_dataset_missing_columns", Hit::Missing);
}

Method is_dataset_numeric(py::module_ m) {
    return table_check(m, "is_dataset_numeric", Hit::NonNumeric);
}

Method get_dataset_non_numeric_columns(py::module_ m) {
    return listing(m, "get_dataset_non_numeric_columns", Hit::NonNumeric);
}

Method is_column_missing(py::module_ m) {
    return {"is_column_missing",
            {arg("column"), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                auto verdict = whatis(m, a[0], resolve_markers(m, a[1]));
                return py::bool_(zk::truthy(verdict.first));
            }};
}

}  // namespace fcplus
