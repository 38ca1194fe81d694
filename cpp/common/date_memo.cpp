#include "date_memo.hpp"

#include "kernels/arrays.hpp"
#include "shared_state.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <unordered_map>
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
    date_forms::DayOrder order = date_forms::DayOrder::month_first;  // read in
    std::optional<date_forms::DayOrder> own;  // shown by the column itself
};

// A column whose day-month order is fixed: where its cells lie (the view of
// a caller's array that the reading is given again), and what they hold, to
// tell it from another array that took the same memory since; and its
// position among the columns of its table.
struct FixedColumn {
    const char *data;
    Py_ssize_t stride, n;
    char kind;                      // 'O': the objects; 'U': the texts' bytes
    py::object holder;              // owns what `values` points to, or the texts
    std::vector<PyObject *> values;
    date_forms::DayOrder order;
    Py_ssize_t position;
};

struct Memo {
    long scopes = 0;
    std::vector<Entry> entries;
    std::unordered_map<unsigned long, std::vector<FixedColumn>> fixed;  // by thread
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

// Whether the column (a one-dimensional object array) holds these very
// objects. Only pointer comparisons: no Python code runs.
bool holds(const py::array &a, const std::vector<PyObject *> &values) {
    const Py_ssize_t n = a.shape(0);
    if (static_cast<Py_ssize_t>(values.size()) != n) return false;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (element(a, i) != values[static_cast<size_t>(i)]) return false;
    return true;
}

// An entry holding the column's objects (a copy of the caller's array owns
// them: copying runs no Python code on object cells).
Entry entry_of(const py::object &array, bool private_copy) {
    Entry entry;
    entry.holder = private_copy ? array : array.attr("copy")();
    py::array held = py::reinterpret_borrow<py::array>(entry.holder);
    entry.values.reserve(static_cast<size_t>(held.shape(0)));
    for (Py_ssize_t i = 0; i < held.shape(0); ++i) entry.values.push_back(element(held, i));
    return entry;
}

std::vector<FixedColumn> &fixed_here() { return memo().fixed[PyThread_get_thread_ident()]; }

// Whether the n bytes from p are all zero (a text's padding).
bool zeros(const char *p, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Whether the one-dimensional column `a` (of the fixed column's kind and
// length) holds the fixed column's values: the same objects, or the same
// texts (whatever width the array gives them). Only memory is read.
bool holds_fixed_values(const py::array &a, const FixedColumn &f) {
    if (f.kind == 'O') return holds(a, f.values);
    py::array held = py::reinterpret_borrow<py::array>(f.holder);
    if (a.dtype().byteorder() != held.dtype().byteorder()) return false;
    const char *cells = static_cast<const char *>(a.data());
    const char *kept = static_cast<const char *>(held.data());
    const Py_ssize_t size = held.itemsize(), width = a.itemsize();
    const Py_ssize_t common = size < width ? size : width;
    for (Py_ssize_t i = 0; i < f.n; ++i) {
        const char *cell = cells + i * a.strides(0), *text = kept + i * size;
        if (std::memcmp(cell, text, static_cast<size_t>(common)) != 0 ||
            !zeros(cell + common, width - common) || !zeros(text + common, size - common))
            return false;
    }
    return true;
}

// Whether `a` is the fixed column: the same cells holding the same values,
// or the column at the same position of a table grown from the fixed one's
// (new columns stacked on its right, as each extractor of an aggregation
// does) holding the same values. Only memory is read: no Python code runs.
bool is_fixed(const py::array &a, const FixedColumn &f) {
    if (a.ndim() != 1 || a.shape(0) != f.n || a.dtype().kind() != f.kind) return false;
    if (a.data() == f.data && a.strides(0) == f.stride &&
        (f.kind == 'O' || a.itemsize() == py::reinterpret_borrow<py::array>(f.holder).itemsize()))
        return holds_fixed_values(a, f);
    PyObject *base = py::detail::array_proxy(a.ptr())->base;
    if (!base || !py::isinstance<py::array>(base)) return false;
    py::array table = py::reinterpret_borrow<py::array>(base);
    if (table.ndim() != 2 || table.dtype().kind() != f.kind || table.shape(0) != f.n ||
        f.position < 0 || f.position >= table.shape(1) || a.strides(0) != table.strides(0) ||
        a.data() != static_cast<const char *>(table.data()) + f.position * table.strides(1))
        return false;
    return holds_fixed_values(a, f);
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

py::object find(py::handle column, std::optional<date_forms::DayOrder> order) {
    Memo &m = memo();
    if (m.entries.empty()) return py::object();
    py::object array = object_array(column);
    if (!array) return py::object();
    py::array a = py::reinterpret_borrow<py::array>(array);
    for (const Entry &entry : m.entries)
        if (entry.order == (order ? *order : entry.own.value_or(entry.order)) &&
            holds(a, entry.values))
            return entry.parsed;
    return py::object();
}

void remember(py::handle column, py::handle parsed, date_forms::DayOrder order,
              std::optional<date_forms::DayOrder> own, bool private_copy, bool immutable) {
    Memo &m = memo();
    if (m.scopes == 0) return;
    py::object array = object_array(column);
    if (!array) return;
    py::array a = py::reinterpret_borrow<py::array>(array);
    for (Py_ssize_t i = 0; !immutable && i < a.shape(0); ++i)
        if (!zk::kernels::is_immutable_scalar(element(a, i))) return;
    Entry entry = entry_of(array, private_copy);
    entry.parsed = py::reinterpret_borrow<py::object>(parsed);
    entry.order = order;
    entry.own = own;
    m.entries.push_back(std::move(entry));
}

FixedOrders::FixedOrders() : first_(fixed_here().size()) {}

FixedOrders::~FixedOrders() {
    // Releasing the columns can run Python code (a finalizer): keep the
    // error being raised, if any, across it.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    std::vector<FixedColumn> &fixed = fixed_here();
    std::vector<FixedColumn> gone(std::make_move_iterator(fixed.begin() + static_cast<long>(first_)),
                            std::make_move_iterator(fixed.end()));
    fixed.resize(first_);
    if (first_ == 0) memo().fixed.erase(PyThread_get_thread_ident());  // a thread's last one
    gone.clear();
    PyErr_Restore(type, value, trace);
}

void FixedOrders::fix(py::handle column, date_forms::DayOrder order, Py_ssize_t position) {
    if (!py::isinstance<py::array>(column)) return;
    py::array a = py::reinterpret_borrow<py::array>(column);
    const char kind = a.dtype().kind();
    if (a.ndim() != 1 || (kind != 'O' && kind != 'U')) return;
    FixedColumn f{static_cast<const char *>(a.data()), a.strides(0), a.shape(0), kind,
                  py::object(), {}, order, position};
    if (kind == 'O') {
        Entry held = entry_of(a, false);
        f.holder = std::move(held.holder);
        f.values = std::move(held.values);
    } else {
        f.holder = a.attr("copy")();  // contiguous, and the fixed column's own
    }
    fixed_here().push_back(std::move(f));
}

std::optional<date_forms::DayOrder> fixed_order(py::handle column) {
    Memo &m = memo();
    auto found = m.fixed.find(PyThread_get_thread_ident());
    if (found == m.fixed.end() || found->second.empty()) return std::nullopt;
    if (!py::isinstance<py::array>(column)) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(column);
    for (const FixedColumn &f : found->second)
        if (is_fixed(a, f)) return f.order;
    return std::nullopt;
}

}  // namespace zk::date_memo
