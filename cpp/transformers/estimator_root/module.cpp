// zelkor_libs.transformers.estimator_root: the abstract root of the
// column-wise transformers.
#include "zelkor_transformer.hpp"

#include "host.hpp"

namespace py = pybind11;

PYBIND11_MODULE(estimator_root, m) {
    py::module_ abc = zk::import("abc");
    m.attr("ABC") = abc.attr("ABC");
    m.attr("abstractmethod") = abc.attr("abstractmethod");
    zk::import("sklearn.base");  // so that sklearn.base is reachable from sklearn
    m.attr("sklearn") = zk::import("sklearn");
    m.attr("np") = zk::import("numpy");
    m.attr("OptimizationParametersMixin") =
        zk::import("zelkor_libs.mixins.optimization").attr("OptimizationParametersMixin");
    register_zelkor_transformer(m);
}
