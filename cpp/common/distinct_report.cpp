#include "distinct_report.hpp"

#include "host.hpp"

namespace zk {

Py_ssize_t distinct_count_reporting(const py::module_ &m, py::handle column) {
    try {
        return py::len(m.attr("np").attr("unique")(column));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        zk::print(py::str("exception ") + py::str(e.value()));
        zk::print(py::type::of(column));
        zk::print(column);
        zk::print(m.attr("pd").attr("isnull")(column).attr("any")());
        throw;
    }
}

}  // namespace zk
