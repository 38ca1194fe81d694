// DatasetS: holds one data frame, derives a column from each of its columns,
// and tells the target type of a learning problem.
#include "dataset_holder.hpp"

#include "class_builder.hpp"
#include "host.hpp"

namespace zk {

void register_dataset_holder(py::module_ &m, std::vector<Param> add_params,
                             std::function<py::object()> is_not_categorical) {
    ClassBuilder cls(m, "DatasetS");

    cls.def("__init__", {arg("self"), arg("dataframe")}, [](Args &a) -> py::object {
        a["self"].attr("df") = a["dataframe"];
        return py::none();
    });

    // Appends, for each column c present at the start, the column "log" + c
    // holding fun of column c, through the frame's withColumn.
    cls.def("AddNewColumns", std::move(add_params), [](Args &a) -> py::object {
        py::object self = a["self"], fun = a["fun"];
        py::list labels = builtin("list")(self.attr("df").attr("columns"));
        for (py::handle label : labels) {
            py::object with_column = self.attr("df").attr("withColumn");
            PyObject *name = PyNumber_Add(py::str("log").ptr(), label.ptr());
            if (!name) throw py::error_already_set();
            py::object new_name = py::reinterpret_steal<py::object>(name);
            py::object values = fun(self.attr("df")[label]);
            self.attr("df") = with_column(new_name, values);
        }
        return py::none();
    });

    cls.def_static("GetTargetType", {arg("y")}, [is_not_categorical](Args &a) -> py::object {
        py::object answer = is_not_categorical()(a["y"]);
        return py::str(truthy(answer) ? "regression" : "classification");
    });

    cls.finish();
}

}  // namespace zk
