#include "forge_addons.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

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
    py::object DataFrame = m.attr("pd").attr("DataFrame");
    if (py::isinstance<py::array>(X) &&
        zk::truthy(py::reinterpret_borrow<py::array>(X).dtype().attr("hasobject")))
        return DataFrame(zk::kernels::unset_as_none(X), py::arg("copy") = true);
    return DataFrame(X);
}

py::object keys_frame_of(const py::module_ &m, py::handle X) {
    // Without the copy that pandas 3 makes by default: the same frame, as
    // pandas 2 builds it. pandas 3 refuses to group by a wrapped array in
    // the other byte order, which its copy turns into its own.
    if (zk::kernels::is_plain_ndarray(X)) {
        const auto layout = zk::kernels::layout_of(py::reinterpret_borrow<py::array>(X));
        if (layout == zk::kernels::Layout::Int || layout == zk::kernels::Layout::Float64 ||
            layout == zk::kernels::Layout::Float32 || layout == zk::kernels::Layout::Bool)
            return m.attr("pd").attr("DataFrame")(X, py::arg("copy") = false);
    }
    return frame_of(m, X);
}

namespace {

// A Series whose take and label lookup give the same Series: pandas' own
// class, no attrs or flags for a result to inherit.
bool plain_series(py::handle series, py::handle series_type) {
    return Py_TYPE(series.ptr()) == reinterpret_cast<PyTypeObject *>(series_type.ptr()) &&
           !zk::truthy(series.attr("attrs")) &&
           zk::truthy(series.attr("flags").attr("allows_duplicate_labels"));
}

}  // namespace

py::object lookup(py::handle series, py::handle given_keys) {
    // A Series of keys (not a boolean one, which .loc reads as a mask): the
    // values of all keys in one pass over a numeric index, or their
    // positions in a unique index and one take; the result equals
    // series.loc[keys]. Anything else, and any key not found, goes through
    // .loc itself (and its KeyError). An array of keys reaches pandas with
    // None in its unset cells.
    py::object keys = zk::kernels::unset_as_none(given_keys);
    py::object series_type = zk::import("pandas").attr("Series");
    if (py::isinstance(keys, series_type) &&
        !zk::equals(keys.attr("dtype").attr("kind"), py::str("b"))) {
        if (plain_series(series, series_type)) {
            py::object taken = numeric_take(series, keys);
            if (!taken.is_none()) return taken;
        }
        if (zk::truthy(series.attr("index").attr("is_unique"))) {
            py::object positions = series.attr("index").attr("get_indexer")(keys);
            if (!zk::truthy(positions.attr("__lt__")(0).attr("any")()))
                return series.attr("take")(positions);
        }
    }
    return series.attr("loc")[keys];
}

}  // namespace forge_addons
