// setValueOrDefault and ORX_raise_exception, the module's error raiser.
#include "array_kit.hpp"

#include "host.hpp"

namespace array_kit {

using zk::arg;

void def_setValueOrDefault(py::module_ &m) {
    define(m, "setValueOrDefault", {arg("variable"), arg("def_value")},
           [](zk::Args &a) -> py::object { return a[0].is_none() ? a[1] : a[0]; });
}

void def_ORX_raise_exception(py::module_ &m) {
    define(m, "ORX_raise_exception",
           {arg("error_message", py::none()), arg("exception_type", py::str("Exception")),
            arg("exception_obj", py::none()), arg("exception_trace_flag", py::bool_(false)),
            arg("logger_error_flag", py::bool_(true))},
           [m](zk::Args &a) -> py::object {
               py::object message = a[0].is_none() ? py::str("Exception raised!\n") : a[0];
               py::object error = a[2];
               if (!error.is_none() && truth(a[3])) {
                   // traceback.format_exception(etype=..., value=..., tb=...) before
                   // Python 3.10; the same text by position today.
                   py::object trace = error.attr("__traceback__");
                   py::object lines = m.attr("traceback").attr("format_exception")(
                       py::type::handle_of(error), error, trace);
                   py::object joined = py::str("").attr("join")(lines);
                   message = message + joined + py::str("\nExiting ...");
               }
               if (truth(a[4])) m.attr("logger").attr("error")(message);
               py::object name = a[1];
               PyObject *type = PyExc_Exception;
               if (zk::equals(name, py::str("FileNotFoundError"))) type = PyExc_FileNotFoundError;
               else if (zk::equals(name, py::str("ValueError"))) type = PyExc_ValueError;
               else if (zk::equals(name, py::str("TypeError"))) type = PyExc_TypeError;
               py::object exception = py::reinterpret_borrow<py::object>(type)(message);
               zk::raise_with(type, exception);
           });
}

}  // namespace array_kit
