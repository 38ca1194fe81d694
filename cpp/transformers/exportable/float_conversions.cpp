// float32_transform and boolean2float: one array function applied to the
// whole input, which comes back unchanged when the function does not apply.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// One static description per class: its name, its docstring, the module function transform
// applies, and the step settings of fit and transform.
struct Conversion {
    const char *name;
    const char *doc;
    const char *function;  // the module's array function applied to X
    // The two step sets differ in their first field: false for fit, true for transform, in both
    // conversions.
    exportable::Steps fit_steps;
    exportable::Steps transform_steps;
};

void register_conversion(py::module_ &m, const Conversion &conversion) {
    zk::ClassBuilder cls(m, conversion.name, exportable::estimator_bases(m));
    cls.doc(conversion.doc);
    cls.def("__init__", {arg("self"), arg("activate_flag", py::bool_(true))},
            [](zk::Args &a) -> py::object {
                a[0].attr("activate_flag") = a[1];
                return py::none();
            });
    exportable::def_plain_fit(cls, m, conversion.fit_steps);
    // The lambda keeps a reference to conversion, so conversion must outlive the class; the
    // register functions pass static objects for that reason.
    cls.def("transform", {arg("self"), arg("X")}, [m, &conversion](zk::Args &a) -> py::object {
        py::handle X = a[1];
        return exportable::transform_skeleton(m, a[0], X, conversion.transform_steps,
                                              [&]() -> py::object {
                                                  // The function is looked up on the module at each
                                                  // call, by its name, and its result is returned as
                                                  // is.
                                                  return m.attr(conversion.function)(X);
                                              });
    });
    cls.finish();
}

}  // namespace

void register_float32_transform(py::module_ &m) {
    // Static: register_conversion's transform refers to it after this function returns.
    static const Conversion conversion{
        "float32_transform",
        "\n    Transforms a float64 numpy array to float32\n    ",
        "convert_float32",
        {false, "activate_flag",
         {"float32_transform: Starting fit(", "float32_transform: Ending fit("}},
        {true, "activate_flag",
         {"float32_transform: Starting transform(", "float32_transform: Ending transform("}}};
    register_conversion(m, conversion);
}

void register_boolean2float(py::module_ &m) {
    // Same layout as float32_transform; only the names, docstring and applied function differ.
    static const Conversion conversion{
        "boolean2float",
        "\n    This is a template for classes\n    ",
        "numpy_boolean2float",
        {false, "activate_flag", {"boolean2float: Starting fit(", "boolean2float: Ending fit("}},
        {true, "activate_flag",
         {"boolean2float: Starting transform(", "boolean2float: Ending transform("}}};
    register_conversion(m, conversion);
}
