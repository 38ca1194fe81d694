// Per-value text work behind the module's text utilities: "nan" to the empty
// text, removal of non-ASCII characters, whole-table cleaning.
#include "definitions.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/values.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace prose {
namespace {

using zk::kernels::object_at;
using zk::kernels::store_object;

py::object numpy() { return zk::import("numpy"); }

bool is_native_unicode(const py::array &a) {
    return zk::kernels::layout_of(a) == zk::kernels::Layout::Unicode;
}

// Reads the live geometry of a one-dimensional array: Python code run between
// two elements may have replaced its buffer or its shape (resize in place),
// down to no dimension at all.
struct Column {
    PyObject *array;
    py::ssize_t length() const {
        auto *proxy = py::detail::array_proxy(array);
        return proxy->nd >= 1 ? proxy->dimensions[0] : 0;
    }
    char *at(py::ssize_t i) const {
        auto *proxy = py::detail::array_proxy(array);
        return proxy->data + i * proxy->strides[0];
    }
};

bool is_nan_text(PyObject *text) {
    return PyUnicode_GET_LENGTH(text) == 3 && PyUnicode_CompareWithASCIIString(text, "nan") == 0;
}

// An exact str without trailing NUL characters (a fixed-width text array
// cannot keep them).
py::object without_trailing_nul(py::object text) {
    const py::ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    py::ssize_t end = n;
    while (end > 0 && PyUnicode_READ_CHAR(text.ptr(), end - 1) == 0) --end;
    if (end == n && PyUnicode_CheckExact(text.ptr())) return text;
    return py::reinterpret_steal<py::object>(PyUnicode_Substring(text.ptr(), 0, end));
}

// The text numpy's astype("str") gives one element of an object array.
py::object text_of(PyObject *value) {
    py::object text;
    if (PyUnicode_Check(value)) {
        text = py::reinterpret_borrow<py::object>(value);
        if (!PyUnicode_CheckExact(value))
            text = py::reinterpret_steal<py::object>(
                PyUnicode_FromKindAndData(PyUnicode_KIND(value), PyUnicode_DATA(value),
                                          PyUnicode_GET_LENGTH(value)));
    } else if (PyFloat_CheckExact(value) || PyLong_CheckExact(value) || PyBool_Check(value) ||
               value == Py_None) {
        text = py::reinterpret_steal<py::object>(PyObject_Str(value));
    } else {
        py::list one;
        one.append(py::reinterpret_borrow<py::object>(value));
        py::object converted = numpy().attr("array")(one, py::arg("dtype") = "O").attr("astype")(
            "str");
        text = py::str(converted.attr("__getitem__")(0));
    }
    if (!text) throw py::error_already_set();
    return without_trailing_nul(std::move(text));
}

// replace_nan's batches, for columns of 10000 values or more, on an object
// array: each value becomes its text, "nan" the empty text.
void replace_nan_objects(py::array column) {
    if (!column.writeable()) zk::raise(PyExc_ValueError, "assignment destination is read-only");
    Column c{column.ptr()};
    py::str empty("");
    for (py::ssize_t i = 0; i < c.length(); ++i) {
        py::object value = py::reinterpret_borrow<py::object>(object_at(c.at(i)));
        py::object text = zk::kernels::is_null(value.ptr()) ? py::object(empty) : text_of(value.ptr());
        if (is_nan_text(text.ptr())) text = empty;
        // is_null and text_of may have run Python code that resized the
        // column or made it read-only: read both again before writing.
        if (i >= c.length()) break;
        if (!column.writeable()) zk::raise(PyExc_ValueError, "assignment destination is read-only");
        if (text.ptr() != object_at(c.at(i))) store_object(c.at(i), text.ptr());
    }
}

// The same batches through numpy, for every other kind of array.
void replace_nan_batches(py::handle column, py::ssize_t n) {
    const py::ssize_t batches = num_batches(n, kNanBatch);
    for (py::ssize_t index = 0; index < batches; ++index) {
        py::slice rows(index * kNanBatch, end_index(n, index, batches, kNanBatch), 1);
        column.attr("__setitem__")(rows, texts_without_nan(column.attr("__getitem__")(rows)));
    }
}

// Writes the cleaned values of one column (a text or object array of the same
// length) into column j of the object array `out`.
void clean_into(py::array column, py::array &out, py::ssize_t j) {
    const py::ssize_t rows = out.shape(0);
    auto slot = [&](py::ssize_t i) {
        return static_cast<char *>(out.mutable_data()) + i * out.strides(0) + j * out.strides(1);
    };
    if (is_native_unicode(column)) {
        std::string ascii;
        py::ssize_t i = 0;
        for_each_text(column, [&](const Py_UCS4 *cell, py::ssize_t n) {
            ascii.clear();
            for (py::ssize_t k = 0; k < n; ++k)
                if (cell[k] < 128) ascii.push_back(static_cast<char>(cell[k]));
            py::str text(ascii.data(), ascii.size());
            store_object(slot(i++), text.ptr());
        });
        return;
    }
    if (column.dtype().kind() != 'O') column = column.attr("astype")("O");
    Column c{column.ptr()};
    for (py::ssize_t i = 0; i < rows && i < c.length(); ++i) {
        py::object value = py::reinterpret_borrow<py::object>(object_at(c.at(i)));
        py::object text = replace_unicode(value);
        store_object(slot(i), text.ptr());
    }
}

}  // namespace

py::ssize_t num_batches(py::ssize_t n, py::ssize_t batch_size) {
    return n / batch_size + (n % batch_size != 0 ? 1 : 0);
}

py::ssize_t end_index(py::ssize_t n, py::ssize_t index, py::ssize_t batches,
                      py::ssize_t batch_size) {
    return index == batches - 1 ? n : (index + 1) * batch_size;
}

py::object custom_unique(py::handle aux) {
    py::object np = numpy();
    // The values are sorted in place: numpy's object sort orders an unset
    // cell apart from None, so None is written into them first (numpy reads
    // them as None already).
    if (py::isinstance<py::array>(aux)) {
        py::array values = py::reinterpret_borrow<py::array>(aux);
        if (values.dtype().kind() == 'O' && values.writeable()) zk::kernels::fill_unset(values);
    }
    aux.attr("sort")(py::arg("kind") = "stable");
    py::object mask = np.attr("empty")(aux.attr("shape"), py::arg("dtype") = np.attr("bool_"));
    mask.attr("__setitem__")(py::slice(std::nullopt, 1, std::nullopt), true);
    py::object later = aux.attr("__getitem__")(py::slice(1, std::nullopt, std::nullopt));
    py::object earlier = aux.attr("__getitem__")(py::slice(std::nullopt, -1, std::nullopt));
    mask.attr("__setitem__")(py::slice(1, std::nullopt, std::nullopt), later.attr("__ne__")(earlier));
    py::list tail;
    tail.append(mask.attr("size"));
    py::object bounds =
        np.attr("concatenate")(py::make_tuple(np.attr("nonzero")(mask).attr("__getitem__")(0), tail));
    return np.attr("diff")(bounds);
}

py::object texts_missing_as_nan(py::handle values) {
    if (!py::isinstance<py::array>(values) ||
        py::reinterpret_borrow<py::array>(values).dtype().kind() != 'O')
        return values.attr("astype")("str");
    // numpy's own copy, which no other code reaches while the missing test
    // (pandas' checknull for objects of other types) runs Python code.
    py::array own = numpy().attr("array")(values, py::arg("dtype") = "O", py::arg("copy") = true);
    py::float_ nan(std::nan(""));
    zk::kernels::for_each_element(own, [&](const char *p) {
        if (zk::kernels::is_null(object_at(p))) store_object(const_cast<char *>(p), nan.ptr());
    });
    return own.attr("astype")("str");
}

py::object texts_without_nan(py::handle values) {
    py::object texts = texts_missing_as_nan(values);
    texts.attr("__setitem__")(texts.attr("__eq__")("nan"), "");
    return texts;
}

py::object replace_nan(py::handle column) {
    const py::ssize_t n = py::len(column);
    if (n < kNanBatch) return texts_without_nan(column);
    if (zk::kernels::is_plain_ndarray(column) && py::reinterpret_borrow<py::array>(column).ndim() == 1 &&
        py::reinterpret_borrow<py::array>(column).dtype().kind() == 'O')
        replace_nan_objects(py::reinterpret_borrow<py::array>(column));
    else
        replace_nan_batches(column, n);
    return py::reinterpret_borrow<py::object>(column);
}

py::array native_texts(py::handle texts) {
    if (py::isinstance<py::array>(texts)) {
        auto array = py::reinterpret_borrow<py::array>(texts);
        if (array.ndim() == 1 && is_native_unicode(array)) return array;
    }
    py::array converted = numpy().attr("asarray")(texts, py::arg("dtype") = "str").attr("ravel")();
    if (converted.ndim() != 1 || !is_native_unicode(converted))
        zk::raise(PyExc_TypeError, "expected an array of texts");
    return converted;
}

py::object replace_unicode(py::handle text) {
    PyObject *t = text.ptr();
    if (!PyUnicode_CheckExact(t))
        return text.attr("encode")("ascii", "ignore").attr("decode")("utf-8");
    if (PyUnicode_IS_ASCII(t)) return py::reinterpret_borrow<py::object>(text);
    const int kind = PyUnicode_KIND(t);
    const void *data = PyUnicode_DATA(t);
    const py::ssize_t n = PyUnicode_GET_LENGTH(t);
    std::string ascii;
    ascii.reserve(static_cast<size_t>(n));
    for (py::ssize_t k = 0; k < n; ++k) {
        const Py_UCS4 ch = PyUnicode_READ(kind, data, k);
        if (ch < 128) ascii.push_back(static_cast<char>(ch));
    }
    return py::str(ascii.data(), ascii.size());
}

py::object clean_table(py::handle X) {
    py::array table = numpy().attr("asanyarray")(X);
    if (table.ndim() != 2)
        zk::raise(PyExc_ValueError, "expected a two-dimensional array, got " +
                                        std::to_string(table.ndim()) + " dimension(s)");
    const py::ssize_t rows = table.shape(0), cols = table.shape(1);
    if (cols == 0) zk::raise(PyExc_ValueError, "Cannot apply_along_axis when any iteration dimensions are 0");
    py::array out = zk::kernels::new_object_array({rows, cols});
    for (py::ssize_t j = 0; j < cols; ++j) {
        py::object column = table.attr("__getitem__")(py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), j));
        py::array text = replace_nan(column);
        if (text.ndim() != 1 || text.shape(0) != rows)
            zk::raise(PyExc_ValueError, "replace_nan changed the length of a column");
        clean_into(text, out, j);
    }
    return std::move(out);
}

py::object split_words(py::handle cell) {
    if (PyUnicode_CheckExact(cell.ptr())) {
        PyObject *words = PyUnicode_Split(cell.ptr(), nullptr, -1);
        if (!words) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(words);
    }
    if (zk::kernels::is_null(cell.ptr())) return py::list();
    return cell.attr("split")();
}

}  // namespace prose
