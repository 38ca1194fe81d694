// Float, boolean and float32 conversion: numpy_floatstr2float,
// numpy_boolean2float, convert_float32.
#include "array_kit.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/distinct.hpp"
#include "kernels/membership.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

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
// pandas' NA, for markers and for values float() refuses, then is cast to float.
py::object floatstr2float_steps(py::module_ &m, py::handle X, py::handle markers) {
    py::object builtins = py::module_::import("builtins");
    py::object Y = X.attr("astype")(builtins.attr("object"));
    const py::ssize_t n = zk::as_count(X.attr("shape")[py::int_(0)]);
    py::object nan = m.attr("np").attr("nan");
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object v = X[py::int_(i)];
        // pandas' NA reads as NaN, never compared with the markers (its ==
        // gives NA, whose truth value raises).
        if (zk::compat::is_pandas_na(v.ptr())) {
            Y[py::int_(i)] = nan;
            continue;
        }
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

// What float() and the markers make of every cell holding one exact str
// value.
struct Parsed {
    enum Outcome : std::uint8_t { Marked, Number, Refused } outcome = Marked;
    double value = 0;
};

Parsed parse_text(PyObject *str, const k::Matcher &matcher) {
    if (matcher.contains(str)) return {};
    double plain = 0;
    if (k::plain_decimal_value(k::text_of(str), plain)) return {Parsed::Number, plain};
    PyObject *f = PyNumber_Float(str);
    if (f) {
        const double value = PyFloat_AS_DOUBLE(f);
        Py_DECREF(f);
        return {Parsed::Number, value};
    }
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    return {Parsed::Refused, 0};
}

// The two printed lines for a value of X that float() refuses: the element
// itself names the value (a numpy str_ for a str array, whose text the
// object copy holds as a str).
void report_refusal(py::handle X, char kind, py::ssize_t i, PyObject *v) {
    py::object element = kind == 'O' ? py::reinterpret_borrow<py::object>(v) : X[py::int_(i)];
    PyObject *f = PyNumber_Float(element.ptr());
    if (f) {  // accepted now: Python code of the element changed its mind
        Py_DECREF(f);
        return;
    }
    py::error_already_set e;
    if (!e.matches(PyExc_ValueError)) throw e;
    report_unconvertible(e, element);
}

py::tuple as_tuple(py::handle items) {
    PyObject *t = PySequence_Tuple(items.ptr());
    if (!t) throw py::error_already_set();
    return py::reinterpret_steal<py::tuple>(t);
}

// The items but the float NaNs, which go to `nans`.
py::tuple without_nans(const py::tuple &items, std::vector<PyObject *> &nans) {
    py::list kept;
    for (py::handle m : items) {
        if (Py_TYPE(m.ptr()) == &PyFloat_Type && std::isnan(PyFloat_AS_DOUBLE(m.ptr())))
            nans.push_back(m.ptr());
        else
            kept.append(m);
    }
    return py::tuple(kept);
}

// Markers as an exact number cell meets them: the float NaNs among them
// equal no number, so they match such a cell by identity only, and the
// matcher of the others answers at once when no number is left among them.
struct NumberMarkers {
    py::tuple all;                // owns the NaNs
    std::vector<PyObject *> nans;
    k::Matcher others;

    // `markers`: a container whose matcher reads it natively.
    explicit NumberMarkers(py::handle markers)
        : all(as_tuple(markers)), others(without_nans(all, nans)) {}

    bool contains(PyObject *number) const {
        for (PyObject *nan : nans)
            if (nan == number) return true;
        return others.contains(number);
    }
};

// numpy_floatstr2float over a one-dimensional object or str array: the
// value float() gives for every element, NaN for pandas' NA, markers and
// refusals. Exact strs are parsed once per distinct value (when the markers are read
// natively, so that matching them runs no Python code).
py::object floatstr2float_direct(py::handle X, char kind, py::handle markers) {
    py::array objects = kind == 'O' ? py::reinterpret_borrow<py::array>(X)
                                    : py::array(X.attr("astype")(zk::builtin("object")));
    const py::ssize_t n = objects.shape(0), stride = objects.strides(0);
    py::array out = k::new_float_array({n});
    double *r = static_cast<double *>(out.mutable_data());
    k::Matcher matcher(markers);
    // Plain decimals parse at about the cost of a lookup in a memo that has
    // outgrown the caches: memos of mostly distinct columns turn off soon.
    k::DistinctMemo<Parsed> memo(4096);
    const bool memo_ok = matcher.typed_ok();
    std::unique_ptr<NumberMarkers> numbers;  // made at the first number
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (py::ssize_t i = 0; i < n; ++i) {
        // Read again for every element: Python code run for an earlier one
        // may have rewritten the array.
        const char *data = k::live_data(objects, n);
        if (i + 16 < n) __builtin_prefetch(k::object_at(data + (i + 16) * stride));
        PyObject *v = k::object_at(data + i * stride);
        if (memo_ok && Py_TYPE(v) == &PyUnicode_Type) {
            const Parsed &p = memo.answer(v, [&] { return parse_text(v, matcher); });
            if (p.outcome == Parsed::Number) {
                r[i] = p.value;
                continue;
            }
            r[i] = nan;
            if (p.outcome == Parsed::Refused) {
                const py::object held = py::reinterpret_borrow<py::object>(v);
                report_refusal(X, kind, i, held.ptr());
            }
            continue;
        }
        PyTypeObject *type = Py_TYPE(v);
        if (memo_ok && (type == &PyFloat_Type || type == &PyLong_Type || type == &PyBool_Type)) {
            if (!numbers) numbers = std::make_unique<NumberMarkers>(markers);
            // Held while markers added since the start (by Python code run
            // for an earlier element) compare through Python code.
            const py::object hold = numbers->others.typed_ok() ? py::object()
                                                               : py::reinterpret_borrow<py::object>(v);
            double value = nan;
            if (!numbers->contains(v)) {
                value = type == &PyFloat_Type ? PyFloat_AS_DOUBLE(v) : PyLong_AsDouble(v);
                // float() of an int raises the same OverflowError
                if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            }
            r[i] = value;
            continue;
        }
        const py::object held = py::reinterpret_borrow<py::object>(v);
        double value = nan;
        if (!zk::compat::is_pandas_na(v) && !matcher.contains(v)) {
            if (Py_TYPE(v) == &PyFloat_Type) {
                value = PyFloat_AS_DOUBLE(v);
            } else if (PyObject *f = PyNumber_Float(v)) {
                value = PyFloat_AS_DOUBLE(f);
                Py_DECREF(f);
            } else {
                py::error_already_set e;
                if (!e.matches(PyExc_ValueError)) throw e;
                if (kind == 'O') report_unconvertible(e, held);
                else report_refusal(X, kind, i, v);
            }
        }
        r[i] = value;
    }
    return std::move(out);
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
            return floatstr2float_direct(X, kind, markers);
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
