#include "date_memo.hpp"

#include "kernels/arrays.hpp"
#include "shared_state.hpp"

#include <pybind11/numpy.h>

#include <memory>
#include <vector>

namespace zk::date_memo {

namespace {

// One parsed column: the value objects it held (kept alive by `holder`, an
// array that no one changes, so no other object can take their addresses)
// and its parsed dates.
struct Entry {
    py::object holder;
    std::vector<PyObject *> values;
    py::object parsed;
};

struct Memo {
    long scopes = 0;
    std::vector<Entry> entries;
};

// One memo for all modules.
Memo &memo() { return zk::shared_state<Memo>("zelkor_libs.date_memo"); }

// The column as a one-dimensional object array, or nothing.
py::object object_array(py::handle column) {
    if (!py::isinstance<py::array>(column)) return py::object();
    py::array a = py::reinterpret_borrow<py::array>(column);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return py::object();
    return std::move(a);
}

PyObject *element(const py::array &a, Py_ssize_t i) {
    return zk::kernels::object_at(static_cast<const char *>(a.data()) + i * a.strides(0));
}

}  // namespace

Scope::Scope() { ++memo().scopes; }

Scope::~Scope() {
    Memo &m = memo();
    if (--m.scopes == 0) {
        // Releasing the values can run Python code (a finalizer): keep the
        // error being raised, if any, across it.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        std::vector<Entry> gone;
        gone.swap(m.entries);
        gone.clear();
        PyErr_Restore(type, value, trace);
    }
}

bool remembering() { return memo().scopes > 0; }

py::object find(py::handle column) {
    Memo &m = memo();
    if (m.entries.empty()) return py::object();
    py::object array = object_array(column);
    if (!array) return py::object();
    py::array a = py::reinterpret_borrow<py::array>(array);
    const Py_ssize_t n = a.shape(0);
    // Only pointer comparisons below: no Python code runs while the buffer
    // is read.
    for (const Entry &entry : m.entries) {
        if (static_cast<Py_ssize_t>(entry.values.size()) != n) continue;
        bool same = true;
        for (Py_ssize_t i = 0; i < n && same; ++i)
            same = element(a, i) == entry.values[i];
        if (same) return entry.parsed;
    }
    return py::object();
}

void remember(py::handle column, py::handle parsed, bool private_copy, bool immutable) {
    Memo &m = memo();
    if (m.scopes == 0) return;
    py::object array = object_array(column);
    if (!array) return;
    py::array a = py::reinterpret_borrow<py::array>(array);
    const Py_ssize_t n = a.shape(0);
    for (Py_ssize_t i = 0; !immutable && i < n; ++i)
        if (!zk::kernels::is_immutable_scalar(element(a, i))) return;
    Entry entry;
    // A copy of the caller's array owns the objects (copying runs no Python
    // code on object cells).
    entry.holder = private_copy ? array : array.attr("copy")();
    py::array held = py::reinterpret_borrow<py::array>(entry.holder);
    entry.values.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) entry.values.push_back(element(held, i));
    entry.parsed = py::reinterpret_borrow<py::object>(parsed);
    m.entries.push_back(std::move(entry));
}

}  // namespace zk::date_memo
