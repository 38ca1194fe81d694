// AllPassPreprocessingTransformer: a pipeline step that passes its input on.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"

namespace py = pybind11;
using zk::arg;

void register_all_pass_preprocessing_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "AllPassPreprocessingTransformer", exportable::estimator_bases(m));
    // __init__ takes no parameters besides self and stores no attributes.
    cls.def("__init__", {arg("self")}, [](zk::Args &) -> py::object { return py::none(); });
    exportable::def_plain_fit(cls, m, exportable::Steps{
        false, nullptr,
        {"AllPassPreprocessingTransformer: Starting fit(",
         "AllPassPreprocessingTransformer: Ending fit("}});
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        // static: the Steps are built once, on the first transform call, and reused by every later
        // call on any instance.
        static const exportable::Steps steps{
            true, nullptr,
            {"AllPassPreprocessingTransformer: Starting transform(",
             "AllPassPreprocessingTransformer: Ending transform("}};
        py::handle X = a[1];
        // The work hands back X itself, as a new reference, so the output is the same object as
        // the input, not a copy.
        return exportable::transform_skeleton(
            m, a[0], X, steps, [&] { return py::reinterpret_borrow<py::object>(X); });
    });
    cls.finish();
}
