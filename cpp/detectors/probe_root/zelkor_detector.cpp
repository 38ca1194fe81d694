// ZelkorDetector: a detector answers through detect whether data has some
// particular feature.
#include "zelkor_detector.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

void register_zelkor_detector(py::module_ &m) {
    py::object abc = m.attr("abc");
    // With abc.ABC as base and detect marked abstract below, the class cannot be instantiated
    // until a subclass overrides detect.
    zk::ClassBuilder cls(m, "ZelkorDetector", py::make_tuple(abc.attr("ABC")));
    cls.doc("A detector determines if the data has some particular feature, such as if it is "
            "sparse or dense");

    py::object detect = zk::make_function(
        "detect", "ZelkorDetector.detect", m.attr("__name__").cast<std::string>(), {arg("self")},
        [](zk::Args &) -> py::object {
            // A subclass reaching this through super() gets NotImplementedError with no message.
            PyErr_SetNone(PyExc_NotImplementedError);
            throw py::error_already_set();
        },
        "Do detection.");
    py::dict annotations;
    // The builtin bool object, as a def with -> bool records it.
    annotations["return"] = zk::builtin("bool");
    zk::annotate(detect, annotations);
    cls.attr("detect", abc.attr("abstractmethod")(detect));
    cls.finish();
}
