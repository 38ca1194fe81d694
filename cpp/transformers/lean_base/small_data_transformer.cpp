// SmallDataTransformer: a transformer whose is_valid tells whether it can
// process X, by running fit_transform on it.
#include "small_data_transformer.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "handling.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

void register_small_data_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "SmallDataTransformer", py::make_tuple(m.attr("ZelkorTransformer")));
    auto self_class = cls.handle();
    cls.def("__init__", {arg("self")}, [self_class](zk::Args &a) -> py::object {
        zk::builtin("super")(*self_class, a[0]).attr("__init__")();
        return py::none();
    });

    // A trial fit_transform: True when it returns; False with an ERROR record
    // and the traceback when it raises an Exception.
    py::object is_valid = zk::make_function(
        "is_valid", "SmallDataTransformer.is_valid", m.attr("__name__").cast<std::string>(),
        {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
            py::object self = a[0], X = a[1];
            try {
                self.attr("fit_transform")(X);
                return py::bool_(true);
            } catch (py::error_already_set &error) {
                if (!error.matches(PyExc_Exception)) throw;
                zk::Handling handling(error);
                py::object message =
                    py::str("Transfomer {0}, error in fit_transform, type(X): {1}, error={2!s}")
                        .attr("format")(self.attr("__class__").attr("__name__"), py::type::of(X),
                                        error.value());
                m.attr("logging").attr("error")(message, py::arg("exc_info") = true);
            }
            return py::bool_(false);
        });
    py::dict annotations;
    annotations["X"] = m.attr("np").attr("ndarray");
    annotations["return"] = zk::builtin("bool");
    zk::annotate(is_valid, annotations);
    cls.attr("is_valid", is_valid);
    cls.finish();
}
