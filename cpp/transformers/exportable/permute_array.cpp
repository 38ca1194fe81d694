// NumpyPermuteArray: reorders the columns or rows of an array.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// The settings the constructor gives a default in place of None.
const std::vector<zk::NoneDefault> permute_defaults = {
    {"permutation_indices", [] { return py::list(); }},
    {"axis", [] { return py::int_(0); }},
};

}  // namespace

// Defines NumpyPermuteArray on m: a constructor, set_params, a plain fit and a transform, all
// before cls.finish().
void register_numpy_permute_array(py::module_ &m) {
    zk::ClassBuilder cls(m, "NumpyPermuteArray", exportable::estimator_bases(m));
    cls.doc("\n    Rearranges columns or rows of a numpy array based on a list of indices\n    ");
    cls.def(
        "__init__", {arg("self"), arg("permutation_indices", py::none()), arg("axis", py::none())},
        [](zk::Args &a) -> py::object {
            a[0].attr("permutation_indices") = a[1];
            a[0].attr("axis") = a[2];
            // Both arguments are stored as given, then any None is replaced from permute_defaults.
            // For example, NumpyPermuteArray() ends with an empty permutation_indices list and
            // axis 0.
            zk::fill_none_defaults(a[0], permute_defaults);
            return py::none();
        },
        "\n        :param permutation_indices: list of indexes based on which columns will be "
        "rearranged\n        :param axis: 0 permute along columns, 1, permute along rows\n        ");
    // set_params uses the same defaults table as the constructor, so None is filled the same way
    // there.
    zk::def_none_defaults_set_params(cls, permute_defaults);
    // Fit does no class work. It records the feature count, prints its messages and returns self.
    exportable::def_plain_fit(cls, m);
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        // Built once, at the first call. It asserts that X is 2-D, has no gate so the permutation
        // always runs, prints an untimed end message followed by an empty line, and has that end
        // message measure X instead of Y.
        static const exportable::Steps steps{
            true, nullptr,
            {"NumpyPermuteArray: Starting transform(", "NumpyPermuteArray: Ending transform(", true,
             /*untimed_end_suffix=*/"\n", false, /*end_measures_input=*/true}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(
            m, self, X, steps,
            [&]() -> py::object {
                // The indices and the axis are read at each call, so values changed through
                // set_params apply at the next transform.
                return m.attr("numpy_permute_array")(X, self.attr("permutation_indices"),
                                                     self.attr("axis"));
            },
            // Keep the result two-dimensional with its own row count.
            [](py::object Y) -> py::object {
                // Runs after the end message. For example, a 3x2x2 result becomes 3x4, and a 1-D
                // result of length 5 becomes 5x1.
                return Y.attr("reshape")(Y.attr("shape").attr("__getitem__")(0), -1);
            });
    });
    cls.finish();
}
