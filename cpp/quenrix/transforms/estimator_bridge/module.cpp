// zelkor_libs.quenrix.transforms.estimator_bridge: the base class of the
// feature-engineering transforms.
#include "quenrix_transformer.hpp"

#include "host.hpp"

PYBIND11_MODULE(estimator_bridge, m) {
    // These modules are stored on the extension module, and the registered methods look them up
    // through m each time they run.
    m.attr("inspect") = zk::import("inspect");
    m.attr("TransformerMixin") = zk::import("sklearn.base").attr("TransformerMixin");
    m.attr("random") = zk::import("random");
    m.attr("copy") = zk::import("copy");
    m.attr("numpy") = zk::import("numpy");
    // This has to run after the imports above, because the class is built on
    // m.attr("TransformerMixin").
    register_quenrix_transformer(m);
}
