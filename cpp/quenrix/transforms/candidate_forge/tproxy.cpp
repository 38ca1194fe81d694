// Tproxy: wraps a fitted transform; fit leaves it alone, transform delegates
// and takes over its new-column attributes.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

// Registers Tproxy on m; the wrapped object must already carry long_name and name, which the
// constructor copies, and uid reuses that long_name rather than a new uuid.
void register_tproxy(py::module_ &m) {
    zk::ClassBuilder cls(m, "Tproxy", transformer_bases(m));
    cls.def("__init__", {arg("self"), arg("trobj")}, [](zk::Args &a) -> py::object {
        py::object self = a["self"], trobj = a["trobj"];
        self.attr("trobj") = trobj;
        self.attr("long_name") = trobj.attr("long_name");
        self.attr("uid") = self.attr("long_name");
        self.attr("name") = trobj.attr("name");
        return py::none();
    });
    // Returns self without touching trobj, so trobj keeps the state of its own earlier fit.
    cls.def("fit",
            {arg("self"), arg("X"), arg("y"), arg("col_names"), arg("col_dtypes")},
            [](zk::Args &a) -> py::object { return a["self"]; });
    cls.def("transform", {arg("self"), arg("X"), arg("n_jobs", py::int_(1))},
            [](zk::Args &a) -> py::object {
                py::object self = a["self"];
                // trobj.transform is called with X alone; n_jobs is accepted but not passed on.
                py::object result = self.attr("trobj").attr("transform")(a["X"]);
                // Read from trobj only after its transform returns, so they describe that call's
                // columns; the same objects are bound to self, not copies.
                for (const char *key : {"new_column_names_", "new_column_dtypes_",
                                        "new_column_as_json_objects_"})
                    self.attr(key) = self.attr("trobj").attr(key);
                return result;
            });
    cls.finish();
}

}  // namespace candidate_forge
