// NumpyReplaceMissingValues and NumpyReplaceUnknownValues: overwrite the
// values found, or not found, in a reference list with a filling value.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// Read from the module's np at each call, so a default is filled with whatever np.nan is bound
// when it is filled.
py::object nan(const py::module_ &m) { return m.attr("np").attr("nan"); }

// The column count numpy_get_categories walks: 1 for a 1-D X, else X.shape[1].
py::object column_count(py::handle X) {
    py::object shape = X.attr("shape");
    // A shape of (5,) gives 1 and a shape of (5, 3) gives 3. Either way the count is a Python int,
    // ready for range().
    if (py::len(shape) == 1) return py::int_(1);
    return shape.attr("__getitem__")(1);
}

// The settings each constructor gives a default in place of None.
std::vector<zk::NoneDefault> missing_defaults(const py::module_ &m) {
    // Each lambda builds its value when a default is filled, so every instance gets its own new
    // empty list rather than sharing one.
    return {{"missing_values", [] { return py::list(); }},
            {"filling_values", [m] { return nan(m); }}};
}

std::vector<zk::NoneDefault> unknown_defaults(const py::module_ &m) {
    // The module's global_missing_values_reference_list is looked up when a default is filled, not
    // when this table is built.
    return {{"missing_values_reference_list",
             [m] { return m.attr("global_missing_values_reference_list"); }},
            {"known_values_list", [] { return py::list(); }},
            {"filling_values", [m] { return nan(m); }},
            {"filling_values_list", [] { return py::list(); }}};
}

}  // namespace

void register_numpy_replace_missing_values(py::module_ &m) {
    zk::ClassBuilder cls(m, "NumpyReplaceMissingValues", exportable::estimator_bases(m));
    cls.doc("\n    Given a numpy array and a reference list of missing values for it,\n    replaces "
            "missing values with a special value (typically a special missing value such as "
            "np.nan).\n    ");
    // Built once at registration, then captured by value in __init__ and passed to set_params, so
    // both fill None from the same table.
    const std::vector<zk::NoneDefault> defaults = missing_defaults(m);
    // missing_values has no default and must be passed. filling_values defaults to np.nan taken at
    // registration, and an explicit None is still replaced afterwards by fill_none_defaults.
    cls.def(
        "__init__", {arg("self"), arg("missing_values"), arg("filling_values", nan(m))},
        [defaults](zk::Args &a) -> py::object {
            a[0].attr("missing_values") = a[1];
            a[0].attr("filling_values") = a[2];
            zk::fill_none_defaults(a[0], defaults);
            return py::none();
        },
        "\n\n        :param missing_values: list of values considered as \"missing\" for the "
        "array\n        :param filling_values: value to replace the missing values\n        ");
    zk::def_none_defaults_set_params(cls, defaults);
    exportable::def_plain_fit(cls, m);
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        // The transform asserts that X is 2-D, has no gate, and uses timed messages with no suffix
        // on the untimed end message.
        static const exportable::Steps steps{
            true, nullptr,
            {"NumpyReplaceMissingValues: Starting transform(",
             "NumpyReplaceMissingValues: Ending transform("}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            // With invert_flag false, the values found in missing_values are the ones overwritten
            // with filling_values.
            return m.attr("numpy_replace_values")(
                X, py::arg("filling_value") = self.attr("filling_values"),
                py::arg("reference_values_list") = self.attr("missing_values"),
                py::arg("invert_flag") = false);
        });
    });
    cls.finish();
}

void register_numpy_replace_unknown_values(py::module_ &m) {
    zk::ClassBuilder cls(m, "NumpyReplaceUnknownValues", exportable::estimator_bases(m));
    cls.doc("\n    Given a numpy array and a reference list of known values for each column,\n"
            "    replaces values that are not part of a reference list with a special value\n"
            "    (typically np.nan). This is typically used to remove labels for columns in a "
            "test dataset\n    that have not been seen in the corresponding columns of the "
            "training dataset.\n    ");
    const std::vector<zk::NoneDefault> defaults = unknown_defaults(m);
    cls.def(
        "__init__",
        {arg("self"), arg("known_values_list", py::none()), arg("filling_values", py::none()),
         arg("missing_values_reference_list", py::none()),
         arg("filling_values_list", py::none())},
        [defaults](zk::Args &a) -> py::object {
            py::handle self = a[0];
            self.attr("missing_values_reference_list") = a[3];
            self.attr("known_values_list") = a[1];
            self.attr("filling_values") = a[2];
            self.attr("filling_values_list") = a[4];
            // Defaults are filled only after all four attributes are set, so each None, in any of
            // them, is replaced.
            zk::fill_none_defaults(self, defaults);
            return py::none();
        },
        "\n\n        :param known_values_list: reference list of lists of known values for each "
        "column\n        :param filling_values: special value assigned to unknown values\n"
        "        ");
    zk::def_none_defaults_set_params(cls, defaults);
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                py::handle self = a[0], X = a[1];
                // Steps{} means no assertion, no messages and no gate: fit records the feature
                // count and then always runs the learning step.
                return exportable::fit_skeleton(m, self, X, exportable::Steps{}, [&] {
                    // Learns once: only an empty list (exactly a list) is filled, in place.
                    py::object known = self.attr("known_values_list");
                    // Fitting learns only once. After the first fit the list is no longer empty,
                    // so a refit keeps it. A tuple, a list subclass or a non-empty list passed by
                    // the caller is never overwritten.
                    if (!PyList_CheckExact(known.ptr()) || py::len(known) != 0) return;
                    py::object get_categories = zk::import_from(
                        "zelkor_libs.utils.array_kit", "numpy_get_categories");
                    // known is passed as categories_list2, so the categories land in the very list
                    // stored on self. The function is imported at each call that learns.
                    get_categories(X, zk::builtin("range")(column_count(X)),
                                   self.attr("missing_values_reference_list"),
                                   py::arg("categories_list2") = known);
                });
            });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        // The timed messages are kept, and the untimed end message is followed by an empty line.
        static const exportable::Steps steps{
            true, nullptr,
            {"NumpyReplaceUnknownValues: Starting transform(",
             "NumpyReplaceUnknownValues: Ending transform(", true, /*untimed_end_suffix=*/"\n"}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            // With invert_flag true, it is the values absent from known_values_list that are
            // overwritten.
            return m.attr("numpy_replace_values")(
                X, py::arg("filling_value") = self.attr("filling_values"),
                py::arg("reference_values_list") = self.attr("known_values_list"),
                py::arg("invert_flag") = true);
        });
    });
    cls.finish();
}
