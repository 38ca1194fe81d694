// zelkor_libs.quenrix.transforms.forge_addons: small fitted transforms that
// the transform registry drives by name (value frequencies, per-group
// statistics, centred products, density clusters, anomaly flags), and an
// imputer wrapper, a string labeller and a frame-to-array step for callers.
#include "forge_addons.hpp"

#include "host.hpp"

namespace py = pybind11;

namespace {

// The old-style imputer where scikit-learn still offers it, SimpleImputer
// otherwise.
py::object imputer_class() {
    try {
        return zk::import_from("sklearn.preprocessing", "Imputer");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    return zk::import_from("sklearn.impute", "SimpleImputer");
}

}  // namespace

PYBIND11_MODULE(forge_addons, m) {
    using zk::import_from;
    m.attr("pd") = zk::import("pandas");
    m.attr("np") = zk::import("numpy");
    m.attr("column_predicates") = zk::import("zelkor_libs.utils.column_predicates");
    m.attr("uuid") = zk::import("uuid");
    m.attr("DataUtils") =
        import_from("zelkor_libs.quenrix.transforms.candidate_forge", "DataUtils");
    m.attr("LabelEncoder") = import_from("sklearn.preprocessing", "LabelEncoder");
    m.attr("QuenrixTransformer") =
        import_from("zelkor_libs.quenrix.transforms.estimator_bridge", "QuenrixTransformer");
    m.attr("KNeighborsClassifier") = import_from("sklearn.neighbors", "KNeighborsClassifier");
    m.attr("DBSCAN") = import_from("sklearn.cluster", "DBSCAN");
    m.attr("StandardScaler") = import_from("sklearn.preprocessing", "StandardScaler");
    m.attr("IsolationForest") = import_from("sklearn.ensemble", "IsolationForest");
    m.attr("Imputer") = imputer_class();

    register_imputer_wrapper(m);
    register_string_labeler(m);
    register_frequency(m);
    register_pair(m);
    register_group_by_family(m);
    register_nxor(m);
    register_cluster_dbscan(m);
    register_isolation_forest_anomaly(m);
    register_to_values(m);
}
