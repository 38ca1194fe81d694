// TB1: a fitted estimator per column.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

void register_tb1(py::module_ &m) {
    zk::ClassBuilder cls(m, "TB1", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("tans_class"), arg("name"), arg("datatypes"), arg("feat_constraints"),
             arg("tgraph", py::none()), arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], name = a["name"];
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "tans_class", "tgraph", "apply_all"})
                    self.attr(key) = a[key];
                self.attr("name") = name.is_none() ? py::object(py::type::of(a["tans_class"]).attr("__name__"))
                                                : name;
                self.attr("datatypes") = a["datatypes"];
                py::object constraints = a["feat_constraints"];
                self.attr("feat_constraints") = constraints.is_none() ? py::list() : constraints;
                self.attr("uid") = make_uid(m, "TB1-", name);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
    cls.finish();
}

}  // namespace candidate_forge
