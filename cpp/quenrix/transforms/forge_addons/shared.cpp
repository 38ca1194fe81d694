#include "forge_addons.hpp"

namespace forge_addons {

py::str make_uid(const py::module_ &m, const char *prefix, py::handle text) {
    py::str id(m.attr("uuid").attr("uuid4")());
    return py::str("{}{}_{}").format(prefix, text, id);
}

py::object column(py::handle X, py::handle index) {
    py::object all = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
    return X[py::make_tuple(all, index)];
}

py::object with_column_axis(py::handle values) {
    return values[py::make_tuple(py::ellipsis(), py::none())];
}

py::object frame_of(const py::module_ &m, py::handle X) {
    return m.attr("pd").attr("DataFrame")(X);
}

py::object lookup(py::handle series, py::handle keys) { return series.attr("loc")[keys]; }

}  // namespace forge_addons
