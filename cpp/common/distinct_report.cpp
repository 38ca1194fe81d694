#include "distinct_report.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/missing_apart.hpp"
#include "kernels/unique.hpp"

#include <optional>

namespace zk {
namespace {

// The distinct values of a column holding missing cells, all of them one
// value, without ordering them beside the others; nothing for a column
// without a missing cell or whose other values numpy cannot sort either.
std::optional<Py_ssize_t> count_missing_as_one(const py::module_ &m, py::handle column) {
    std::optional<py::array> flat = kernels::owned_flat_objects(column, true);
    if (!flat) return std::nullopt;
    kernels::MissingApart parts = kernels::missing_apart(*flat);
    if (parts.missing.empty()) return std::nullopt;
    try {
        return kernels::distinct_present(parts.present, m.attr("np").attr("unique")) + 1;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return std::nullopt;
    }
}

}  // namespace

Py_ssize_t distinct_count(const py::module_ &m, py::handle column) {
    try {
        return py::len(m.attr("np").attr("unique")(kernels::unset_as_none(column)));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
        if (std::optional<Py_ssize_t> count = count_missing_as_one(m, column)) return *count;
        throw;
    }
}

Py_ssize_t distinct_count_reporting(const py::module_ &m, py::handle column) {
    // Plain int64 and float64 columns are counted here the way numpy's
    // unique counts them.
    if (kernels::is_plain_ndarray(column) &&
        m.attr("np").attr("unique").is(py::module_::import("numpy").attr("unique"))) {
        const Py_ssize_t known = kernels::distinct_count(py::reinterpret_borrow<py::array>(column));
        if (known >= 0) return known;
    }
    try {
        return distinct_count(m, column);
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

}  // namespace zk
