// zelkor_libs.transformers.exportable: preprocessing estimators that select,
// reorder and clean the columns of a table and turn it into a numeric matrix.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "host.hpp"

PYBIND11_MODULE(exportable, m) {
    using zk::import_from;
    m.attr("time") = import_from("time", "time");
    m.attr("np") = zk::import("numpy");
    m.attr("sklearn") = zk::import("sklearn");
    m.attr("BaseEstimator") = import_from("sklearn.base", "BaseEstimator");
    m.attr("TransformerMixin") = import_from("sklearn.base", "TransformerMixin");
    m.attr("StandardScaler") = import_from("sklearn.preprocessing", "StandardScaler");
    m.attr("SimpleImputer") = import_from("sklearn.impute", "SimpleImputer");
    exportable::bind_check_array(m);
    // These are bound as module attributes so the classes call them by name, for example
    // compress_str_column in CompressStrings' transform and global_missing_values_reference_list
    // as a default.
    for (const char *name :
         {"numpy_replace_values", "numpy_permute_array", "numpy_floatstr2float",
          "setValueOrDefault", "numpy_boolean2float", "convert_float32", "numpy_whatis",
          "numpy_select_columns", "compress_str_column", "global_missing_values_reference_list"})
        m.attr(name) = import_from("zelkor_libs.utils.array_kit", name);

    // Must follow the import of sklearn, whose __version__ it splits.
    exportable::bind_version_family(m);
    // Each debug switch is bound as False on the module.
    for (const char *name : {"debug_transform_return", "debug", "debug_timings", "debug_catnum",
                             "debug_date_transformer"})
        m.attr(name) = false;

    // Same order as definitions.hpp. is_all_missing, which NumImputer's fit calls, is looked up
    // only when fit runs, so its place in the order does not matter.
    register_column_selector(m);
    register_numpy_column_selector(m);
    register_numpy_apply_along_axis(m);
    register_numpy_replace_missing_values(m);
    register_numpy_replace_unknown_values(m);
    register_numpy_permute_array(m);
    register_opt_standard_scaler(m);
    register_cat_imputer(m);
    register_cat_encoder(m);
    register_is_all_missing(m);
    register_num_imputer(m);
    register_all_pass_preprocessing_transformer(m);
    register_compress_strings(m);
    register_float_str2float(m);
    register_float32_transform(m);
    register_boolean2float(m);
}
