// Rows set apart by their target: the rows whose target is a reference
// value, and the rows whose target is missing.
#include "reserve_split.hpp"

#include "annotations.hpp"
#include "compat.hpp"
#include "function.hpp"
#include "host.hpp"

namespace reserve_split {

using zk::arg;

py::object frame_or(py::module_ &m, py::handle other) {
    return m.attr("Union")[py::make_tuple(m.attr("pd").attr("DataFrame"), other)];
}

namespace {

// The rows of `data` at the given positions (a list of ints): by position
// (iloc) for pandas objects, as a numpy array for a frame used as a matrix;
// `data[positions, :]` for a matrix and `data[positions]` for anything else.
py::object take_rows(py::module_ &m, py::handle data, py::handle positions, bool matrix) {
    py::object pd = m.attr("pd");
    if (py::isinstance(data, pd.attr("DataFrame")) || py::isinstance(data, pd.attr("Series"))) {
        py::object rows = data.attr("iloc")[positions];
        if (!matrix || !py::isinstance(data, pd.attr("DataFrame"))) return rows;
        // Callers may write into the rows.
        return zk::compat::writable(rows.attr("values"));
    }
    if (!matrix) return data[positions];
    py::object all = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
    return data[py::make_tuple(positions, all)];
}

py::object all_positions(py::handle rows) { return py::list(zk::builtin("range")(rows)); }

// The rows of y (and X) at the chosen positions and the other rows, with
// both position lists; when nothing is chosen, y and X themselves are the
// other rows and the chosen parts are None.
struct RowSplit {
    py::object X_chosen, y_chosen, X_other, y_other, chosen, other;
};

RowSplit split_rows(py::module_ &m, py::handle y, py::handle X, py::object chosen) {
    py::object rows = y.attr("shape")[py::int_(0)];
    RowSplit s;
    s.chosen = chosen;
    if (py::len(chosen) == 0) {
        s.other = all_positions(rows);
        s.y_other = py::reinterpret_borrow<py::object>(y);
        s.X_other = py::reinterpret_borrow<py::object>(X);
        s.y_chosen = s.X_chosen = py::none();
        return s;
    }
    s.other = m.attr("filter_list")(all_positions(rows), chosen);
    s.y_other = take_rows(m, y, s.other, false);
    s.y_chosen = take_rows(m, y, chosen, false);
    if (!X.is_none()) {
        s.X_other = take_rows(m, X, s.other, true);
        s.X_chosen = take_rows(m, X, chosen, true);
    }
    return s;
}

}  // namespace

void def_numpy_split_on_target_values(py::module_ &m) {
    py::object f = zk::def(
        m, "numpy_split_on_target_values",
        {arg("y"), arg("X", py::none()), arg("ref_values", py::none()),
         arg("return_indices", py::bool_(false))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::handle y = a["y"], X = a["X"], ref_values = a["ref_values"];
            if (ref_values.is_none() || !zk::truthy(ref_values))
                return py::reinterpret_borrow<py::object>(X.is_none() ? y : X);
            py::object chosen = mod.attr("ref_values_indicator")(y, ref_values,
                                                                 py::arg("output_type") = "list");
            RowSplit s = split_rows(mod, y, X, chosen);
            const bool indices = zk::truthy(a["return_indices"]);
            if (!X.is_none()) {
                if (indices)
                    return py::make_tuple(s.X_chosen, s.y_chosen, s.X_other, s.y_other, s.chosen,
                                          s.other);
                return py::make_tuple(s.X_chosen, s.y_chosen, s.X_other, s.y_other);
            }
            if (indices) return py::make_tuple(s.y_chosen, s.y_other, s.chosen, s.other);
            return py::make_tuple(s.y_chosen, s.y_other);
        });
    py::dict annotations;
    annotations["y"] = frame_or(m, m.attr("array"));
    annotations["X"] = frame_or(m, m.attr("array"));
    annotations["ref_values"] =
        m.attr("Union")[py::make_tuple(zk::builtin("list"), zk::builtin("set"))];
    annotations["return_indices"] = zk::builtin("bool");
    zk::annotate(f, annotations);
}

void def_numpy_remove_missing_target_rows(py::module_ &m) {
    py::object f = zk::def(
        m, "numpy_remove_missing_target_rows",
        {arg("y"), arg("X", py::none()), arg("missing_values_reference_list", py::none())},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::handle y = a["y"], X = a["X"];
            py::object missing = mod.attr("missing_values_indicator")(
                y, a["missing_values_reference_list"], false, "list");
            RowSplit s = split_rows(mod, y, X, missing);
            if (!X.is_none())
                return py::make_tuple(s.X_other, s.y_other, s.other, s.X_chosen, s.y_chosen,
                                      s.chosen);
            return py::make_tuple(s.y_other, s.other, s.y_chosen, s.chosen);
        });
    py::object ndarray = m.attr("np").attr("ndarray");
    py::dict annotations;
    annotations["y"] = frame_or(m, ndarray);
    annotations["X"] = frame_or(m, ndarray);
    annotations["missing_values_reference_list"] =
        m.attr("Optional")[m.attr("List")[zk::builtin("str")]];
    zk::annotate(f, annotations);
}

}  // namespace reserve_split
