// zelkor_libs.mixins.optimization: how an estimator describes its tunable
// hyperparameters to an optimiser.
#include "optimization_mixin.hpp"

#include "host.hpp"

PYBIND11_MODULE(optimization, m) {
    // The mixin builds its typing annotations from these module attributes while it registers.
    py::module_ typing = zk::import("typing");
    m.attr("Iterable") = typing.attr("Iterable");
    m.attr("Tuple") = typing.attr("Tuple");
    py::module_ knobs = zk::import("zelkor_libs.utils.hyper_knobs");
    // The mixin looks these up on the module at each call, so rebinding them here changes what it
    // calls.
    m.attr("get_param_dist_from_objects") = knobs.attr("get_param_dist_from_objects");
    m.attr("get_param_ranges_from_objects") = knobs.attr("get_param_ranges_from_objects");
    register_optimization_mixin(m);
}
