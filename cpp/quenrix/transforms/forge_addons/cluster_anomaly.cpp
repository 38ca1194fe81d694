// ClusterDBSCAN and IsolationForestAnomaly: one column computed from all
// columns, a density-cluster label or an anomaly flag per row.
#include "forge_addons.hpp"

#include "class_builder.hpp"

using zk::arg;
using namespace forge_addons;

void register_cluster_dbscan(py::module_ &m) {
    zk::ClassBuilder cls(m, "ClusterDBSCAN");
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"], X = a["X"];
        // X is standardized so DBSCAN distances are in comparable units. The same fitted scaler is
        // kept for transform.
        py::object scaler = m.attr("StandardScaler")();
        scaler.attr("fit")(X);
        py::object scaled = scaler.attr("transform")(X);
        // DBSCAN runs with default eps and min_samples 10. Noise rows get label -1, and the
        // neighbours classifier below learns that label like any other.
        py::object clusters = m.attr("DBSCAN")(py::arg("min_samples") = 10).attr("fit")(scaled);
        self.attr("scaler") = scaler;
        py::object labels = clusters.attr("labels_");
        // New rows get the cluster of their nearest fit rows, without clustering again.
        self.attr("knn") = m.attr("KNeighborsClassifier")(py::arg("n_neighbors") = 7);
        self.attr("knn").attr("fit")(scaled, labels);
        // fit returns self so calls can be chained.
        return py::reinterpret_borrow<py::object>(self);
    });
    cls.def("transform", {arg("self"), arg("X")}, [](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        py::object scaled = self.attr("scaler").attr("transform")(a["X"]);
        // predict gives shape (n,). The added axis makes it one (n, 1) column.
        return with_column_axis(self.attr("knn").attr("predict")(scaled));
    });
    cls.finish();
}

void register_isolation_forest_anomaly(py::module_ &m) {
    zk::ClassBuilder cls(m, "IsolationForestAnomaly");
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        // A fixed random_state makes repeated fits on the same X give the same forest.
        self.attr("isoforest") = m.attr("IsolationForest")(py::arg("random_state") = 0);
        self.attr("isoforest").attr("fit")(a["X"]);
        return py::reinterpret_borrow<py::object>(self);
    });
    cls.def("transform", {arg("self"), arg("X")}, [](zk::Args &a) -> py::object {
        // IsolationForest.predict gives 1 for inliers and -1 for anomalies, returned as an (n, 1)
        // column.
        return with_column_axis(a["self"].attr("isoforest").attr("predict")(a["X"]));
    });
    cls.finish();
}
