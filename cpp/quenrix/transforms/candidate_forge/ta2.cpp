// TA2: a function of two columns applied to every admissible column pair.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

void register_ta2(py::module_ &m) {
    zk::ClassBuilder cls(m, "TA2", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name"), arg("datatypes1"), arg("feat_constraints1"),
             arg("datatypes2"), arg("feat_constraints2"), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "apply_all", "fun", "tgraph"})
                    self.attr(key) = a[key];
                self.attr("name") =
                    a["name"].is_none() ? py::object(a["fun"].attr("__name__")) : a["name"];
                self.attr("datatypes1") = a["datatypes1"];
                self.attr("datatypes2") = a["datatypes2"];
                self.attr("_datatypes_converted") = false;
                for (const char *key : {"feat_constraints1", "feat_constraints2"})
                    self.attr(key) = a[key].is_none() ? py::object(py::list()) : a[key];
                self.attr("uid") = make_uid(m, "TA2-", a["name"]);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
    cls.finish();
}

}  // namespace candidate_forge
