// ZelkorTransformer: fit and transform made explicit as abstract methods, on
// top of scikit-learn's TransformerMixin and the hyperparameter mixin.
#include "zelkor_transformer.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "compat.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

const char *const class_doc =
    "\n"
    "    This makes explicit the methods that are implicit in the "
    "sklearn.base.TransformerMixin.  The fit() method tunes the\n"
    "    transformer to match the data, and the transform method manipulates the data based "
    "on what it decided to do in fit().\n"
    "    ";

}  // namespace

void register_zelkor_transformer(py::module_ &m) {
    py::object transformer_mixin = m.attr("sklearn").attr("base").attr("TransformerMixin");
    // ABC comes first among the bases, so the abstractmethod entries below keep the class from
    // being instantiated until fit and transform are overridden. TransformerMixin then supplies
    // fit_transform built on the two.
    zk::ClassBuilder cls(m, "ZelkorTransformer",
                         py::make_tuple(m.attr("ABC"), transformer_mixin,
                                        m.attr("OptimizationParametersMixin")));
    cls.doc(class_doc);
    const std::string module = m.attr("__name__").cast<std::string>();
    py::object ndarray = m.attr("np").attr("ndarray");
    py::object abstractmethod = m.attr("abstractmethod");

    // The body returns None, not self, so a subclass calling super().fit gets None back. The
    // function mostly carries the signature, with y defaulting to None, and its annotations.
    py::object fit = zk::make_function(
        "fit", "ZelkorTransformer.fit", module, {arg("self"), arg("X"), arg("y", py::none())},
        [](zk::Args &) -> py::object { return py::none(); });
    py::dict fit_annotations;
    fit_annotations["X"] = ndarray;
    fit_annotations["y"] = ndarray;
    // The return annotation is the class name as a string, a forward reference, because the class
    // object exists only after cls.finish().
    fit_annotations["return"] = "ZelkorTransformer";
    zk::annotate(fit, fit_annotations);
    // The function is wrapped by abstractmethod before it is set, so the class records it among
    // its abstract methods when it is created.
    cls.attr("fit", abstractmethod(fit));

    py::object transform = zk::make_function(
        "transform", "ZelkorTransformer.transform", module, {arg("self"), arg("X")},
        [](zk::Args &) -> py::object { return py::none(); });
    py::dict transform_annotations;
    transform_annotations["X"] = ndarray;
    transform_annotations["return"] = ndarray;
    zk::annotate(transform, transform_annotations);
    cls.attr("transform", abstractmethod(transform));

    zk::compat::add_transformer_tags(cls);
    cls.finish();
}
