// Marker membership of the checks that drop missing values row by row. An
// element is a marker when the marker list holds it (the very object or an
// equal value, as Python's `in` decides), or when the list holds a null
// marker (None, NaN, NaT) and the element itself is null as pandas' isnull
// decides. The second rule drops the NaN rows of a float column, whose NaN
// values are never the marker object itself.
#include "fcplus_parts.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/values.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace fcplus {
namespace {

// Values of exact builtin types of different kinds never compare equal, so
// an element is compared only with the markers it could equal.
enum class Kind { Text, Number, None, Other };

Kind kind_of(PyObject *v) {
    if (PyUnicode_CheckExact(v)) return Kind::Text;
    if (PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v)) return Kind::Number;
    if (v == Py_None) return Kind::None;
    return Kind::Other;
}

class MarkerMatch {
public:
    explicit MarkerMatch(py::handle markers) {
        for (py::handle marker : markers) {
            markers_.push_back(py::reinterpret_borrow<py::object>(marker));
            kinds_.push_back(kind_of(marker.ptr()));
            only_itself_.push_back(PyFloat_CheckExact(marker.ptr()) &&
                                   std::isnan(PyFloat_AS_DOUBLE(marker.ptr())));
            if (is_null(marker)) null_marker_ = true;
        }
    }

    bool null_marker() const { return null_marker_; }

    // pandas' isnull of one value (Decimal and complex NaN included).
    static bool is_null(py::handle value) { return zk::kernels::is_null(value.ptr()); }

    // Python's `value in markers`: each marker is the value or equals it.
    bool listed(py::handle value) const {
        const Kind kind = kind_of(value.ptr());
        for (size_t i = 0; i < markers_.size(); ++i) {
            if (kind != kinds_[i] && kind != Kind::Other && kinds_[i] != Kind::Other) continue;
            if (only_itself_[i] && kind != Kind::Other) {
                // A NaN float equals no builtin number but itself.
                if (markers_[i].ptr() == value.ptr()) return true;
                continue;
            }
            int r = PyObject_RichCompareBool(markers_[i].ptr(), value.ptr(), Py_EQ);
            if (r < 0) throw py::error_already_set();
            if (r == 1) return true;
        }
        return false;
    }

    // Membership of a value whose null test is already known.
    bool matches(py::handle value, bool null) const {
        return (null_marker_ && null) || listed(value);
    }
    bool matches(py::handle value) const {
        return (null_marker_ && is_null(value)) || listed(value);
    }

private:
    std::vector<py::object> markers_;
    std::vector<Kind> kinds_;
    std::vector<bool> only_itself_;
    bool null_marker_ = false;
};

// The rows of a one-dimensional array with the kept ones marked. Object
// arrays are read from their buffer; other dtypes compare numpy's scalars
// (float64, integer and bool arrays their Python values, which compare
// alike), with the null rows found by one vectorised isna.
struct ArrayWalk {
    std::vector<bool> keep;
    std::vector<py::object> objects;  // object arrays: the kept elements
};

ArrayWalk walk_array(const py::module_ &m, py::array flat, const MarkerMatch &match) {
    ArrayWalk walk;
    const Py_ssize_t n = flat.shape(0);
    walk.keep.resize(static_cast<size_t>(n));
    const char kind = flat.dtype().kind();
    if (kind == 'O') {
        walk.objects.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            // Held and read again: a comparison may run the element's Python code.
            const char *data = zk::kernels::live_data(flat, n);
            PyObject *item = zk::kernels::object_at(data + i * flat.strides(0));
            py::object value = py::reinterpret_borrow<py::object>(item ? item : Py_None);
            bool kept = !match.matches(value);
            walk.keep[static_cast<size_t>(i)] = kept;
            if (kept) walk.objects.push_back(std::move(value));
        }
        return walk;
    }
    py::array_t<bool, py::array::forcecast> nulls;
    if (match.null_marker()) nulls = m.attr("pd").attr("isna")(flat);
    const bool python_values = (kind == 'f' && flat.itemsize() == 8) || kind == 'i' ||
                               kind == 'u' || kind == 'b';
    py::list values = python_values ? py::list(flat.attr("tolist")()) : py::list();
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object value =
            python_values ? py::reinterpret_borrow<py::object>(values[i])
                          : py::reinterpret_steal<py::object>(PySequence_GetItem(flat.ptr(), i));
        if (!value) throw py::error_already_set();
        bool null = match.null_marker() && *nulls.data(i);
        walk.keep[static_cast<size_t>(i)] = !match.matches(value, null);
    }
    return walk;
}

bool is_array(py::handle y) { return py::isinstance<py::array>(y); }

// numpy's asarray of a list of objects that are all exact ints of 64 bits,
// or all exact floats: the int64 or float64 array it makes, built here
// without the list. None for other lists.
py::object typed_array(const std::vector<py::object> &objects) {
    if (objects.empty()) return py::none();
    const bool floats = PyFloat_CheckExact(objects[0].ptr());
    const size_t n = objects.size();
    if (floats) {
        py::array_t<double> out(static_cast<py::ssize_t>(n));
        double *p = out.mutable_data();
        for (size_t i = 0; i < n; ++i) {
            if (!PyFloat_CheckExact(objects[i].ptr())) return py::none();
            p[i] = PyFloat_AS_DOUBLE(objects[i].ptr());
        }
        return std::move(out);
    }
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(n));
    std::int64_t *p = out.mutable_data();
    for (size_t i = 0; i < n; ++i) {
        if (!PyLong_CheckExact(objects[i].ptr())) return py::none();
        int overflow = 0;
        p[i] = PyLong_AsLongLongAndOverflow(objects[i].ptr(), &overflow);
        if (overflow) return py::none();
    }
    return std::move(out);
}

}  // namespace

py::list kept_labels(const py::module_ &m, py::handle y, py::handle markers) {
    MarkerMatch match(markers);
    py::list out;
    if (is_array(y) && py::reinterpret_borrow<py::array>(y).ndim() == 1) {
        py::array flat = py::reinterpret_borrow<py::array>(y);
        ArrayWalk walk = walk_array(m, flat, match);
        if (flat.dtype().kind() == 'O') {
            for (py::object &value : walk.objects) out.append(value);
            return out;
        }
        for (size_t i = 0; i < walk.keep.size(); ++i) {
            if (!walk.keep[i]) continue;
            PyObject *label = PySequence_GetItem(flat.ptr(), static_cast<Py_ssize_t>(i));
            if (!label) throw py::error_already_set();
            out.append(py::reinterpret_steal<py::object>(label));
        }
        return out;
    }
    const Py_ssize_t n = zk::as_count(y.attr("shape")[py::int_(0)]);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object value = y[py::int_(i)];
        if (!match.matches(value)) out.append(value);
    }
    return out;
}

py::object kept_array(const py::module_ &m, py::handle y, py::handle markers) {
    MarkerMatch match(markers);
    py::object asarray = m.attr("np").attr("asarray");
    if (is_array(y)) {
        py::array column = py::reinterpret_borrow<py::array>(y);
        // A one-column table is tested as its column: the same values and count.
        if (column.ndim() == 1 || (column.ndim() == 2 && column.shape(1) == 1)) {
            py::array flat = column.attr("reshape")(-1);
            ArrayWalk walk = walk_array(m, flat, match);
            if (flat.dtype().kind() == 'O') {
                if (asarray.is(py::module_::import("numpy").attr("asarray"))) {
                    py::object typed = typed_array(walk.objects);
                    if (!typed.is_none()) return typed;
                }
                py::list kept;
                for (py::object &value : walk.objects) kept.append(value);
                return asarray(kept);
            }
            py::array_t<bool> mask(static_cast<py::ssize_t>(walk.keep.size()));
            auto cells = mask.mutable_unchecked<1>();
            for (size_t i = 0; i < walk.keep.size(); ++i)
                cells(static_cast<py::ssize_t>(i)) = walk.keep[i];
            return flat[mask];
        }
    }
    py::list kept;
    const Py_ssize_t n = zk::as_count(y.attr("shape")[py::int_(0)]);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object value = y[py::int_(i)];
        if (!match.matches(value)) kept.append(value);
    }
    return asarray(kept);
}

}  // namespace fcplus
