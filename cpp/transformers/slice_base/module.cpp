// zelkor_libs.transformers.slice_base: the root of the transformers that work
// column reference by column reference.
#include "column_transformer.hpp"

#include "host.hpp"

PYBIND11_MODULE(slice_base, m) {
    m.attr("abc") = zk::import("abc");
    m.attr("Union") = zk::import("typing").attr("Union");
    m.attr("np") = zk::import("numpy");
    m.attr("ZelkorTransformer") =
        zk::import("zelkor_libs.transformers.estimator_root").attr("ZelkorTransformer");
    register_column_transformer(m);
}
