// Module lookups and argument reads shared by the FCplus checks.
#include "fcplus_parts.hpp"

#include "host.hpp"

namespace fcplus {

py::object predicate(const py::module_ &m, const char *name) {
    return m.attr(predicates_module).attr(name);
}

py::object checks(const py::module_ &m) { return m.attr("FCplus"); }

py::object resolve_markers(const py::module_ &m, py::handle markers) {
    return m.attr("setValueOrDefault")(markers, m.attr("global_missing_values_reference_list"));
}

std::pair<py::object, py::object> whatis(const py::module_ &m, py::handle column,
                                         py::handle markers) {
    py::object result = m.attr("numpy_whatis")(column, markers);
    return {result[py::int_(0)], result[py::int_(1)]};
}

bool is_code(py::handle dtype_str, const char *code) {
    if (PyUnicode_Check(dtype_str.ptr()))
        return PyUnicode_CompareWithASCIIString(dtype_str.ptr(), code) == 0;
    return zk::equals(dtype_str, py::str(code));
}

py::object first_value(py::handle dfc) {
    return dfc.attr("values")[py::make_tuple(0, 0)];
}

bool is_text(py::handle value) { return PyUnicode_Check(value.ptr()); }

}  // namespace fcplus
