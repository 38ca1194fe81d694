// zelkor_libs.utils.array_kit: array utilities over numpy columns (type
// inference, missing-value masks, value replacement, unique values,
// selection, string compression, float conversion) and the column and
// dataset checks.
#include "array_kit.hpp"
#include "dataset_s.hpp"
#include "fcplus.hpp"

#include "host.hpp"

PYBIND11_MODULE(array_kit, m) {
    namespace py = pybind11;
    using namespace array_kit;
    m.attr("cpred") = zk::import("zelkor_libs.utils.column_predicates");
    m.attr("numbers") = zk::import("numbers");
    m.attr("time") = zk::import("time");
    m.attr("traceback") = zk::import("traceback");
    m.attr("Counter") = zk::import("collections").attr("Counter");
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    m.attr("six") = zk::import("six");
    m.attr("logging") = zk::import("logging");
    m.attr("hashlib") = zk::import("hashlib");

    m.attr("global_missing_values_reference_list") =
        py::make_tuple("?", "", "-", m.attr("np").attr("nan"));
    m.attr("logger") = m.attr("logging").attr("getLogger")();

    def_numpy_select_columns(m);
    def_numpy_flatten_column(m);
    def_numpy_replace_values(m);
    def_numpy_permute_array(m);
    def_numpy_floatstr2float(m);
    def_setValueOrDefault(m);
    def_numpy_boolean2float(m);
    def_compress_string(m);
    def_compress_str_column(m);
    def_convert_float32(m);
    def_numpy_whatis(m);
    def_numpy_get_categories(m);
    def_numpy_remove_second_dim(m);
    def_isint(m);
    def_numpy_is_column_monotonic_increasing(m);
    def_numpy_is_column_monotonic_decreasing(m);
    def_numpy_isintstr(m);
    def_numpy_compute_missing_indicator(m);
    def_numpy_isin(m);
    def_indicator_mask(m);
    def_get_unique_values(m);
    def_isfloat(m);
    def_numpy_column_float2str(m);
    def_ORX_raise_exception(m);
    def_numpy_putmask(m);
    register_fcplus(m);
    def_numpy_is_column_datetime(m);
    register_dataset_s(m);
    def_get_constant_column_indices_missingvalues(m);
    def_transform_row(m);
}
