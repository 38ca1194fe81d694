// zelkor_libs.utils.array_kit: array utilities over numpy columns and the
// column and dataset checks.
#include "dataset_s.hpp"
#include "fcplus.hpp"

#include "host.hpp"

PYBIND11_MODULE(array_kit, m) {
    namespace py = pybind11;
    m.attr("cpred") = zk::import("zelkor_libs.utils.column_predicates");
    m.attr("numbers") = zk::import("numbers");
    m.attr("time") = zk::import("time");
    m.attr("traceback") = zk::import("traceback");
    m.attr("Counter") = zk::import("collections").attr("Counter");
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    m.attr("six") = zk::import("six");
    m.attr("logging") = zk::import("logging");
    m.attr("hashlib") = zk::import("hashlib");

    m.attr("global_missing_values_reference_list") =
        py::make_tuple("?", "", "-", m.attr("np").attr("nan"));
    m.attr("logger") = m.attr("logging").attr("getLogger")();

    register_fcplus(m);
    register_dataset_s(m);
}
