// NumpyApplyAlongAxis: numpy's apply_along_axis over chosen columns or rows.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

void register_numpy_apply_along_axis(py::module_ &m) {
    zk::ClassBuilder cls(m, "NumpyApplyAlongAxis", exportable::estimator_bases(m));
    cls.doc("\n    Transformer that applies a function to 1-D slices along the given axis on a "
            "subset of rows or columns\n    ");
    cls.def("__init__",
            {arg("self"), arg("func1d"), arg("axis", py::none()), arg("index_list", py::none()),
             zk::varargs("args"), zk::varkw("kwargs")},
            [](zk::Args &a) -> py::object {
                py::handle self = a[0];
                self.attr("func1d") = a[1];
                // A None axis becomes 0. A None index_list becomes a new empty list, which
                // transform treats as selecting nothing and passes X through unchanged.
                self.attr("axis") = a[2].is_none() ? py::int_(0) : a[2];
                self.attr("index_list") = a[3].is_none() ? py::list() : a[3];
                // args and kwargs keep the extra positional tuple and keyword dict. Each transform
                // expands them into apply_along_axis after the slice.
                self.attr("args") = a[4];
                self.attr("kwargs") = a[5];
                return py::none();
            });
    exportable::def_plain_fit(cls, m);
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        static const exportable::Steps steps{
            true, nullptr,
            {"NumpyApplyAlongAxis: Starting transform(", "NumpyApplyAlongAxis: Ending transform(",
             /*timed=*/false}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            // An empty index_list skips apply_along_axis entirely and returns the input object
            // itself.
            if (!zk::truthy(self.attr("index_list"))) return py::reinterpret_borrow<py::object>(X);
            py::object axis = self.attr("axis");
            py::object slice;
            // Axis 0 takes the listed columns and axis 1 the listed rows. The same axis then goes
            // to apply_along_axis. For example, index_list [0, 2] with axis 0 runs func1d down
            // columns 0 and 2 and stacks the results.
            if (zk::equals(axis, py::int_(0)))
                slice = exportable::take_columns(X, self.attr("index_list"));
            else if (zk::equals(axis, py::int_(1)))
                slice = exportable::take_rows(X, self.attr("index_list"));
            else
                return py::object();  // no result: Y stays unbound
            return m.attr("np").attr("apply_along_axis")(self.attr("func1d"), axis, slice,
                                                         *self.attr("args"),
                                                         **self.attr("kwargs"));
        });
    });
    cls.finish();
}
