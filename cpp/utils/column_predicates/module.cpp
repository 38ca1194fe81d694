// zelkor_libs.utils.column_predicates: yes-or-no questions about one column,
// identified by their function names.
#include "predicates.hpp"

#include "host.hpp"

PYBIND11_MODULE(column_predicates, m) {
    m.attr("DataUtils") = zk::import("zelkor_libs.utils.frame_helpers").attr("DataUtils");
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    register_distribution_predicates(m);
    register_kind_predicates(m);
}
