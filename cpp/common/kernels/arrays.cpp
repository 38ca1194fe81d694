/*
 * Implements the array helpers declared in arrays.hpp: exact-type checks against numpy.ndarray,
 * classifying a dtype into the layouts the kernels read, reading cells, copies that put None in
 * unset object cells, new result arrays, and a direct column copy for two-dimensional object
 * arrays. unset_as_none and owned_copy both use fill_unset and has_unset, which walk cells with
 * for_each_element. object_columns tries copied_object_columns first and uses numpy's indexing
 * whenever that returns nullopt.
 */
#include "kernels/arrays.hpp"

#include <cstdint>
#include <optional>

namespace zk::kernels {
namespace {

// The static is set once per process; the reference from PyObject_GetAttrString is never released,
// so the pointer stays valid. If the import throws, the static is not set and the next call tries
// again.
PyTypeObject *ndarray_type() {
    static PyTypeObject *type = [] {
        PyObject *np = PyImport_ImportModule("numpy");
        if (!np) throw py::error_already_set();
        PyObject *t = PyObject_GetAttrString(np, "ndarray");
        Py_DECREF(np);
        if (!t) throw py::error_already_set();
        return reinterpret_cast<PyTypeObject *>(t);  // kept for the process
    }();
    return type;
}

}  // namespace

bool is_plain_ndarray(py::handle o) { return Py_TYPE(o.ptr()) == ndarray_type(); }

bool is_object_ndarray(py::handle o) {
    return is_plain_ndarray(o) && py::reinterpret_borrow<py::array>(o).dtype().kind() == 'O';
}

Layout layout_of(const py::array &a) {
    py::dtype dt = a.dtype();
    const char kind = dt.kind();
    const py::ssize_t size = dt.itemsize();
    if (kind == 'O') return Layout::Object;
    if (kind == 'b') return Layout::Bool;
    const char order = dt.byteorder();
    // '|' marks a dtype with no byte order; '<' matches only on a little-endian host and '>' only
    // on a big-endian one, so '>f8' on a little-endian host gives Other.
    const bool native = order == '=' || order == '|' ||
                        (order == '<') == (PY_LITTLE_ENDIAN == 1);
    if (!native) return Layout::Other;
    if (kind == 'f' && size == 8) return Layout::Float64;
    if (kind == 'f' && size == 4) return Layout::Float32;
    // Only signed widths reach Int; unsigned kind 'u' falls to Other, so int_at only ever sees
    // these four widths.
    if (kind == 'i' && (size == 1 || size == 2 || size == 4 || size == 8)) return Layout::Int;
    if (kind == 'U') return Layout::Unicode;
    return Layout::Other;
}

std::vector<py::ssize_t> shape_of(const py::array &a) {
    return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
}

void array_resized() {
    PyErr_SetString(PyExc_RuntimeError, "array changed size during iteration");
    throw py::error_already_set();
}

py::object owned_item(const py::array &a, py::ssize_t i) {
    // Shape and data are read at the call, so a resize made by Python code since the last read is
    // seen here.
    if (i >= a.shape(0)) {
        PyErr_Format(PyExc_IndexError, "index %zd is out of bounds for axis 0 with size %zd", i,
                     a.shape(0));
        throw py::error_already_set();
    }
    const char *p = static_cast<const char *>(a.data()) + i * a.strides(0);
    return py::reinterpret_borrow<py::object>(object_at(p));
}

void fill_unset(const py::array &a) {
    for_each_element(a, [](const char *p) {
        // Only null cells are written, each taking a reference to None; cells that already hold an
        // object are left as they are.
        if (!stored_object(p)) store_object(const_cast<char *>(p), Py_None);
    });
}

namespace {

bool has_unset(const py::array &a) {
    bool unset = false;
    for_each_element(a, [&](const char *p) { unset = unset || !stored_object(p); });
    return unset;
}

}  // namespace

py::object unset_as_none(py::handle a) {
    if (!py::isinstance<py::array>(a)) return py::reinterpret_borrow<py::object>(a);
    py::array arr = py::reinterpret_borrow<py::array>(a);
    // Non-object arrays, and object arrays with no unset cell, come back as the same object;
    // otherwise the copy is filled, so the caller's array is never written.
    if (arr.dtype().kind() != 'O' || !has_unset(arr)) return std::move(arr);
    return owned_copy(arr);
}

py::object owned_copy(py::handle a) {
    if (!py::isinstance<py::array>(a)) return py::reinterpret_borrow<py::object>(a);
    py::array copy(a.attr("copy")());  // a new buffer: its unset cells stay unset
    if (copy.dtype().kind() == 'O') fill_unset(copy);
    return std::move(copy);
}

long long int_at(const char *p, py::ssize_t itemsize) {
    switch (itemsize) {
    case 1: return value_at<std::int8_t>(p);
    case 2: return value_at<std::int16_t>(p);
    case 4: return value_at<std::int32_t>(p);
    // Width 8 takes this branch.
    default: return value_at<std::int64_t>(p);
    }
}

py::array new_bool_array(const std::vector<py::ssize_t> &shape) {
    return py::array(py::dtype("bool"), shape);
}

py::array new_object_array(const std::vector<py::ssize_t> &shape) {
    py::array out(py::dtype("O"), shape);
    char *p = static_cast<char *>(out.mutable_data());
    const py::ssize_t n = out.size();
    // Each cell takes its own reference to None; the new array is C-contiguous, so the stride is
    // the pointer size.
    for (py::ssize_t i = 0; i < n; ++i) store_object(p + i * sizeof(PyObject *), Py_None);
    return out;
}

py::array new_float_array(const std::vector<py::ssize_t> &shape) {
    return py::array(py::dtype("float64"), shape);
}

py::array new_int_array(const std::vector<py::ssize_t> &shape) {
    return py::array(py::dtype("intp"), shape);
}

namespace {

// X[:, indices] for a two-dimensional object ndarray with rows and exact
// ints within its width: the cells copied column by
// column, each object's reference taken, into the layout numpy's advanced
// indexing gives (column-major), in place of its general indexing
// machinery. nullopt for any other X or index.
std::optional<py::object> copied_object_columns(py::handle X, py::handle indices) {
    if (!is_plain_ndarray(X)) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(X);
    // An array with no rows goes to numpy's indexing.
    if (a.ndim() != 2 || a.dtype().kind() != 'O' || a.shape(0) == 0) return std::nullopt;
    // Read again and checked: a list subclass may hand out other entries.
    std::vector<py::ssize_t> picked;
    // A bool is not an exact int, so it falls back. A negative index also falls back, to numpy's
    // wrapping. An int too large for Py_ssize_t reads as -1 with an error set, which is then
    // cleared.
    for (py::handle e : indices) {
        if (!PyLong_CheckExact(e.ptr())) return std::nullopt;
        const py::ssize_t c = PyLong_AsSsize_t(e.ptr());
        if (c < 0 || c >= a.shape(1)) {
            PyErr_Clear();
            return std::nullopt;
        }
        picked.push_back(c);
    }
    const py::ssize_t rows = a.shape(0), row_step = a.strides(0), column_step = a.strides(1);
    const auto count = static_cast<py::ssize_t>(picked.size());
    // One row per picked column (null cells until written), handed out
    // transposed, as numpy does.
    py::array out(py::dtype("O"), std::vector<py::ssize_t>{count, rows});
    auto *to = static_cast<PyObject **>(out.mutable_data());
    const char *from = static_cast<const char *>(a.data());
    // Read row by row (each row's cells at once), written to one run per
    // column.
    for (py::ssize_t i = 0; i < rows; ++i) {
        const char *row = from + i * row_step;
        for (py::ssize_t j = 0; j < count; ++j) {
            PyObject *o = object_at(row + picked[j] * column_step);
            // The new array owns its cells, so each one takes its own reference.
            Py_INCREF(o);
            to[j * rows + i] = o;
        }
    }
    // The .T view keeps out alive as its base and gives shape (rows, count).
    return out.attr("T");
}

}  // namespace

py::object object_columns(py::handle X, py::handle indices) {
    if (std::optional<py::object> copied = copied_object_columns(X, indices)) return *copied;
    return X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), indices)];
}

}  // namespace zk::kernels
