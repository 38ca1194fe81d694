// zelkor_libs.utils.row_subsetter: row samples, stratified by the labels
// when asked, with the positions of the rows kept.
#include "row_subsetter.hpp"

#include "host.hpp"

PYBIND11_MODULE(row_subsetter, m) {
    py::list all;
    all.append("sample");
    all.append("numpy_sample_rows");
    m.attr("__all__") = all;
    m.attr("numbers") = zk::import("numbers");
    m.attr("Optional") = zk::import_from("typing", "Optional");
    m.attr("Union") = zk::import_from("typing", "Union");
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    m.attr("train_test_split") = zk::import_from("sklearn.model_selection", "train_test_split");
    def_sample(m);
    def_numpy_sample_rows(m);
}
