// The builders: candidate values and ranges from a dict of named descriptors.
// Untuned (exactly NullParameter) entries are left out.
#include "hyper_knobs.hpp"

#include "function.hpp"
#include "support.hpp"

namespace py = pybind11;
using zk::arg;

void register_builders(py::module_ &m) {
    // Each tuned name maps to the parameter's get_as_values_list(size=size), where size defaults
    // to 10.
    zk::def(m, "get_param_dist_from_objects",
            {arg("param_objects", py::none()), arg("size", py::int_(10))},
            [m](zk::Args &a) mutable -> py::object {
                py::object size = a[1];
                py::dict param_dist;
                for (py::handle item : a[0].attr("items")()) {
                    // Each item must unpack into exactly a (name, parameter) pair; otherwise the
                    // interpreter's unpacking error is raised.
                    auto pair = knobs::unpack(item, 2);
                    py::object pname = pair[0], parameter = pair[1];
                    // The exact-class test means that a subclass of NullParameter is not skipped.
                    // If a value was stored under the same name earlier, it is deleted, so the
                    // later untuned entry wins.
                    if (knobs::is_exact_class(parameter, m, "NullParameter")) {
                        if (param_dist.contains(pname) && PyDict_DelItem(param_dist.ptr(), pname.ptr()) < 0)
                            throw py::error_already_set();
                        continue;
                    }
                    param_dist[pname] = parameter.attr("get_as_values_list")(py::arg("size") = size);
                }
                return param_dist;
            });
    zk::def(m, "get_param_ranges_from_objects", {arg("param_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::dict param_ranges, param_categorical_indices;
                for (py::handle item : a[0].attr("items")()) {
                    auto pair = knobs::unpack(item, 2);
                    py::object pname = pair[0], parameter = pair[1];
                    if (knobs::is_exact_class(parameter, m, "NullParameter")) continue;
                    // A categorical entry puts its live category list in the ranges and its (vmin,
                    // vmax, vmax) index tuple in the second dict; every other kind puts its (vmin,
                    // vmax, default) tuple in the ranges.
                    if (knobs::is_exact_class(parameter, m, "CategoricalParameter")) {
                        param_ranges[pname] = parameter.attr("list");
                        param_categorical_indices[pname] =
                            parameter.attr("get_min_max_default_tuple")();
                    } else {
                        param_ranges[pname] = parameter.attr("get_min_max_default_tuple")();
                    }
                }
                // For example, {"n": an IntegerParameter, "c": a CategoricalParameter over "x" and
                // "y" with no default} gives ({"n": n's tuple, "c": ["x", "y"]}, {"c": (0, 1,
                // 1)}).
                return py::make_tuple(param_ranges, param_categorical_indices);
            });
}
