// zelkor_libs.transformers.date_time.calendar_expander: the scikit-learn
// estimator that finds the date columns of an array and expands them.
#include "date_transformer.hpp"

#include "host.hpp"

// Binds numpy, the scikit-learn estimator bases and helpers from other zelkor_libs modules as
// attributes of the new module, and registers the transformer after them.
PYBIND11_MODULE(calendar_expander, m) {
    using zk::import_from;
    m.attr("np") = zk::import("numpy");
    m.attr("BaseEstimator") = import_from("sklearn.base", "BaseEstimator");
    m.attr("TransformerMixin") = import_from("sklearn.base", "TransformerMixin");
    m.attr("DateDatasetDetector") =
        import_from("zelkor_libs.detectors.date_time.calendar_sniffer", "DateDatasetDetector");
    // This is the function that the calendar_rollup extension module registers, with its
    // annotations.
    m.attr("apply_date_aggregations") =
        import_from("zelkor_libs.transformers.date_time.calendar_rollup",
                    "apply_date_aggregations");
    m.attr("ColumnSelector") = import_from("zelkor_libs.transformers.exportable", "ColumnSelector");
    // The three array_kit helpers are bound under their own names.
    for (const char *name : {"global_missing_values_reference_list",
                             "get_constant_column_indices_missingvalues", "transform_row"})
        m.attr(name) = import_from("zelkor_libs.utils.array_kit", name);
    // This call comes after every attribute is set, so any name it looks up on m already exists.
    register_date_transformer(m);
}
