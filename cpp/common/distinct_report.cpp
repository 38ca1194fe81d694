#include "distinct_report.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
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
        return py::len(unique_values(m, column));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        py::object values = kernels::unset_as_none(column);
        zk::print(py::str("exception ") + py::str(e.value()));
        zk::print(py::type::of(values));
        zk::print(values);
        zk::print(m.attr("pd").attr("isnull")(values).attr("any")());
        throw;
    }
}

py::object unique_values(const py::module_ &m, py::handle column) {
    return m.attr("np").attr("unique")(kernels::unset_as_none(column));
}

}  // namespace zk
