// is_all_missing: whether every value of a column is one of the bad values.
#include "definitions.hpp"

#include "function.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <pybind11/numpy.h>

#include <climits>
#include <cmath>
#include <vector>

namespace py = pybind11;
using zk::arg;

namespace {

// An int that numpy holds as a 64-bit integer (isnan of a wider one fails).
bool fits_64_bits(py::handle value) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0) return true;
    if (overflow < 0) return false;
    PyLong_AsUnsignedLongLong(value.ptr());
    if (!PyErr_Occurred()) return true;
    PyErr_Clear();
    return false;
}

// NaN test of one bad value: numpy's isnan, skipped for plain numbers.
bool is_nan(const py::module_ &m, py::handle value) {
    if (PyFloat_CheckExact(value.ptr())) return std::isnan(PyFloat_AS_DOUBLE(value.ptr()));
    if (PyBool_Check(value.ptr()) || (PyLong_CheckExact(value.ptr()) && fits_64_bits(value)))
        return false;
    return zk::truthy(m.attr("np").attr("isnan")(value));
}

// Whether iter() accepts the object (it has __iter__ or is a sequence).
bool iterable(py::handle value) {
    return Py_TYPE(value.ptr())->tp_iter != nullptr || PySequence_Check(value.ptr());
}

// The bad values that are not NaN, in their order.
py::list non_nan(const py::module_ &m, py::handle bad_vals) {
    py::list out;
    for (py::handle value : bad_vals)
        if (!is_nan(m, value)) out.append(value);
    return out;
}

// A plain number: a float, or an int (bool included) within long long.
struct Number {
    bool integral = false;
    long long integer = 0;
    double real = 0.0;
};

bool as_number(py::handle value, Number &out) {
    PyObject *p = value.ptr();
    if (PyFloat_Check(p)) {
        out.integral = false;
        out.real = PyFloat_AS_DOUBLE(p);
        return true;
    }
    if (!PyLong_Check(p)) return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    out.integral = true;
    out.integer = v;
    out.real = static_cast<double>(v);
    return true;
}

// numpy's isin of one value against the non-NaN bad values. Plain numbers
// are compared as numpy compares them (exactly between integers, as float64
// otherwise); any other value goes through numpy.
class BadValues {
public:
    BadValues(const py::module_ &m, py::list bad) : m_(m), bad_(std::move(bad)) {
        for (py::handle value : bad_) {
            Number number;
            if (!as_number(value, number)) {
                plain_ = false;
                break;
            }
            numbers_.push_back(number);
        }
    }

    bool contains(double value) const {
        for (const Number &n : numbers_)
            if (n.real == value) return true;
        return false;
    }

    bool contains(py::handle value) const {
        Number v;
        if (plain_ && as_number(value, v)) {
            for (const Number &n : numbers_) {
                if (v.integral && n.integral ? v.integer == n.integer : v.real == n.real)
                    return true;
            }
            return false;
        }
        return zk::truthy(m_.attr("np").attr("isin")(value, bad_));
    }

    bool plain() const { return plain_; }

private:
    const py::module_ &m_;
    py::list bad_;
    std::vector<Number> numbers_;
    bool plain_ = true;
};

// The built-in float of v, used directly when v is exactly a float.
double float_of(py::handle v) {
    if (PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr());
    PyObject *f = PyNumber_Float(v.ptr());
    if (!f) throw py::error_already_set();
    double out = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return out;
}

// Every value missing, NaN among the bad values: a value is missing when its
// float is NaN or it is one of the other bad values. Every value is converted
// (a value that cannot be read as a float raises wherever it stands).
bool all_missing_with_nan(const BadValues &bad, py::handle x) {
    if (zk::kernels::is_plain_ndarray(x)) {
        py::array column = py::reinterpret_borrow<py::array>(x);
        const zk::kernels::Layout layout = zk::kernels::layout_of(column);
        const bool float64 = layout == zk::kernels::Layout::Float64;
        if (column.ndim() == 1 && (float64 || layout == zk::kernels::Layout::Float32) &&
            bad.plain()) {
            const char *data = static_cast<const char *>(column.data());
            const py::ssize_t stride = column.strides(0);
            for (py::ssize_t i = 0; i < column.shape(0); ++i) {
                const char *cell = data + i * stride;
                double v = float64 ? *reinterpret_cast<const double *>(cell)
                                   : *reinterpret_cast<const float *>(cell);
                if (!std::isnan(v) && !bad.contains(v)) return false;
            }
            return true;
        }
        if (column.ndim() == 1 && layout == zk::kernels::Layout::Object) {
            // Each value owned and read again: float() may run its Python code.
            bool all = true;
            for (py::ssize_t i = 0; i < column.shape(0); ++i) {
                const py::object v = zk::kernels::owned_item(column, i);
                if (!std::isnan(float_of(v)) && all) all = bad.contains(v);
            }
            return all;
        }
    }
    bool all = true;
    for (py::handle v : x)
        if (!std::isnan(float_of(v)) && all) all = bad.contains(v);
    return all;
}

}  // namespace

void register_is_all_missing(py::module_ &m) {
    zk::def(m, "is_all_missing", {arg("x"), arg("bad_vals")}, [m](zk::Args &a) -> py::object {
        py::object x = a[0], bad_vals = a[1];
        py::list std_bad;
        // A single marker (NaN or a number) cannot be iterated: it stands
        // for the list of itself. An object that iter() refuses is known
        // without raising; any other failure of the walk is caught.
        bool single = !iterable(bad_vals);
        if (!single) {
            try {
                std_bad = non_nan(m, bad_vals);
            } catch (py::error_already_set &) {
                single = true;
            }
        }
        if (single) {
            py::list one;
            one.append(bad_vals);
            bad_vals = one;
            std_bad = non_nan(m, bad_vals);
        }
        const size_t n_bad = py::len(bad_vals);
        zk::check_assert(n_bad <= std_bad.size() + 1);
        py::object np = m.attr("np");
        if (!(std_bad.size() < n_bad))
            return np.attr("isin")(x, std_bad).attr("all")();
        return np.attr("bool_")(all_missing_with_nan(BadValues(m, std_bad), x));
    });
}
