// DatasetS: holds one data frame, derives a column from each of its columns,
// and tells the target type of a learning problem.
#include "dataset_s.hpp"

#include "class_builder.hpp"
#include "fcplus_parts.hpp"
#include "host.hpp"

void register_dataset_s(pybind11::module_ &m) {
    namespace py = pybind11;
    using zk::arg;
    zk::ClassBuilder cls(m, "DatasetS");

    cls.def("__init__", {arg("self"), arg("dataframe")}, [](zk::Args &a) -> py::object {
        a[0].attr("df") = a[1];
        return py::none();
    });

    // Appends, for each column c present at the start, the column "log" + c
    // holding fun of column c, through the frame's withColumn.
    cls.def("AddNewColumns", {arg("self"), arg("fun"), arg("colnames")},
            [](zk::Args &a) -> py::object {
                py::object self = a[0], fun = a[1];
                py::list labels(self.attr("df").attr("columns"));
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

    cls.def_static("GetTargetType", {arg("y")}, [m](zk::Args &a) -> py::object {
        py::object answer = fcplus::predicate(m, "is_not_categorical")(a[0]);
        return py::str(zk::truthy(answer) ? "regression" : "classification");
    });

    cls.finish();
}
