// zelkor_libs.utils.reserve_split: holdout data cut from training data, and
// rows set apart by their target values.
#include "reserve_split.hpp"

#include "host.hpp"

PYBIND11_MODULE(reserve_split, m) {
    using namespace reserve_split;
    // __all__ names only two of the functions; the others are still module attributes.
    py::list all;
    all.append("make_holdout_split");
    all.append("numpy_remove_missing_target_rows");
    m.attr("__all__") = all;

    py::module_ typing = zk::import("typing");
    // The typing names are stored on the module, where the def_ functions read them to build
    // annotations.
    for (const char *name : {"Dict", "Tuple", "Union", "List", "Optional"})
        m.attr(name) = typing.attr(name);
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    m.attr("array") = m.attr("np").attr("array");
    // Bound once at load. holdout_only compares the module's current train_test_split with the one
    // captured by its tools.
    m.attr("train_test_split") = zk::import_from("sklearn.model_selection", "train_test_split");
    for (const char *name : {"numpy_compute_missing_indicator",
                             "global_missing_values_reference_list"})
        m.attr(name) = zk::import_from("zelkor_libs.utils.array_kit", name);

    // These calls must come after the attributes above, since the registrations read np, pd,
    // array, the typing names and train_test_split from the module.
    def_make_holdout_split(m);
    def_numpy_split_on_target_values(m);
    def_ref_values_indicator(m);
    def_filter_list(m);
    def_missing_values_indicator(m);
    def_numpy_remove_missing_target_rows(m);
}
