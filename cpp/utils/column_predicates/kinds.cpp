// Predicates on a column's dtype, its name and the range of its values.
#include "compat.hpp"
#include "date_presence.hpp"
#include "dates.hpp"
#include "function.hpp"
#include "host.hpp"
#include "offset_mix.hpp"
#include "predicates.hpp"

#include <string>

namespace py = pybind11;
using zk::arg;

namespace {

// Python's `item in container`.
bool is_member(py::handle list, py::handle item) {
    int found = PySequence_Contains(list.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

bool contains(py::handle text, const char *word) { return is_member(text, py::str(word)); }

// The part of a column name before its first "(".
py::object name_head(py::handle name) { return name.attr("split")("(")[py::int_(0)]; }

py::object compare(py::handle x, int bound, int op) {
    PyObject *r = PyObject_RichCompare(x.ptr(), py::int_(bound).ptr(), op);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// A float column whose name head holds one of the words and whose sampled
// values all lie within [-bound, bound].
py::object coordinate_test(py::module_ &m, py::handle column, py::handle name,
                           const char *long_word, const char *short_word, int bound) {
    py::object column_name;
    if (name.is_none()) {
        if (!py::hasattr(column, "name")) return py::bool_(false);  // unnamed
        column_name = py::str(column.attr("name"));
    } else {
        column_name = py::reinterpret_borrow<py::object>(name);
    }
    py::object first = py::hasattr(column, "iloc") ? column.attr("iloc")[py::int_(0)]
                                                   : column[py::int_(0)];
    if (!PyFloat_Check(first.ptr()) &&
        !is_member(m.attr("DataUtils").attr("FloatDataTypes")(),
                   py::str(zk::compat::numpy_kind(column.attr("dtype")))))
        return py::bool_(false);
    py::object head = name_head(column_name);
    if (!contains(head, long_word) && !contains(head, short_word)) return py::bool_(false);
    py::object sample = column.attr("sample")(1000, py::arg("replace") = true);
    // The range function runs on every sampled value, then all() decides:
    // x <= bound and x >= -bound, with Python's comparisons; pd.NA (a
    // nullable column's missing cell) is out of range, as NaN is.
    py::list results;
    for (py::handle x : sample) {
        if (zk::compat::is_pandas_na(x.ptr())) {
            results.append(py::bool_(false));
            continue;
        }
        py::object r = compare(x, bound, Py_LE);
        if (zk::truthy(r)) r = compare(x, -bound, Py_GE);
        results.append(r);
    }
    return py::bool_(zk::truthy(zk::builtin("all")(results)));
}

// A numpy text array (dtype kind 'U'), which the date test reads as the
// object array of its texts, as the date reading does: the same texts get
// the same answer whatever array holds them.
bool is_numpy_text_array(py::handle column) {
    return py::isinstance<py::array>(column) &&
           py::reinterpret_borrow<py::array>(column).dtype().kind() == 'U';
}

}  // namespace

void register_kind_predicates(py::module_ &m) {
    zk::def(m, "is_string_in_datetime_format", {arg("column")}, [](zk::Args &a) -> py::object {
        if (!zk::compat::is_text_column(a[0]) && !is_numpy_text_array(a[0]))
            return py::bool_(false);
        try {
            // A column without a single date (every cell missing or empty)
            // is no date column: a later batch holding a text would fail.
            return py::bool_(zk::dates::holds_a_date(zk::dates::read(a[0])));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
            zk::offset_mix::report(e);  // a refusal detection names in a warning
            return py::bool_(false);
        }
    });
    zk::def(m, "is_epoch", {arg("column")}, [](zk::Args &a) -> py::object {
        py::object column = a[0];
        if (zk::compat::dtype_name(column.attr("dtype")) != "int64" || !py::hasattr(column, "name"))
            return py::bool_(false);
        py::str name(column.attr("name"));
        if (zk::truthy(name.attr("endswith")("__dt"))) return py::bool_(true);
        py::object lower = name.attr("lower")();
        return py::bool_(contains(lower, "date") || contains(lower, "time") ||
                         contains(lower, "epoch"));
    });
    zk::def(m, "is_longitude", {arg("column"), arg("name", py::none())},
            [m](zk::Args &a) mutable {
                return coordinate_test(m, a[0], a[1], "longitude", "long", 180);
            });
    zk::def(m, "is_latitude", {arg("column"), arg("name", py::none())},
            [m](zk::Args &a) mutable {
                return coordinate_test(m, a[0], a[1], "latitude", "lat", 90);
            });
    zk::def(m, "is_distance", {arg("column")}, [m](zk::Args &a) -> py::object {
        py::object column = a[0];
        if (!is_member(m.attr("DataUtils").attr("NumericDataTypes")(),
                       py::str(zk::compat::numpy_kind(column.attr("dtype")))))
            return py::bool_(false);
        if (!py::hasattr(column, "name")) return py::bool_(false);
        return py::bool_(contains(name_head(py::str(column.attr("name"))), "distance"));
    });
}
