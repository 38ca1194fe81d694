// Value tests: isint, isfloat, numpy_isintstr, the two monotonic date tests
// and numpy_is_column_datetime.
#include "array_kit.hpp"
#include "dates.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/membership.hpp"

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;

bool isint(py::handle value) { return k::converts_to_int(value.ptr()); }

bool isfloat(py::handle value) { return k::converts_to_float(value.ptr()); }

void def_isint(py::module_ &m) {
    define(
        m, "isint", {arg("value")},
        [](zk::Args &a) -> py::object { return py::bool_(isint(a[0])); },
        "\n    Returns true if argument is integer/float or a string representing an "
        "integer/float\n    :param value: value to be tested\n    :return: true or false\n    ");
}

void def_isfloat(py::module_ &m) {
    define(
        m, "isfloat", {arg("value")},
        [](zk::Args &a) -> py::object { return py::bool_(isfloat(a[0])); },
        "\n    Returns true if argument is float or a string representing an float\n"
        "    :param value: value to be tested\n    :return: true or false\n    ");
}

// Registers numpy_isintstr, which returns True only when no non-marker element of X passes the
// isint test. An empty X, or one holding only markers, gives True. The loop never stops early:
// every row is read and tested even after one has passed.
void def_numpy_isintstr(py::module_ &m) {
    define(
        m, "numpy_isintstr", {arg("X"), arg("missing_values_reference_list", py::none())},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a[0];
            // With None given, the matcher gets an empty list, so no element is skipped.
            py::object markers = a[1].is_none() ? py::list() : a[1];
            const py::ssize_t n = zk::as_count(X.attr("shape")[py::int_(0)]);
            k::Matcher matcher(markers);
            py::object isint_fn = m.attr("isint");
            // If the module's isint attribute has been replaced, the replacement is called through
            // Python. Otherwise the C++ test runs directly.
            const bool own = is_own(isint_fn, "isint");
            // Plain one-dimensional object arrays are read from their buffer. Any other X is
            // indexed through Python as X[i].
            const bool direct = k::is_plain_ndarray(X) &&
                                py::reinterpret_borrow<py::array>(X).ndim() == 1 &&
                                py::reinterpret_borrow<py::array>(X).dtype().kind() == 'O';
            bool flag = true;
            for (py::ssize_t i = 0; i < n; ++i) {
                // Read again each time: isint() may run an element's Python code.
                py::object v = direct ? k::owned_item(py::reinterpret_borrow<py::array>(X), i)
                                      : py::object(X[py::int_(i)]);
                if (matcher.contains(v.ptr())) continue;
                // The result is kept only as a flag, so a later row cannot make it True again.
                if (own ? isint(v) : truth(isint_fn(v))) flag = false;
            }
            return py::bool_(flag);
        },
        "\n    :param X: 1-d numpy array of strings or ints/floats\n"
        "    :param missing_values_reference_list: list of missing values\n"
        "    :return: true or false\n    ");
}

namespace {

// The column's dates as the package reads them (their instants); nothing
// when it raises.
py::object parsed_dates(py::handle column) {
    // Only exceptions derived from Exception are swallowed. Others, such as KeyboardInterrupt,
    // propagate.
    try {
        return zk::dates::instants(column);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        // A null object marks a column whose dates could not be read. Callers test it as false.
        return py::object();
    }
}

// Returns the named attribute of the parsed dates as it is, with no conversion to bool. An error
// while reading that attribute also yields False.
py::object monotonic(py::handle column, const char *flag) {
    try {
        py::object dates = parsed_dates(column);
        if (!dates) return py::bool_(false);
        return dates.attr(flag);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::bool_(false);
    }
}

}  // namespace

void def_numpy_is_column_monotonic_increasing(py::module_ &m) {
    define(m, "numpy_is_column_monotonic_increasing", {arg("column")},
           [](zk::Args &a) -> py::object {
               return monotonic(a[0], "is_monotonic_increasing");
           });
}

void def_numpy_is_column_monotonic_decreasing(py::module_ &m) {
    define(m, "numpy_is_column_monotonic_decreasing", {arg("column")},
           [](zk::Args &a) -> py::object {
               return monotonic(a[0], "is_monotonic_decreasing");
           });
}

void def_numpy_is_column_datetime(py::module_ &m) {
    define(m, "numpy_is_column_datetime", {arg("column")}, [](zk::Args &a) -> py::object {
        // A non-null handle converts to true, so the column counts as datetime whenever reading
        // its instants did not raise.
        return py::bool_(static_cast<bool>(parsed_dates(a[0])));
    });
}

}  // namespace array_kit
