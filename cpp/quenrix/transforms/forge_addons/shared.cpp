#include "forge_addons.hpp"

#include "host.hpp"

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

py::object lookup(py::handle series, py::handle keys) {
    // A Series of keys into a unique index: the positions of all keys in one
    // pass, then one take; the result equals series.loc[keys]. Anything else,
    // and any key not found, goes through .loc itself (and its KeyError). A
    // boolean Series would be a mask to .loc, so it goes there too.
    py::object index = series.attr("index");
    if (py::isinstance(keys, zk::import("pandas").attr("Series")) &&
        !zk::equals(keys.attr("dtype").attr("kind"), py::str("b")) &&
        zk::truthy(index.attr("is_unique"))) {
        py::object positions = numeric_positions(index.attr("to_numpy")(), keys.attr("to_numpy")());
        if (positions.is_none()) positions = index.attr("get_indexer")(keys);
        if (!zk::truthy(positions.attr("__lt__")(0).attr("any")()))
            return series.attr("take")(positions);
    }
    return series.attr("loc")[keys];
}

}  // namespace forge_addons
