// TNoOp: a transform that computes nothing and returns its input.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

// Registers TNoOp on m with the module's QuenrixTransformer as base; fit only resets colids_ to an
// empty list and returns self, and transform returns df unchanged, ignoring n_jobs.
void register_tnoop(py::module_ &m) {
    zk::ClassBuilder cls(m, "TNoOp", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name"), arg("datatypes"), arg("feat_constraints"),
             arg("tgraph", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                self.attr("tgraph") = a["tgraph"];
                // The fun argument is accepted but never stored: the attribute is always None.
                self.attr("fun") = py::none();
                self.attr("name") = a["name"];
                self.attr("datatypes") = a["datatypes"];
                py::object constraints = a["feat_constraints"];
                // Only None is replaced, by a new empty list; an empty list or any other value
                // passed in is kept as given.
                self.attr("feat_constraints") = constraints.is_none() ? py::list() : constraints;
                // Example: name "keep" gives "TNoOp-keep_" followed by a random uuid4, and
                // long_name is bound to the same str.
                self.attr("uid") = make_uid(m, "TNoOp-", a["name"]);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
    cls.def("transform", {arg("self"), arg("df"), arg("n_jobs", py::int_(1))},
            [](zk::Args &a) -> py::object { return a["df"]; });
    cls.def("fit", {arg("self"), arg("X"), arg("y")}, [](zk::Args &a) -> py::object {
        a["self"].attr("colids_") = py::list();
        return a["self"];
    });
    cls.finish();
}

}  // namespace candidate_forge
