// zelkor_libs.transformers.lean_base: transformers with a validity probe.
#include "small_data_transformer.hpp"

#include "host.hpp"

// numpy, logging and ZelkorTransformer are bound first because SmallDataTransformer uses
// ZelkorTransformer as its base and logs through m.logging.
PYBIND11_MODULE(lean_base, m) {
    m.attr("np") = zk::import("numpy");
    m.attr("logging") = zk::import("logging");
    m.attr("ZelkorTransformer") =
        zk::import("zelkor_libs.transformers.estimator_root").attr("ZelkorTransformer");
    register_small_data_transformer(m);
}
