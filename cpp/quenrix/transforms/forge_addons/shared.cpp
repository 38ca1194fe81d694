#include "forge_addons.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <cmath>
#include <utility>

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

namespace {

// Whether float64 holds the Python int n exactly; false past 64 bits, where
// pandas reads a column of such ints as objects anyway.
bool float_holds(PyObject *n) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
    if (overflow == 0) {
        const double d = static_cast<double>(v);
        return d < 0x1p63 && static_cast<long long>(d) == v;
    }
    if (overflow < 0) return false;
    const unsigned long long u = PyLong_AsUnsignedLongLong(n);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    const double d = static_cast<double>(u);
    return d < 0x1p64 && static_cast<unsigned long long>(d) == u;
}

// Whether float64 holds the integer key exactly: a Python int, or a numpy
// integer scalar (as a matrix built from numpy columns holds); true for
// anything else.
bool float_holds_key(PyObject *key, PyObject *numpy_integer) {
    if (PyLong_Check(key)) return float_holds(key);
    if (!PyObject_TypeCheck(key, reinterpret_cast<PyTypeObject *>(numpy_integer))) return true;
    const py::object n = py::reinterpret_steal<py::object>(PyNumber_Index(key));
    if (!n) throw py::error_already_set();
    return float_holds(n.ptr());
}

// Whether column 0 of the object matrix X holds an integer that float64
// does not hold, and no float but NaN: integer keys that float64 would merge
// and pandas groups and labels exactly as they are. Beside a float key,
// pandas labels the groups as float64 whatever it is given.
bool ints_past_float(const py::module_ &m, const py::array &X) {
    if (X.shape(1) == 0) return false;
    const py::object numpy_integer = m.attr("np").attr("integer");
    // Owned: a numpy integer's __index__ may run Python code.
    const py::tuple keys = py::reinterpret_steal<py::tuple>(
        PySequence_Tuple(column(X, py::int_(0)).ptr()));
    if (!keys) throw py::error_already_set();
    bool past = false;
    for (py::handle key : keys) {
        if (PyFloat_Check(key.ptr()) && !std::isnan(PyFloat_AS_DOUBLE(key.ptr()))) return false;
        past = past || !float_holds_key(key.ptr(), numpy_integer.ptr());
    }
    return past;
}

// Whether every column of the frame holds whole numbers, none negative.
bool unsigned_numbers(py::handle frame) {
    for (py::handle dtype : frame.attr("dtypes")) {
        if (!py::isinstance<py::dtype>(dtype)) return false;
        const char kind = py::reinterpret_borrow<py::dtype>(dtype).kind();
        if (kind != 'i' && kind != 'u') return false;
    }
    return !zk::truthy(frame.attr("lt")(0).attr("to_numpy")().attr("any")());
}

}  // namespace

py::object number_matrix(const py::module_ &m, py::handle X) {
    py::object same = py::reinterpret_borrow<py::object>(X);
    if (!zk::kernels::is_object_ndarray(X) || py::reinterpret_borrow<py::array>(X).ndim() != 2)
        return same;
    py::object numbers = frame_of(m, zk::compat::na_as_nan(X));
    py::object inferred_frame = numbers.attr("infer_objects")();
    py::object inferred = inferred_frame.attr("to_numpy")();
    const char kind = py::reinterpret_borrow<py::array>(inferred).dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') return same;
    if (kind != 'f' || !ints_past_float(m, py::reinterpret_borrow<py::array>(X))) return inferred;
    // Integer keys that float64 would merge. Whole numbers none of them
    // negative (unsigned keys beside unsigned values) all fit in uint64, the
    // plain table's matrix; else the keys are read apart, as the Python
    // numbers they are (pandas groups and looks them up by their exact value).
    if (unsigned_numbers(inferred_frame))
        return inferred_frame.attr("to_numpy")(py::arg("dtype") = "uint64");
    py::object frame = m.attr("pd").attr("DataFrame")(inferred, py::arg("copy") = false);
    frame.attr("isetitem")(0, column(numbers.attr("iloc"), py::int_(0)));
    return frame;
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

// For the missing flags of a column of keys: the rows that hold a key, and
// for every row the position of its key among those rows (-1 for none).
std::pair<py::array, py::array> keyed_rows(py::handle missing) {
    const py::array_t<bool, py::array::c_style | py::array::forcecast> flags(
        py::reinterpret_borrow<py::object>(missing));
    const py::ssize_t n = flags.size();
    const bool *flag = flags.data();
    py::ssize_t keyed = 0;
    for (py::ssize_t i = 0; i < n; ++i) keyed += !flag[i];
    py::array_t<long long> rows(keyed), positions(n);
    long long *row = rows.mutable_data(), *position = positions.mutable_data();
    long long next = 0;
    for (py::ssize_t i = 0; i < n; ++i) {
        position[i] = flag[i] ? -1 : next;
        if (!flag[i]) row[next++] = i;
    }
    return {rows, positions};
}

// series.loc[keys] for a Series of keys some of which are missing (None,
// NaN, NA, NaT), in a series under a unique index without a missing label:
// NaN for those, the others looked up as usual (KeyError for one not
// found). Indexed by the keys as given, in their order; the values take the
// dtype pandas gives a column with NaN in it (int64 becomes float64).
py::object lookup_with_missing_keys(py::handle series, py::handle keys, py::handle missing) {
    py::module_ pd = zk::import("pandas");
    auto [rows, positions] = keyed_rows(missing);
    py::object found = lookup(series, keys.attr("take")(rows));
    py::object values = pd.attr("api").attr("extensions").attr("take")(
        found.attr("values"), positions, py::arg("allow_fill") = true);
    py::object index = pd.attr("Index")(keys, py::arg("name") = series.attr("index").attr("name"));
    return pd.attr("Series")(values, py::arg("index") = index,
                             py::arg("dtype") = values.attr("dtype"),
                             py::arg("name") = series.attr("name"), py::arg("copy") = false);
}

}  // namespace

py::object lookup(py::handle series, py::handle given_keys) {
    // A Series of keys (not a boolean one, which .loc reads as a mask; keys
    // in a list or a one-dimensional array are read as a Series): the
    // values of all keys in one pass over a numeric index, or their
    // positions in a unique index and one take; the result equals
    // series.loc[keys]. A missing key, alone or among others, gives NaN
    // where the series has a unique index without a missing label (as a
    // fitted one has). Anything else, and any other key not found, goes
    // through .loc itself (and its KeyError). An array of keys reaches
    // pandas with None in its unset cells.
    py::object keys = zk::kernels::unset_as_none(given_keys);
    py::module_ pd = zk::import("pandas");
    py::object series_type = pd.attr("Series");
    const auto is_mask = [](py::handle s) {
        return zk::equals(s.attr("dtype").attr("kind"), py::str("b"));
    };
    if (PyList_Check(keys.ptr()) ||
        (py::isinstance<py::array>(keys) && py::reinterpret_borrow<py::array>(keys).ndim() == 1)) {
        py::object as_series = series_type(keys);
        if (!is_mask(as_series)) keys = as_series;  // booleans stay a positional mask
    }
    // Where a missing key gives NaN: no label of the series matches it.
    const auto nan_for_missing = [&] {
        py::object index = series.attr("index");
        return zk::truthy(index.attr("is_unique")) && !zk::truthy(index.attr("hasnans"));
    };
    if (py::isinstance(keys, series_type) && !is_mask(keys)) {
        if (plain_series(series, series_type)) {
            py::object taken = numeric_take(series, keys);
            if (!taken.is_none()) return taken;
        }
        if (nan_for_missing()) {
            if (plain_series(series, series_type)) {
                py::object taken = numeric_take_nan_for_missing(series, keys);
                if (!taken.is_none()) return taken;
            }
            py::object missing = keys.attr("isna")().attr("to_numpy")();
            if (zk::truthy(missing.attr("any")()))
                return lookup_with_missing_keys(series, keys, missing);
        }
        if (zk::truthy(series.attr("index").attr("is_unique"))) {
            py::object positions = series.attr("index").attr("get_indexer")(keys);
            if (!zk::truthy(positions.attr("__lt__")(0).attr("any")()))
                return series.attr("take")(positions);
        }
    }
    if (zk::truthy(pd.attr("api").attr("types").attr("is_scalar")(keys)) &&
        zk::truthy(pd.attr("isna")(keys)) && nan_for_missing())
        return zk::import("numpy").attr("nan");
    return series.attr("loc")[keys];
}

}  // namespace forge_addons
