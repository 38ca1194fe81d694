// zelkor_libs.sklearn.extra_metrics: RMSE, RMSLE and the normalized Gini
// coefficient as scikit-learn scorers, registered on import.
#include "extra_metrics.hpp"

#include "compat.hpp"
#include "host.hpp"

PYBIND11_MODULE(extra_metrics, m) {
    m.attr("np") = zk::import("numpy");
    m.attr("me") = zk::import("sklearn.metrics");
    m.attr("SCORERS") = zk::compat::scorer_table();
    for (const char *name : {"make_scorer", "mean_squared_log_error", "mean_squared_error"})
        m.attr(name) = zk::import_from("sklearn.metrics", name);
    // The composite scorer is optional: without it the name stays unbound.
    try {
        m.attr("CompositeScorer") =
            zk::import_from("zelkor_common.sklearn.composite_scorer", "CompositeScorer");
    } catch (py::error_already_set &) {
    }
    extra_metrics::register_extra_metrics(m);
    m.attr("extraMetrics") = m.attr("ExtraMetrics")();
}
