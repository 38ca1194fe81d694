#include "distinct_report.hpp"

#include "host.hpp"
#include "kernels/unique.hpp"

namespace zk {

Py_ssize_t distinct_count_reporting(const py::module_ &m, py::handle column) {
    // Plain int64 and float64 columns are counted here the way numpy's
    // unique counts them.
    if (kernels::is_plain_ndarray(column) &&
        m.attr("np").attr("unique").is(py::module_::import("numpy").attr("unique"))) {
        const Py_ssize_t known = kernels::distinct_count(py::reinterpret_borrow<py::array>(column));
        if (known >= 0) return known;
    }
    try {
        return py::len(m.attr("np").attr("unique")(kernels::unset_as_none(column)));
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
