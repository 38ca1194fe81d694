// The exception being handled, as inside an except clause.
#pragma once

#include <pybind11/pybind11.h>

namespace zk {
namespace py = pybind11;

// While alive, makes `error` the exception that sys.exc_info() reports (so
// logging's exc_info=True records its traceback); restores the previous one
// when destroyed.
class Handling {
public:
    explicit Handling(const py::error_already_set &error) {
        PyErr_GetExcInfo(&saved_type_, &saved_value_, &saved_trace_);
        PyObject *value = error.value().ptr();
        if (error.trace()) PyException_SetTraceback(value, error.trace().ptr());
        PyErr_SetExcInfo(py::object(error.type()).release().ptr(),
                         py::object(error.value()).release().ptr(),
                         py::object(error.trace()).release().ptr());
    }
    ~Handling() { PyErr_SetExcInfo(saved_type_, saved_value_, saved_trace_); }
    Handling(const Handling &) = delete;
    Handling &operator=(const Handling &) = delete;

private:
    PyObject *saved_type_ = nullptr;
    PyObject *saved_value_ = nullptr;
    PyObject *saved_trace_ = nullptr;
};

}  // namespace zk
