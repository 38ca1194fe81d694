// Float, boolean and float32 conversion: numpy_floatstr2float,
// numpy_boolean2float, convert_float32.
#include "array_kit.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/membership.hpp"

#include <limits>

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;

namespace {

const char *const floatstr2float_doc =
    "\n    Converts a 1-D numpy array of strings that represent floats to floats\n"
    "    and replaces missing values with np.nan. Also changes type of array from 'object' to "
    "'float'\n"
    "    :param X: 1-d numpy array of strings\n"
    "    :param missing_values_reference_list: list of values that should be considered as "
    "missing\n"
    "    :return: 1-D numpy array of floats and np.nan as missing values\n    ";

const char *const boolean2float_doc =
    "\n    Converts a 1-D numpy array of strings that represent floats to floats\n"
    "    and replaces missing values with np.nan. Also changes type of array from 'object' to "
    "'float'\n"
    "    :param X: 1-d numpy array of booleans\n"
    "    :param missing_values_reference_list: list of values that should be considered as "
    "missing\n"
    "    :return: 1-D numpy array of floats and np.nan as missing values\n    ";

void report_unconvertible(const py::error_already_set &e, py::handle value) {
    zk::print(e.value());
    zk::print(py::str("Setting value ") + text(value) + py::str(" to NaN"));
}

// The loop over the column as written: Y, an object copy of X, takes NaN for
// markers and for values float() refuses, then is cast to float.
py::object floatstr2float_steps(py::module_ &m, py::handle X, py::handle markers) {
    py::object builtins = py::module_::import("builtins");
    py::object Y = X.attr("astype")(builtins.attr("object"));
    const py::ssize_t n = X.attr("shape")[py::int_(0)].cast<py::ssize_t>();
    py::object nan = m.attr("np").attr("nan");
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object v = X[py::int_(i)];
        int marked = PySequence_Contains(markers.ptr(), v.ptr());
        if (marked < 0) throw py::error_already_set();
        if (marked) {
            Y[py::int_(i)] = nan;
        } else if (!truth(through(m, "isfloat", [&] { return py::bool_(isfloat(v)); }, v))) {
            try {
                Y[py::int_(i)] = builtins.attr("float")(v);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                Y[py::int_(i)] = nan;
                report_unconvertible(e, v);
            }
        }
    }
    return Y.attr("astype")(builtins.attr("float"));
}

}  // namespace

void def_numpy_floatstr2float(py::module_ &m) {
    define(
        m, "numpy_floatstr2float", {arg("X"), arg("missing_values_reference_list", py::none())},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a[0];
            py::object markers = a[1].is_none() ? py::list() : a[1];
            // Object and str columns hold the very values the loop would see
            // (numpy's number scalars compare by numpy's rules instead).
            bool direct = k::is_plain_ndarray(X) && is_own(m.attr("isfloat"), "isfloat");
            char kind = 0;
            if (direct) {
                py::array x = py::reinterpret_borrow<py::array>(X);
                kind = x.dtype().kind();
                direct = x.ndim() == 1 && (kind == 'O' || kind == 'U');
            }
            if (!direct) return floatstr2float_steps(mod, X, markers);
            // Every value as float() gives it, NaN for markers and refusals.
            py::object builtins = py::module_::import("builtins");
            py::array objects(X.attr("astype")(builtins.attr("object")));
            const py::ssize_t n = objects.shape(0);
            py::array out = k::new_float_array({n});
            double *r = static_cast<double *>(out.mutable_data());
            k::Matcher matcher(markers);
            const double nan = std::numeric_limits<double>::quiet_NaN();
            py::ssize_t i = 0;
            k::for_each_element(objects, [&](const char *p) {
                PyObject *v = k::object_at(p);
                double value = nan;
                if (!matcher.contains(v)) {
                    if (Py_TYPE(v) == &PyFloat_Type) {
                        value = PyFloat_AS_DOUBLE(v);
                    } else if (PyObject *f = PyNumber_Float(v)) {
                        value = PyFloat_AS_DOUBLE(f);
                        Py_DECREF(f);
                    } else {
                        py::error_already_set e;
                        if (!e.matches(PyExc_ValueError)) throw e;
                        if (kind == 'O') {
                            report_unconvertible(e, py::handle(v));
                        } else {
                            // The message names the numpy str_ the column holds.
                            py::object element = X[py::int_(i)];
                            try {
                                builtins.attr("float")(element);
                            } catch (py::error_already_set &again) {
                                if (!again.matches(PyExc_ValueError)) throw;
                                report_unconvertible(again, element);
                            }
                        }
                    }
                }
                r[i++] = value;
            });
            return std::move(out);
        },
        floatstr2float_doc);
}

void def_numpy_boolean2float(py::module_ &m) {
    define(
        m, "numpy_boolean2float", {arg("X"), arg("missing_values_reference_list", py::none())},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a[0], markers = a[1];
            if (!zk::equals(X.attr("dtype"), py::str("bool"))) return X;
            py::object Y = X.attr("astype")(py::module_::import("builtins").attr("float"));
            if (!markers.is_none()) {
                py::object mask = through(mod, "numpy_isin",
                                          [&] { return isin(mod, X, markers, false); }, X, markers);
                Y[mask] = m.attr("np").attr("nan");
            }
            return Y;
        },
        boolean2float_doc);
}

void def_convert_float32(py::module_ &m) {
    define(m, "convert_float32", {arg("X"), arg("force_flag", py::bool_(false))},
           [](zk::Args &a) -> py::object {
               py::object X = a[0];
               if (zk::equals(X.attr("dtype"), py::str("float64")) || truth(a[1]))
                   return X.attr("astype")("float32");
               return X;
           });
}

}  // namespace array_kit
