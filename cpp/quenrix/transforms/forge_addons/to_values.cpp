// ToValues: a frame's values as an array.
#include "forge_addons.hpp"

#include "class_builder.hpp"

using zk::arg;
using namespace forge_addons;

// ToValues subclasses the module's QuenrixTransformer. Its fit keeps no state and returns the
// transformer itself, so transform works with or without a fit.
void register_to_values(py::module_ &m) {
    zk::ClassBuilder cls(m, "ToValues", py::make_tuple(m.attr("QuenrixTransformer")));
    cls.def("__init__", {arg("self")}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        // The uid is made from the "TV-" prefix and an empty string; long_name and name then both
        // repeat it.
        self.attr("uid") = make_uid(m, "TV-", py::str(""));
        self.attr("long_name") = self.attr("uid");
        self.attr("name") = self.attr("long_name");
        return py::none();
    });
    cls.def("fit", {arg("self"), arg("X"), arg("y")},
            [](zk::Args &a) -> py::object { return a["self"]; });
    cls.def("transform", {arg("self"), arg("X")},
            [](zk::Args &a) -> py::object { return a["X"].attr("values"); });
    cls.finish();
}
