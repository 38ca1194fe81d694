// The holdout parts of the plain split without its training parts: the
// permutation train_test_split draws (ShuffleSplit's), and only the reserved
// rows taken, the way train_test_split indexes arrays and pandas objects.
#include "reserve_split.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

#include <cmath>
#include <cstdint>

namespace reserve_split {

namespace {

// A random_state train_test_split accepts as it stands: None, an int seed
// in [0, 2^32 - 1] or a RandomState instance.
bool accepted_random_state(const HoldoutOnly &tools, py::handle random_state) {
    if (random_state.is_none() || reinterpret_cast<PyObject *>(Py_TYPE(random_state.ptr())) ==
                                          tools.random_state_type.ptr())
        return true;
    if (!PyLong_CheckExact(random_state.ptr())) return false;
    int overflow = 0;
    const long long seed = PyLong_AsLongLongAndOverflow(random_state.ptr(), &overflow);
    return overflow == 0 && seed >= 0 && seed <= 0xFFFFFFFFLL;
}

// Whether the rows of `data` are taken here as train_test_split takes them:
// numpy arrays (at least one dimension) and pandas frames and series, of n rows.
bool indexed_here(const HoldoutOnly &tools, py::handle data, py::ssize_t n) {
    if (zk::kernels::is_plain_ndarray(data)) {
        auto a = py::reinterpret_borrow<py::array>(data);
        return a.ndim() >= 1 && a.shape(0) == n;
    }
    PyTypeObject *type = Py_TYPE(data.ptr());
    if (type != reinterpret_cast<PyTypeObject *>(tools.frame.ptr()) &&
        type != reinterpret_cast<PyTypeObject *>(tools.series.ptr()))
        return false;
    return py::len(data) == static_cast<size_t>(n);
}

// data[rows, ...] for an array (np.take, the same rows, when it is
// C-contiguous), data.take(rows, axis=0) for pandas objects.
py::object take_split_rows(py::module_ &m, py::handle data, py::handle rows) {
    if (!zk::kernels::is_plain_ndarray(data)) return data.attr("take")(rows, py::arg("axis") = 0);
    if (py::reinterpret_borrow<py::array>(data).flags() & py::array::c_style)
        return m.attr("np").attr("take")(data, rows, py::arg("axis") = 0);
    return data[py::make_tuple(rows, py::ellipsis())];
}

}  // namespace

HoldoutOnly holdout_only_tools(py::module_ &m) {
    py::module_ np = zk::import("numpy");
    return {m.attr("train_test_split"),
            zk::import_from("sklearn.model_selection", "ShuffleSplit"),
            np.attr("random").attr("RandomState"),
            zk::import_from("sklearn", "get_config"),
            m.attr("pd").attr("DataFrame"),
            m.attr("pd").attr("Series")};
}

py::object holdout_only(const HoldoutOnly &tools, py::module_ &m, py::handle x, py::handle y,
                        py::ssize_t n, double t, py::handle random_state) {
    // Anything train_test_split would refuse or treat otherwise takes the
    // full split, which raises or returns as train_test_split does.
    if (m.attr("train_test_split").ptr() != tools.train_test_split.ptr() || !(0 < t && t < 1) || n < 2 ||
        static_cast<double>(n) - std::ceil(t * static_cast<double>(n)) < 1 ||
        !accepted_random_state(tools, random_state) || !indexed_here(tools, x, n) ||
        !indexed_here(tools, y, n) || zk::truthy(tools.get_config()["array_api_dispatch"]))
        return py::object();
    py::object cut = tools.shuffle_split(py::arg("test_size") = t,
                                         py::arg("random_state") = random_state);
    py::object rows = zk::unpack(cut.attr("split")(x).attr("__next__")(), 2)[1];
    return py::make_tuple(take_split_rows(m, x, rows), take_split_rows(m, y, rows), rows.attr("tolist")());
}

}  // namespace reserve_split
