// zelkor_libs.utils.hyper_knobs: hyperparameter descriptors and the builders
// that turn a dict of descriptors into candidate values and ranges.
#include "hyper_knobs.hpp"

#include "host.hpp"

PYBIND11_MODULE(hyper_knobs, m) {
    m.attr("uniform_integers") = zk::import("zelkor_libs.utils.int_spans").attr("uniform_integers");
    m.attr("uniform") = zk::import("scipy.stats").attr("uniform");
    register_parameter(m);
    register_typed_parameters(m);
    register_categorical_parameter(m);
    register_builders(m);
}
