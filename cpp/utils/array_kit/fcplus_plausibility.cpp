// Plausibility checks: whether a column looks like a human height, weight,
// age or sex. Height, weight and age ask check_statistics whether every
// value, converted to the reference unit, lies within a number of standard
// deviations of a reference mean and within a reference range.
#include "fcplus_parts.hpp"

#include "host.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace fcplus {
namespace {

using zk::arg;

bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object number(PyObject *result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// The reference profile, and a value's test under one unit factor: the
// value divided by the factor must lie within num_stds standard deviations
// of the mean and within [min, max]. NaN never fails.
struct Profile {
    py::object mean, min, max, spread;  // spread = num_stds * std

    bool passes(py::handle value, py::handle factor) const {
        py::object elt = number(PyNumber_TrueDivide(value.ptr(), factor.ptr()));
        py::object difference = number(PyNumber_Subtract(elt.ptr(), mean.ptr()));
        py::object gap = number(PyNumber_Absolute(difference.ptr()));
        if (compare(gap, spread, Py_GT)) return false;
        if (compare(elt, max, Py_GT)) return false;
        return !compare(elt, min, Py_LT);
    }
};

// A Python int or float held exactly by a double.
std::optional<double> exact_double(py::handle value) {
    PyObject *v = value.ptr();
    if (PyFloat_CheckExact(v)) return PyFloat_AS_DOUBLE(v);
    if (!PyLong_CheckExact(v)) return std::nullopt;
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || i > (1LL << 53) || i < -(1LL << 53)) return std::nullopt;
    return static_cast<double>(i);
}

// The same test over a float64 or integer array and plain Python numbers,
// computed in double precision as numpy computes it.
template <typename T>
bool all_pass(const py::array &X, double factor, double mean, double spread, double lo,
              double hi) {
    const char *data = static_cast<const char *>(X.data());
    const Py_ssize_t rows = X.shape(0), cols = X.ndim() == 2 ? X.shape(1) : 1;
    const Py_ssize_t row_stride = X.strides(0), col_stride = X.ndim() == 2 ? X.strides(1) : 0;
    for (Py_ssize_t i = 0; i < rows; ++i)
        for (Py_ssize_t j = 0; j < cols; ++j) {
            T raw;
            std::memcpy(&raw, data + i * row_stride + j * col_stride, sizeof(T));
            const double elt = static_cast<double>(raw) / factor;
            if (std::fabs(elt - mean) > spread || elt > hi || elt < lo) return false;
        }
    return true;
}

// Empty when the values (native byte order) or the profile are not of those
// types.
std::optional<bool> fast_all_pass(py::handle values, const Profile &p, py::handle factor) {
    if (!py::isinstance<py::array>(values)) return std::nullopt;
    py::array X = py::reinterpret_borrow<py::array>(values);
    if (!zk::truthy(X.dtype().attr("isnative"))) return std::nullopt;
    auto k = exact_double(factor), mean = exact_double(p.mean), spread = exact_double(p.spread),
         lo = exact_double(p.min), hi = exact_double(p.max);
    if (!k || !mean || !spread || !lo || !hi || *k == 0.0 || (X.ndim() != 1 && X.ndim() != 2))
        return std::nullopt;
    const char kind = X.dtype().kind();
    const Py_ssize_t size = X.itemsize();
    if (kind == 'f' && size == 8) return all_pass<double>(X, *k, *mean, *spread, *lo, *hi);
    if (kind == 'i' && size == 8) return all_pass<int64_t>(X, *k, *mean, *spread, *lo, *hi);
    if (kind == 'i' && size == 4) return all_pass<int32_t>(X, *k, *mean, *spread, *lo, *hi);
    if (kind == 'u' && size == 8) return all_pass<uint64_t>(X, *k, *mean, *spread, *lo, *hi);
    if (kind == 'u' && size == 4) return all_pass<uint32_t>(X, *k, *mean, *spread, *lo, *hi);
    return std::nullopt;
}

// Every value of the holder passes under the factor: row by row, and within
// a row column by column, stopping at the first failure.
bool all_pass_generic(py::handle X, const Profile &p, py::handle factor) {
    const Py_ssize_t rows = zk::as_count(X.attr("shape")[py::int_(0)]);
    if (zk::equals(X.attr("ndim"), py::int_(1))) {
        for (Py_ssize_t i = 0; i < rows; ++i)
            if (!p.passes(X[py::int_(i)], factor)) return false;
        return true;
    }
    const Py_ssize_t cols = zk::as_count(X.attr("shape")[py::int_(1)]);
    for (Py_ssize_t i = 0; i < rows; ++i)
        for (Py_ssize_t j = 0; j < cols; ++j)
            if (!p.passes(X[py::make_tuple(i, j)], factor)) return false;
    return true;
}

py::object statistics(const py::module_ &m, py::handle dfc, py::object mean, py::object std,
                      py::object min, py::object max, py::object num_stds, py::list factors) {
    return checks(m).attr("check_statistics")(dfc, mean, std, min, max, num_stds, factors);
}

py::list unit_factors(py::object second) {
    py::list out;
    out.append(1);
    if (second) out.append(second);
    return out;
}

// A unit-profile check guarded against text columns.
Method profile_check(py::module_ m, const char *name, py::object mean, py::object std,
                     py::object min, py::object max, py::object second_factor) {
    return {name, {arg("dfc")}, [=](zk::Args &a) -> py::object {
                if (is_text(first_value(a[0]))) return py::bool_(false);
                return statistics(m, a[0], mean, std, min, max, py::int_(3),
                                  unit_factors(second_factor));
            }};
}

}  // namespace

Method check_statistics(py::module_) {
    return {"check_statistics",
            {arg("dfc"), arg("mean_value"), arg("std_value"), arg("min_value"),
             arg("max_value"), arg("num_stds"), arg("unit_factors_list")},
            [](zk::Args &a) -> py::object {
                py::object X = a[0].attr("values");
                const Py_ssize_t rows = zk::as_count(X.attr("shape")[py::int_(0)]);
                Profile p{a[1], a[3], a[4], py::object()};
                for (py::handle factor : a[6]) {
                    // The spread is needed only once a value is tested.
                    if (rows > 0 && !p.spread)
                        p.spread = number(PyNumber_Multiply(a[5].ptr(), a[2].ptr()));
                    std::optional<bool> fast =
                        rows > 0 ? fast_all_pass(X, p, factor) : std::optional<bool>(true);
                    if (fast ? *fast : all_pass_generic(X, p, factor)) return py::bool_(true);
                }
                return py::bool_(false);
            }};
}

// Exactly two distinct text values reading male and female, or m and f, in
// either order and any letter case.
Method is_column_sex(py::module_) {
    return {"is_column_sex", {arg("dfc")}, [](zk::Args &a) -> py::object {
                py::object dfc = a[0];
                if (!is_text(first_value(dfc))) return py::bool_(false);
                py::object values = dfc[py::int_(0)].attr("unique")();
                if (py::len(values) != 2) return py::bool_(false);
                py::object first = values[py::int_(0)], second = values[py::int_(1)];
                if (!is_text(first) || !is_text(second)) return py::bool_(false);
                py::object a1 = first.attr("lower")(), a2 = second.attr("lower")();
                auto is = [](py::handle v, const char *word) {
                    return zk::equals(v, py::str(word));
                };
                return py::bool_((is(a1, "male") && is(a2, "female")) ||
                                 (is(a2, "male") && is(a1, "female")) ||
                                 (is(a1, "m") && is(a2, "f")) || (is(a2, "m") && is(a1, "f")));
            }};
}

// US statistics in inches: men 69.1 +- 2.9, women 63.7 +- 2.7; a column in
// centimetres is divided by 2.54.
Method is_column_height(py::module_ m) {
    const double mean = (69.1 + 63.7) / 2, std = (2.9 * 2.9 + 2.7 * 2.7) / 4;
    return profile_check(m, "is_column_height", py::float_(mean), py::float_(std),
                         py::float_(21.49), py::float_(107.08), py::float_(2.54));
}

// US statistics in pounds; a column in kilograms is divided by 0.453592.
Method is_column_weight(py::module_ m) {
    return profile_check(m, "is_column_weight", py::float_(177.9), py::float_(40.9),
                         py::int_(102), py::int_(300), py::float_(0.453592));
}

// Ages 0 to 80 (40 +- 2 * 20 within [0, 100]) of a column whose first row
// is typed "int_num".
Method is_column_age(py::module_ m) {
    return {"is_column_age",
            {arg("dfc"), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                py::object dfc = a[0];
                py::object markers = resolve_markers(m, a[1]);
                py::object dtype_str = whatis(m, dfc.attr("values")[py::int_(0)], markers).second;
                if (is_text(first_value(dfc)) || !is_code(dtype_str, "int_num"))
                    return py::bool_(false);
                return statistics(m, dfc, py::int_(40), py::int_(20), py::int_(0),
                                  py::int_(100), py::int_(2), unit_factors(py::object()));
            }};
}

}  // namespace fcplus
