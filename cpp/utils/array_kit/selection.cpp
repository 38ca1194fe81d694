// Column selection and reshaping: numpy_select_columns, numpy_flatten_column,
// numpy_remove_second_dim, numpy_permute_array, transform_row.
#include "array_kit.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

namespace array_kit {

using zk::arg;

namespace {

// Returns whether a < b by Python's own comparison; a comparison that raises (r < 0) is turned
// into a C++ exception, so no caller sees a half-read result.
bool less(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool greater_equal(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_GE);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Flattens X to one dimension only when it has at least two axes and the second has extent 1:
// shape (5, 1) becomes (5,); shape (5, 2), or any one-dimensional X, is returned as it is.
py::object remove_second_dim(py::handle X) {
    if (less(py::int_(1), X.attr("ndim")) &&
        zk::equals(X.attr("shape")[py::int_(1)], py::int_(1)))
        return X.attr("reshape")(-1);
    return py::reinterpret_borrow<py::object>(X);
}

}  // namespace

void def_numpy_select_columns(py::module_ &m) {
    define(
        m, "numpy_select_columns", {arg("X"), arg("columns_indices_list")},
        [m](zk::Args &a) -> py::object {
            py::object X = a[0], given = a[1];
            // Anything but a non-empty list of indices returns X with the flag False, meaning no
            // selection was made.
            if (given.is_none() || !PyList_Check(given.ptr()) || PyList_GET_SIZE(given.ptr()) == 0)
                return py::make_tuple(X, false);
            // A private copy: the comparisons and the log calls below run
            // Python code, which could change the caller's list under the walk.
            PyObject *copy = PyList_GetSlice(given.ptr(), 0, PyList_GET_SIZE(given.ptr()));
            if (!copy) throw py::error_already_set();
            auto indices = py::reinterpret_steal<py::list>(copy);
            const bool is_list = PyList_Check(X.ptr());
            py::object ndim, width;
            if (is_list) {
                // A list X is measured by its length for both ndim and width, so a one-element
                // list counts as one column and is returned unselected below.
                ndim = width = py::int_(py::len(X));
            } else {
                ndim = X.attr("ndim");
                // width stays unset for a one-dimensional array, which returns at the next check
                // before width is read.
                if (!zk::equals(ndim, py::int_(1))) width = X.attr("shape")[py::int_(1)];
            }
            py::object logger = m.attr("logger");
            if (zk::equals(ndim, py::int_(1))) {
                logger.attr("warning")(
                    "numpy_select_columns(): Input array has only one column. No column "
                    "selection will occur.");
                return py::make_tuple(X, false);
            }
            // position is the zero-based place of the offending index, reported in the warning.
            py::ssize_t position = 0;
            for (py::handle e : indices) {
                // Every index must lie in [0, width); a single bad one, e.g. 3 for width 3,
                // rejects the whole selection rather than dropping that index.
                if (less(e, py::int_(0)) || greater_equal(e, width)) {
                    logger.attr("warning")(
                        py::str("numpy_select_columns(): train_sample_columns_index_list ") +
                        text(py::int_(position)) + py::str("th index is ") + text(e) +
                        py::str(": this is out of dataset column range [0,") + text(width) +
                        py::str("-1]"));
                    logger.attr("warning")("No column selection will occur.");
                    return py::make_tuple(X, false);
                }
                ++position;
            }
            py::object selected;
            if (is_list) {
                // For a list X, np.array(X)[e] indexes the first axis, so each pick is one row of
                // that array, gathered into a Python list.
                py::object array = m.attr("np").attr("array")(X);
                py::list picked;
                for (py::handle e : indices) picked.append(array[e]);
                selected = picked;
            } else {
                selected = zk::kernels::object_columns(X, indices);
            }
            return py::make_tuple(selected, true);
        },
        "Selects columns from numpy array (doesnt work with Pandas objects).");
}

// Only when X's first item is an ndarray of first extent 1 are the items concatenated along axis 0
// and raveled: n items of shape (1, k) give one array of n*k values. An empty X raises IndexError
// at X[0].
py::object flatten_column(py::module_ &m, py::handle X, py::handle remove_second_dim) {
    py::object first = X[py::int_(0)];
    py::object np = m.attr("np");
    if (py::isinstance(first, np.attr("ndarray")) &&
        zk::equals(first.attr("shape")[py::int_(0)], py::int_(1))) {
        py::object flat = np.attr("concatenate")(X).attr("ravel")();
        if (truth(remove_second_dim))
            flat = through(m, "numpy_remove_second_dim", [&] { return array_kit::remove_second_dim(flat); },
                           flat);
        return flat;
    }
    return py::reinterpret_borrow<py::object>(X);
}

void def_numpy_flatten_column(py::module_ &m) {
    define(
        m, "numpy_flatten_column", {arg("X"), arg("remove_second_dim", py::bool_(true))},
        [m](zk::Args &a) -> py::object {
            // The captured module is const inside the lambda; flatten_column needs a mutable
            // handle, hence the copy.
            py::module_ mod = m;
            return flatten_column(mod, a[0], a[1]);
        },
        "Returns flattened numpy array (doesnt work with Pandas objects).");
}

void def_numpy_remove_second_dim(py::module_ &m) {
    define(m, "numpy_remove_second_dim", {arg("X")},
           [](zk::Args &a) -> py::object { return remove_second_dim(a[0]); });
}

void def_numpy_permute_array(py::module_ &m) {
    define(
        m, "numpy_permute_array",
        {arg("X"), arg("permutation_indices", py::none()), arg("axis", py::none())},
        [m](zk::Args &a) -> py::object {
            py::object X = a[0];
            py::object permutation = a[1].is_none() ? py::list() : a[1];
            py::object axis = a[2].is_none() ? py::int_(0) : a[2];
            // No permutation, whether None or empty, still returns a copy, never X itself.
            if (!truth(permutation)) return X.attr("copy")();
            // argsort inverts the permutation: [2, 0, 1] (old column 0 goes to place 2) gives
            // order [1, 2, 0], so the new column 0 is old column 1 and the new column 2 is old
            // column 0.
            py::object order = m.attr("np").attr("argsort")(permutation);
            py::object all = py::slice(py::none(), py::none(), py::none());
            // Axis 0 reorders columns and axis 1 rows; any other axis falls through to an
            // unpermuted copy.
            if (zk::equals(axis, py::int_(0))) return X[py::make_tuple(all, order)].attr("copy")();
            if (zk::equals(axis, py::int_(1))) return X[py::make_tuple(order, all)].attr("copy")();
            return X.attr("copy")();
        },
        "\n    Permutes the columns (axis 0) or the rows (axis 1) of a numpy array.\n"
        "    :param X: input numpy array\n"
        "    :param permutation_indices: list giving the new position of each column (or row);\n"
        "           an empty list, the default, performs no permutation\n"
        "    :param axis: 0 permutes columns, 1 permutes rows\n"
        "    :return: permuted copy of X\n    ");
}

void def_transform_row(py::module_ &m) {
    define(m, "transform_row", {arg("transformer"), arg("row")},
           [m](zk::Args &a) -> py::object {
               py::object transformer = a[0], row = a[1];
               // An empty row is returned untouched, without calling the transformer.
               if (py::len(row) == 0) return row;
               py::list wrapped;
               wrapped.append(row);
               // Wrapping the row in a list makes a one-row batch: a row of k values becomes shape
               // (1, k).
               py::object r = m.attr("np").attr("array")(wrapped);
               // A zero extent anywhere, as for [[]] giving shape (1, 1, 0), also returns the row
               // untouched.
               for (py::handle extent : r.attr("shape"))
                   if (zk::equals(extent, py::int_(0))) return row;
               // The transformer's answer for the batch is unwrapped to its first row.
               return transformer.attr("transform")(r)[py::int_(0)];
           });
}

}  // namespace array_kit
