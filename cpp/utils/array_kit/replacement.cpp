// numpy_replace_values: column by column, the values found (or, inverted,
// not found) among reference values become the filling value.
#include "array_kit.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/elements.hpp"
#include "kernels/membership.hpp"
#include "kernels/values.hpp"

#include <array>
#include <cstdint>

#include <cstring>
#include <memory>

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;

namespace {

// A bool mask of n elements the kernels read, or nothing.
const bool *plain_mask(const py::object &mask, py::ssize_t n) {
    if (!k::is_plain_ndarray(mask)) return nullptr;
    py::array a = py::reinterpret_borrow<py::array>(mask);
    if (a.dtype().kind() != 'b' || a.ndim() != 1 || a.shape(0) != n ||
        !(a.flags() & py::array::c_style))
        return nullptr;
    return static_cast<const bool *>(a.data());
}

struct Column {
    py::object mask;
    bool replaced = false;
};

Column column_mask(py::module_ &m, py::handle column, py::handle refs, bool invert) {
    Column c;
    c.mask = through(m, "numpy_isin", [&] { return isin(m, column, refs, false); }, column, refs);
    if (invert) c.mask = py::reinterpret_steal<py::object>(PyNumber_Invert(c.mask.ptr()));
    if (!c.mask) throw py::error_already_set();
    c.replaced = truth(m.attr("np").attr("any")(c.mask));
    return c;
}

// Writes the filling value into column j of the object matrix Y where the
// mask is true; false when numpy's putmask rules are needed instead (a
// filling sequence repeats along the masked positions).
bool fill_column(py::array &Y, py::ssize_t j, const py::object &mask, py::handle fill) {
    if (k::tag_of(fill.ptr()) == k::Tag::Other) return false;
    const py::ssize_t n = Y.shape(0);
    const bool *r = plain_mask(mask, n);
    if (!r) return false;
    char *base = static_cast<char *>(Y.mutable_data());
    const py::ssize_t row = Y.strides(0), col = Y.ndim() > 1 ? Y.strides(1) : 0;
    for (py::ssize_t i = 0; i < n; ++i)
        if (r[i]) k::store_object(base + i * row + j * col, fill.ptr());
    return true;
}

// A column whose selection is decided here element by element, the way
// numpy_isin and numpy_putmask would decide it: a one-dimensional object
// column, the module's own functions, a filling value of a builtin type.
struct Direct {
    IsinPlan plan;
    std::unique_ptr<k::Matcher> matcher;
    bool invert = false;

    bool selected(PyObject *o) const {
        const bool found = (plan.nulls && k::is_null(o)) || (matcher && matcher->contains(o));
        return found != invert;
    }

    // Writes the one-dimensional object column x, its selected elements
    // replaced by `fill`, into the slots y, y + step, ... (new references;
    // the slots hold NULL). Without slots (y null) nothing is written up to
    // the first selected element: start() gives them then, and the elements
    // before it are copied as the column holds them. An element whose test
    // may run Python code (which may rewrite or resize the column) is held
    // and written as it was tested, and the column is read again after it.
    template <typename Start>
    void replace(const py::array &x, PyObject *fill, char *y, py::ssize_t step,
                 Start &&start) const {
        const py::ssize_t n = x.shape(0), from = x.strides(0);
        auto put = [&](py::ssize_t i, PyObject *o, bool chosen) ZK_INLINE {
            if (__builtin_expect(!y, 0)) {
                if (!chosen) return;
                y = start();
                const char *p = k::live_data(x, n);
                for (py::ssize_t j = 0; j < i; ++j) {
                    PyObject *e = k::object_at(p + j * from);
                    Py_INCREF(e);
                    std::memcpy(y + j * step, &e, sizeof e);
                }
            }
            PyObject *v = chosen ? fill : o;
            Py_INCREF(v);
            std::memcpy(y + i * step, &v, sizeof v);
        };
        auto ask = [&](py::ssize_t i, PyObject *o, std::uint8_t) {
            const py::object held = py::reinterpret_borrow<py::object>(o);
            put(i, o, selected(o));
        };
        if (matcher && !matcher->codes() && !matcher->set_coded()) {
            // References the codes cannot answer: each element is asked.
            const char *p = k::live_data(x, n);
            for (py::ssize_t i = 0; i < n; ++i) {
                if (i + 16 < n) __builtin_prefetch(k::object_at(p + (i + 16) * from));
                PyObject *o = k::object_at(p + i * from);
                if (matcher->answers_natively(o)) {
                    put(i, o, selected(o));
                } else {
                    ask(i, o, 0);
                    p = k::live_data(x, n);
                }
            }
            return;
        }
        std::array<bool, 64> answer{};
        if (matcher) answer = matcher->answers();
        if (plan.nulls) answer[k::CellCodes::kNone] = answer[k::CellCodes::kNaN] = true;
        for (bool &a : answer) a = a != invert;
        auto decided = [&](py::ssize_t i, PyObject *o, std::uint8_t c) ZK_INLINE {
            put(i, o, answer[c & 63]);
        };
        static const k::CellCodes nulls_only(false);
        if (matcher && matcher->set_coded())
            k::for_each_code(x, *matcher, decided, ask);
        else
            k::for_each_code(x, matcher ? *matcher->codes() : nulls_only, decided, ask);
    }
};

bool direct_column(py::module_ &m, py::handle column, py::handle refs, py::handle fill,
                   bool invert, Direct &direct) {
    if (k::tag_of(fill.ptr()) == k::Tag::Other || !k::is_plain_ndarray(column)) return false;
    py::array a = py::reinterpret_borrow<py::array>(column);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return false;
    for (const char *name : {"numpy_isin", "numpy_flatten_column", "indicator_mask", "numpy_putmask"})
        if (!is_own(m.attr(name), name)) return false;
    if (!flatten_column(m, column, py::bool_(true)).is(column)) return false;
    direct.plan = isin_plan(m, refs);
    if (direct.plan.set) direct.matcher = std::make_unique<k::Matcher>(direct.plan.set);
    direct.invert = invert;
    return true;
}

}  // namespace

void def_numpy_replace_values(py::module_ &m) {
    define(
        m, "numpy_replace_values",
        {arg("X"), arg("filling_value"), arg("reference_values_list"), arg("invert_flag", py::bool_(false))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a[0], fill = a[1], refs = a[2];
            if (refs.is_none() || !truth(refs)) return X;
            const bool invert = truth(a[3]);
            const bool per_column = PyList_Check(refs[py::int_(0)].ptr());
            auto refs_of = [&](py::ssize_t j) -> py::object {
                return per_column ? py::object(refs[py::int_(j)]) : refs;
            };
            py::object np = m.attr("np");
            py::object object_type = py::module_::import("builtins").attr("object");
            const bool own_putmask = is_own(m.attr("numpy_putmask"), "numpy_putmask");
            auto put = [&](py::handle column, const Column &c) {
                return through(mod, "numpy_putmask", [&] { return putmask(column, c.mask, fill); },
                               column, c.mask, fill);
            };
            if (zk::equals(X.attr("ndim"), py::int_(1))) {
                // A column without rows has nothing to replace.
                if (zk::equals(X.attr("shape")[py::int_(0)], py::int_(0))) return X;
                Direct direct;
                if (direct_column(mod, X, refs_of(0), fill, invert, direct)) {
                    py::array x = py::reinterpret_borrow<py::array>(X);
                    py::object Y;  // made at the first replaced element
                    direct.replace(x, fill.ptr(), nullptr, sizeof(PyObject *), [&] {
                        py::array y(py::dtype("O"), std::vector<py::ssize_t>{x.shape(0)});
                        Y = y;
                        return static_cast<char *>(y.mutable_data());
                    });
                    return Y ? Y : X;
                }
                Column c = column_mask(mod, X, refs_of(0), invert);
                if (!c.replaced) return X;
                if (own_putmask && k::is_plain_ndarray(X)) {
                    py::array Y(X.attr("astype")(object_type));
                    if (fill_column(Y, 0, c.mask, fill)) return std::move(Y);
                }
                return put(X, c);
            }
            py::object shape = X.attr("shape");
            const py::ssize_t columns = zk::as_count(shape[py::int_(1)]);
            py::object all = py::slice(py::none(), py::none(), py::none());
            if (own_putmask && k::is_plain_ndarray(X) && zk::equals(X.attr("ndim"), py::int_(2))) {
                // Every column's own values, and the filling value where selected.
                const bool objects = py::reinterpret_borrow<py::array>(X).dtype().kind() == 'O';
                py::array Y;
                if (objects) {
                    // Filled column by column below; empty slots hold NULL.
                    Y = py::array(py::dtype("O"), k::shape_of(py::reinterpret_borrow<py::array>(X)));
                    std::memset(Y.mutable_data(), 0, static_cast<size_t>(Y.nbytes()));
                } else {
                    Y = py::array(np.attr("array")(X, py::arg("dtype") = object_type,
                                                   py::arg("order") = "C"));
                }
                char *y = static_cast<char *>(Y.mutable_data());
                const py::ssize_t row = Y.strides(0), col = Y.strides(1);
                for (py::ssize_t j = 0; j < columns; ++j) {
                    py::object column = X[py::make_tuple(all, j)];
                    Direct direct;
                    if (objects && direct_column(mod, column, refs_of(j), fill, invert, direct)) {
                        direct.replace(py::reinterpret_borrow<py::array>(column), fill.ptr(),
                                       y + j * col, row, [] { return static_cast<char *>(nullptr); });
                        continue;
                    }
                    if (objects) Y[py::make_tuple(all, j)] = column;
                    Column c = column_mask(mod, column, refs_of(j), invert);
                    if (c.replaced && !fill_column(Y, j, c.mask, fill))
                        Y[py::make_tuple(all, j)] = put(column, c);
                }
                return std::move(Y);
            }
            py::object Y = np.attr("empty")(py::make_tuple(shape[py::int_(0)], columns),
                                            py::arg("dtype") = object_type);
            for (py::ssize_t j = 0; j < columns; ++j) {
                py::object column = X[py::make_tuple(all, j)];
                Column c = column_mask(mod, column, refs_of(j), invert);
                Y[py::make_tuple(all, j)] = c.replaced ? put(column, c) : column;
            }
            return Y;
        },
        "\n        :param X: Input matrix: ndarray\n"
        "        :param filling_value: special value assigned array entries that match the "
        "reference values\n"
        "        :param reference_values_list: reference list of lists of known values for each "
        "column. if it is a 1-dimensional list, then\n"
        "               it is applicable to each column\n"
        "        :param invert_flag: If True replace the values NOT in the reference values list. "
        "Default False\n    ");
}

}  // namespace array_kit
