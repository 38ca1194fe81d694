// Date parts, pair hashes, planar distances, speed, cube and sigmoid.
#include "compat.hpp"
#include "dates.hpp"
#include "formulas.hpp"
#include "function.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// The registry hands one-dimensional arrays; the pandas accessors need a
// Series (of the values with None in their unset cells).
py::object as_series(py::module_ &m, py::handle values) {
    // Only a one-dimensional ndarray becomes a Series, with its unset cells as None; a Series, a
    // scalar or a two-dimensional array is returned as given.
    py::object series_type = m.attr("pd").attr("Series");
    if (py::isinstance(values, m.attr("np").attr("ndarray")) &&
        zk::equals(values.attr("ndim"), py::int_(1)))
        return series_type(zk::kernels::unset_as_none(values));
    return py::reinterpret_borrow<py::object>(values);
}

// Runs a two-argument C number call such as PyNumber_Subtract, raises the pending Python error on
// a null result, and takes ownership of the new reference.
py::object number_op(PyObject *(*op)(PyObject *, PyObject *), py::handle a, py::handle b) {
    PyObject *r = op(a.ptr(), b.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object sub(py::handle a, py::handle b) { return number_op(PyNumber_Subtract, a, b); }
py::object add(py::handle a, py::handle b) { return number_op(PyNumber_Add, a, b); }
py::object mul(py::handle a, py::handle b) { return number_op(PyNumber_Multiply, a, b); }

py::object absolute(py::handle a) {
    PyObject *r = PyNumber_Absolute(a.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

}  // namespace

void register_formulas(py::module_ &m) {
    zk::def(m, "date_extract", {arg("epoch")}, [m](zk::Args &a) mutable -> py::object {
        py::object series = as_series(m, a[0]);
        // A single date has no .dt accessor to read the fields from.
        if (zk::equals(m.attr("np").attr("ndim")(series), py::int_(0)))
            zk::raise(PyExc_AttributeError, "'" + zk::class_name(series) +
                                                "' object has no attribute 'dt'");
        // The fields are read from wall_clock's result, not from the dates as given.
        py::object dt = zk::dates::wall_clock(series).attr("dt");
        py::dict data;
        data["day"] = dt.attr("day");
        data["week"] = zk::compat::iso_week(dt);
        data["month"] = dt.attr("month");
        data["year"] = dt.attr("year");
        data["dayofweek"] = dt.attr("day_of_week");
        data["hour"] = dt.attr("hour");
        return m.attr("pd").attr("DataFrame")(py::arg("data") = data);
    });
    // Returns x with its double, e.g. 3 gives (3, 6).
    zk::def(m, "dummyret2", {arg("x")}, [](zk::Args &a) -> py::object {
        return py::make_tuple(a[0], mul(py::int_(2), a[0]));
    });
    // Each pair is joined as text and hashed with Python's hash, e.g. 1 and 2 give hash("1,2");
    // string hashes differ between interpreter runs unless hash randomization is fixed.
    zk::def(m, "hash_pair", {arg("x"), arg("y")}, [m](zk::Args &a) mutable -> py::object {
        py::object str = zk::builtin("str");
        py::object left = add(as_series(m, a[0]).attr("apply")(str), py::str(","));
        py::object joined = add(left, as_series(m, a[1]).attr("apply")(str));
        return joined.attr("apply")(zk::builtin("hash"));
    });
    auto planar = [](zk::Args &a) -> py::object {
        // Treats latitude and longitude differences as flat coordinates, e.g. (0, 0) to (3, 4)
        // gives 25 here and 5.0 after the square root below.
        py::object lat = add(mul(sub(a[0], a[2]), sub(a[0], a[2])),
                             mul(sub(a[1], a[3]), sub(a[1], a[3])));
        PyObject *r = PyNumber_Power(lat.ptr(), py::float_(0.5).ptr(), Py_None);
        if (!r) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(r);
    };
    zk::def(m, "distance", {arg("lat1"), arg("long1"), arg("lat2"), arg("long2")}, planar);
    zk::def(m, "m_distance", {arg("lat1"), arg("long1"), arg("lat2"), arg("long2")},
            [](zk::Args &a) -> py::object {
                // The sum of the absolute differences, e.g. (0, 0) to (3, 4) gives 7.
                return add(absolute(sub(a[0], a[2])), absolute(sub(a[1], a[3])));
            });
    zk::def(m, "speed", {arg("distance"), arg("time1"), arg("time2")},
            [](zk::Args &a) -> py::object {
                // Distance over time2 - time1; equal times give a ZeroDivisionError for Python
                // numbers, or inf or nan for NumPy arrays.
                return number_op(PyNumber_TrueDivide, a[0], sub(a[2], a[1]));
            });
    zk::def(m, "cube", {arg("x")}, [m](zk::Args &a) -> py::object {
        // np.power works element by element on arrays, e.g. 2 gives 8.
        return m.attr("np").attr("power")(a[0], 3);
    });
    zk::def(m, "sigmoid", {arg("x")}, [m](zk::Args &a) -> py::object {
        // expit is 1 / (1 + exp(-x)), e.g. 0 gives 0.5; it reaches scipy.special through the
        // module's scipy attribute.
        return m.attr("scipy").attr("special").attr("expit")(a[0]);
    });
}
