// DropTransform: a frame without the one column named at construction.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

void register_drop_transform(py::module_ &m) {
    zk::ClassBuilder cls(m, "DropTransform", transformer_bases(m));
    // uid is "Drop_" followed by a fresh uuid4 string, so each instance gets its own uid.
    cls.def("__init__", {arg("self"), arg("columnStrCommaSep")}, [m](zk::Args &a) -> py::object {
        py::object self = a["self"];
        self.attr("columnStrCommaSep") = a["columnStrCommaSep"];
        self.attr("uid") = py::str("Drop_") + py::str(m.attr("uuid").attr("uuid4")());
        return py::none();
    });
    cls.def("transform", {arg("self"), arg("df"), arg("n_jobs", py::int_(1))},
            [m](zk::Args &a) -> py::object {
                py::object frame = frame_of(m, a["df"]);
                // list.remove drops only the first equal label and raises ValueError if the label
                // is absent.
                py::list labels(frame.attr("columns"));
                labels.attr("remove")(a["self"].attr("columnStrCommaSep"));
                // loc with all rows and the remaining labels keeps the frame's column order.
                return frame.attr("loc")[py::make_tuple(all_rows(), labels)];
            });
    // Nothing is learned; fit returns self so calls can chain.
    cls.def("fit", {arg("self"), arg("X"), arg("y")},
            [](zk::Args &a) -> py::object { return a["self"]; });
    cls.finish();
}

}  // namespace candidate_forge
