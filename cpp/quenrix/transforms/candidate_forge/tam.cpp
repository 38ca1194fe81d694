// TAM: one estimator fitted on the whole matrix; its output columns are the
// new features.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

void register_tam(py::module_ &m) {
    zk::ClassBuilder cls(m, "TAM", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("tans_class"), arg("name"), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "apply_all", "tgraph", "tans_class"})
                    self.attr(key) = a[key];
                self.attr("name") =
                    a["name"].is_none()
                        ? py::object(py::type::of(a["tans_class"]).attr("__name__"))
                        : a["name"];
                self.attr("uid") = make_uid(m, "TAM-", a["name"]);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
    cls.finish();
}

}  // namespace candidate_forge
