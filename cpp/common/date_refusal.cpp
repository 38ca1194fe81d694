#include "date_refusal.hpp"

#include "host.hpp"

namespace zk::date_refusal {

namespace {

// Whether the values read as dates in `order`.
bool read_alone(const py::list &values, std::optional<dates::DayOrder> order) {
    try {
        dates::read(values, false, order);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        return false;
    }
    return true;
}

// The first of values[lo, hi), which do not read as dates together, that
// is refused alone, found by halves (a few reads of the column's length in
// all); nothing where only values together are refused.
py::object first_refused(const py::list &values, Py_ssize_t lo, Py_ssize_t hi,
                         std::optional<dates::DayOrder> order) {
    if (hi - lo == 1) return values[lo];
    const Py_ssize_t mid = lo + (hi - lo) / 2;
    py::list left = values[py::slice(lo, mid, 1)];
    if (!read_alone(left, order)) return first_refused(values, lo, mid, order);
    py::list right = values[py::slice(mid, hi, 1)];
    if (!read_alone(right, order)) return first_refused(values, mid, hi, order);
    return py::object();
}

}  // namespace

py::str naming_column(py::handle name, py::handle column, py::error_already_set &e,
                      std::optional<dates::DayOrder> order) {
    py::list values = builtin("list")(column);  // Python code runs below
    const Py_ssize_t n = static_cast<Py_ssize_t>(values.size());
    if (py::object found = n > 0 ? first_refused(values, 0, n, order) : py::object()) {
        py::object value = dates::as_written(found);
        py::list alone;
        alone.append(value);
        try {
            dates::read(alone, false, order);
        } catch (py::error_already_set &refused) {
            if (!refused.matches(PyExc_ValueError) && !refused.matches(PyExc_TypeError)) throw;
            return py::str("column {!r} holds {!r}: {}")
                .attr("format")(name, value, dates::without_position(refused.value()));
        }
    }
    return py::str("column {!r}: {}").attr("format")(name, py::str(e.value()));
}

}  // namespace zk::date_refusal
