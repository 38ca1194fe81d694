// SmallDataDetector: a detector whose is_valid tells whether detect can run
// on given arguments.
#include "small_data_detector.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "handling.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

void register_small_data_detector(py::module_ &m) {
    zk::ClassBuilder cls(m, "SmallDataDetector", py::make_tuple(m.attr("ZelkorDetector")));

    // A trial call of detect: True when it returns, whatever it answers;
    // False with an ERROR record and the traceback when it raises an Exception.
    py::object is_valid = zk::make_function(
        "is_valid", "SmallDataDetector.is_valid", m.attr("__name__").cast<std::string>(),
        {arg("self"), zk::varargs("args"), zk::varkw("kwargs")},
        [m](zk::Args &a) -> py::object {
            try {
                a[0].attr("detect")(*a["args"], **a["kwargs"]);
                return py::bool_(true);
            } catch (py::error_already_set &error) {
                if (!error.matches(PyExc_Exception)) throw;
                zk::Handling handling(error);
                m.attr("logging").attr("error")("The detector is invalid.",
                                                py::arg("exc_info") = true);
            }
            return py::bool_(false);
        });
    py::dict annotations;
    annotations["return"] = zk::builtin("bool");
    zk::annotate(is_valid, annotations);
    cls.attr("is_valid", is_valid);
    cls.finish();
}
