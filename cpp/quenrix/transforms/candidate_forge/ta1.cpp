// TA1: a function of one column applied to every admissible column.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

void register_ta1(py::module_ &m) {
    zk::ClassBuilder cls(m, "TA1", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name", py::none()), arg("datatypes", py::none()),
             arg("feat_constraints", py::none()), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                for (const char *key : {"fun", "tgraph", "apply_all", "col_names", "col_dtypes",
                                        "col_as_json_objects", "name", "datatypes",
                                        "feat_constraints"})
                    self.attr(key) = a[key];
                if (a["name"].is_none()) self.attr("name") = a["fun"].attr("__name__");
                if (a["feat_constraints"].is_none()) self.attr("feat_constraints") = py::list();
                self.attr("uid") = make_uid(m, "TA1-", self.attr("name"));
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
    cls.finish();
}

}  // namespace candidate_forge
