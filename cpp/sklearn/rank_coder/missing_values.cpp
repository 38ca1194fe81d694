// None and scalar NaN among objects, told without Python code for the
// builtin types.
#include "missing_values.hpp"

#include <pybind11/gil_safe_call_once.h>

#include <cmath>
#include <utility>

namespace rank_coder {

namespace {

// numbers.Integral and numbers.Real, imported once.
const std::pair<py::object, py::object> &number_classes() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<std::pair<py::object, py::object>>
        storage;
    return storage
        .call_once_and_store_result([] {
            py::module_ numbers = py::module_::import("numbers");
            return std::make_pair(numbers.attr("Integral"), numbers.attr("Real"));
        })
        .get_stored();
}

bool is_instance(py::handle o, py::handle cls) {
    const int r = PyObject_IsInstance(o.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

}  // namespace

Missing missing_kind(py::handle o, bool &ran_python) {
    PyObject *p = o.ptr();
    if (p == Py_None) return Missing::None;
    if (PyFloat_Check(p)) return std::isnan(PyFloat_AS_DOUBLE(p)) ? Missing::NaN : Missing::No;
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyLong_Check(p)) return Missing::No;
    // not isinstance(o, Integral) and isinstance(o, Real) and math.isnan(o)
    ran_python = true;
    const auto &classes = number_classes();
    if (is_instance(o, classes.first) || !is_instance(o, classes.second)) return Missing::No;
    const double d = PyFloat_AsDouble(p);
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return std::isnan(d) ? Missing::NaN : Missing::No;
}

}  // namespace rank_coder
