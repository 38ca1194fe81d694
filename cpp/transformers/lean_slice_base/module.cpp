// zelkor_libs.transformers.lean_slice_base: column transformers around one
// column function.
#include "small_data_column_transformer.hpp"

#include "host.hpp"

PYBIND11_MODULE(lean_slice_base, m) {
    m.attr("abc") = zk::import("abc");
    m.attr("np") = zk::import("numpy");
    m.attr("logging") = zk::import("logging");
    // Both bases are bound before registration, and SmallDataColumnTransformer takes them in this
    // order. abc supplies abstractmethod for its __init__, and logging serves is_colref_valid.
    m.attr("ColumnTransformer") =
        zk::import("zelkor_libs.transformers.slice_base").attr("ColumnTransformer");
    m.attr("SmallDataTransformer") =
        zk::import("zelkor_libs.transformers.lean_base").attr("SmallDataTransformer");
    register_small_data_column_transformer(m);
}
