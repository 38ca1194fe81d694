// The encoding functions: one column to ordinal codes against its sorted
// categories, by lookup table for object columns and by sorted search for
// the others, and the column's values that are not categories.
#include "missing_values.hpp"
#include "object_column.hpp"
#include "rank_coder.hpp"

#include "function.hpp"
#include "host.hpp"

#include <cstdint>
#include <utility>

namespace rank_coder {

using zk::arg;

namespace {

const char *const kUnseen = "y contains previously unseen labels: ";

py::object new_set(py::handle items) {
    py::object set = py::reinterpret_steal<py::object>(PySet_New(items.ptr()));
    if (!set) throw py::error_already_set();
    return set;
}

// The ValueError for a value missing from the table, raised while the
// KeyError of the lookup is being handled.
[[noreturn]] void raise_unseen(py::object key_error) {
    py::object message = py::str(kUnseen) + py::str(key_error);
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    py::error_already_set error;
    PyException_SetContext(error.value().ptr(), key_error.release().ptr());
    throw error;
}

// `table[value]` the way scikit-learn's encoders look codes up: a scalar NaN
// that is not itself a key of a dict gets the code of the dict's first NaN
// key, if it has one. An exact dict built here (`owned`) stays as it was;
// any other table may change whenever Python code runs.
class TableLookup {
public:
    TableLookup(py::handle table, bool owned)
        : table_(py::reinterpret_borrow<py::object>(table)), owned_(owned),
          exact_dict_(PyDict_CheckExact(table.ptr())), plain_(exact_dict_ && all_plain(table)) {}

    // The code of `value` (owned by the caller); `ran_python` is set when
    // the lookup may have run Python code.
    py::object code(py::handle value, bool &ran_python) {
        if (!plain_ || !plain_value(value.ptr())) ran_python = true;
        py::object found = get(value);
        if (!found) found = nan_code(value, ran_python);
        if (ran_python && !owned_) {
            plain_ = false;
            nan_searched_ = false;
        }
        return found;
    }

private:
    // table[value], or null with key_error_ set when it raised KeyError.
    py::object get(py::handle value) {
        PyObject *found = exact_dict_ ? PyDict_GetItemWithError(table_.ptr(), value.ptr())
                                      : PyObject_GetItem(table_.ptr(), value.ptr());
        if (found) {
            return exact_dict_ ? py::reinterpret_borrow<py::object>(found)
                               : py::reinterpret_steal<py::object>(found);
        }
        if (PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            key_error_ = py::reinterpret_borrow<py::object>(py::error_already_set().value());
        } else {
            key_error_ = py::reinterpret_borrow<py::object>(PyExc_KeyError)(value);
        }
        return py::object();
    }

    py::object nan_code(py::handle value, bool &ran_python) {
        py::object key_error = std::move(key_error_);
        if (PyDict_Check(table_.ptr()) && missing_kind(value, ran_python) == Missing::NaN) {
            if (!nan_searched_) find_nan_key(ran_python);
            if (nan_code_) return nan_code_;
        }
        raise_unseen(std::move(key_error));
    }

    void find_nan_key(bool &ran_python) {
        nan_code_ = py::object();
        py::list items = py::reinterpret_steal<py::list>(PyDict_Items(table_.ptr()));
        if (!items) throw py::error_already_set();
        for (py::handle item : items) {
            py::object key = item[py::int_(0)];
            if (!plain_value(key.ptr())) ran_python = true;
            if (missing_kind(key, ran_python) == Missing::NaN) {
                nan_code_ = item[py::int_(1)];
                break;
            }
        }
        nan_searched_ = true;
    }

    py::object table_;
    const bool owned_, exact_dict_;
    bool plain_;  // a lookup of a plain value runs no Python code
    bool nan_searched_ = false;
    py::object nan_code_, key_error_;
};

// `[table[v] for v in values]` from position `start` on, appended to `codes`,
// made an array.
py::object lookup_generic(py::module_ &m, py::handle values, TableLookup &lookup,
                          py::list codes, py::ssize_t start) {
    py::ssize_t position = 0;
    for (py::handle value : py::iter(values)) {
        if (position++ < start) continue;
        bool ran_python = false;
        codes.append(lookup.code(value, ran_python));
    }
    return m.attr("np").attr("array")(codes);
}

// The codes of an object column, one table lookup per element (one pointer
// probe for an element object met before while no Python code has run):
// straight into an int64 array while the table is a dict of small ints, the
// generic way from the first element where it is not.
py::object lookup_codes(py::module_ &m, py::handle values, py::handle table, bool owned) {
    TableLookup lookup(table, owned);
    if (!PyDict_CheckExact(table.ptr())) return lookup_generic(m, values, lookup, py::list(), 0);
    ObjectColumn column(values);
    const py::ssize_t n = column.size();
    py::array_t<std::int64_t> codes(n);
    std::int64_t *out = codes.mutable_data();
    IdentityCache<std::int64_t> seen(static_cast<size_t>(PyDict_GET_SIZE(table.ptr())));
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *raw = column.peek(i);
        if (seen.find(raw, out[i])) continue;
        py::object value = py::reinterpret_borrow<py::object>(raw);
        bool ran_python = false;
        py::object code = lookup.code(value, ran_python);
        int overflow = 0;
        const long long c =
            PyLong_CheckExact(code.ptr()) ? PyLong_AsLongLongAndOverflow(code.ptr(), &overflow) : 0;
        if (!PyLong_CheckExact(code.ptr()) || overflow) {
            py::list done = codes[py::slice(0, i, 1)].attr("tolist")();
            done.append(code);
            return lookup_generic(m, values, lookup, done, i + 1);
        }
        out[i] = c;
        if (ran_python)
            seen.clear();
        else
            seen.put(raw, c);
    }
    return std::move(codes);
}

// set(uniques) without its missing values, as scikit-learn's unknown-value
// check compares with it.
struct KnownCategories {
    explicit KnownCategories(py::handle uniques) : set(new_set(py::tuple())) {
        for (py::handle item : py::iter(uniques)) {
            bool ran_python = false;
            const Missing kind = missing_kind(item, ran_python);
            if (kind == Missing::None)
                none = true;
            else if (kind == Missing::NaN)
                nan = true;
            else if (PySet_Add(set.ptr(), item.ptr()) < 0)
                throw py::error_already_set();
        }
        plain = all_plain(set);
    }

    py::object set;
    bool none = false, nan = false;
    bool plain = true;  // a lookup of a plain value runs no Python code
};

// The values of an object column that are not categories, as scikit-learn's
// unknown-value check lists them: the distinct unknown values, then None
// and NaN where they are missing values absent from the categories.
class Unknowns {
public:
    explicit Unknowns(py::handle uniques) : known_(uniques), unknown_(new_set(py::tuple())) {}

    // Whether `value` (owned by the caller) is a category; `ran_python` is
    // set when telling may have run Python code.
    bool known(py::handle value, bool &ran_python) {
        switch (missing_kind(value, ran_python)) {
        case Missing::None:
            none_ = none_ || !known_.none;
            return known_.none;
        case Missing::NaN:
            nan_ = nan_ || !known_.nan;
            return known_.nan;
        case Missing::No: break;
        }
        if (!known_.plain || !unknown_plain_ || !plain_value(value.ptr())) ran_python = true;
        const int r = PySet_Contains(known_.set.ptr(), value.ptr());
        if (r < 0) throw py::error_already_set();
        if (r == 0) {
            if (PySet_Add(unknown_.ptr(), value.ptr()) < 0) throw py::error_already_set();
            unknown_plain_ = unknown_plain_ && plain_value(value.ptr());
        }
        return r == 1;
    }

    size_t known_count() const { return static_cast<size_t>(PySet_GET_SIZE(known_.set.ptr())); }

    py::list list(py::handle nan) const {
        py::list out(unknown_);
        if (none_) out.append(py::none());
        if (nan_) out.append(nan);
        return out;
    }

private:
    KnownCategories known_;
    py::object unknown_;
    bool unknown_plain_ = true, none_ = false, nan_ = false;
};

// The unknown values of an object column, with the mask of the elements
// found among the categories (null when nothing is unknown).
py::list unknown_objects(py::module_ &m, py::handle values, py::handle uniques,
                         py::object &mask) {
    Unknowns unknowns(uniques);
    ObjectColumn column(values);
    const py::ssize_t n = column.size();
    py::array_t<bool> found(n);
    bool *flags = found.mutable_data();
    IdentityCache<bool> seen(unknowns.known_count());
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *raw = column.peek(i);
        if (seen.find(raw, flags[i])) continue;
        py::object value = py::reinterpret_borrow<py::object>(raw);
        bool ran_python = false;
        flags[i] = unknowns.known(value, ran_python);
        if (ran_python)
            seen.clear();
        else
            seen.put(raw, flags[i]);
    }
    py::list unknown = unknowns.list(m.attr("np").attr("nan"));
    if (py::len(unknown) > 0) mask = std::move(found);
    return unknown;
}

// Whether an array-like's dtype is of a floating kind (real or complex).
bool floating(py::object np, py::handle values) {
    return kind_in(np.attr("asarray")(values), "fc");
}

// The unknown values of a column of another dtype, ascending, with the mask
// when asked and something is unknown; NaN counts as known when the
// categories hold it.
py::list unknown_numbers(py::module_ &m, py::handle values, py::handle uniques, bool return_mask,
                         py::object &mask) {
    py::object np = m.attr("np");
    py::object diff =
        np.attr("setdiff1d")(np.attr("unique")(values), uniques, py::arg("assume_unique") = true);
    if (return_mask && py::len(diff) > 0) mask = np.attr("isin")(values, uniques);
    if (py::len(diff) > 0 && floating(np, values) && floating(np, uniques) &&
        zk::truthy(np.attr("any")(np.attr("isnan")(uniques)))) {
        py::object diff_nan = np.attr("isnan")(diff);
        if (mask) mask[np.attr("isnan")(values)] = py::bool_(true);
        diff = diff[invert(diff_nan)];
    }
    return diff.attr("tolist")();
}

}  // namespace

bool is_object_column(py::handle values) {
    return zk::equals(values.attr("dtype"), zk::builtin("object"));
}

py::dict category_table(py::handle uniques) {
    py::dict table;
    py::ssize_t code = 0;
    for (py::handle category : py::iter(uniques)) table[category] = py::int_(code++);
    return table;
}

py::object fast_encode_python(py::module_ &m, py::handle values, py::handle uniques, bool encode,
                              py::handle table) {
    py::object categories = py::reinterpret_borrow<py::object>(uniques);
    if (uniques.is_none()) {
        py::list sorted = py::list(new_set(values));
        if (PyList_Sort(sorted.ptr()) < 0) throw py::error_already_set();
        categories = m.attr("np").attr("array")(sorted, py::arg("dtype") = values.attr("dtype"));
    }
    if (!encode) return categories;
    if (zk::truthy(table)) return py::make_tuple(categories, lookup_codes(m, values, table, false));
    return py::make_tuple(categories, lookup_codes(m, values, category_table(categories), true));
}

py::object original_encode_numpy(py::module_ &m, py::handle values, py::handle uniques,
                                 bool encode, bool check_unknown) {
    py::object np = m.attr("np");
    if (uniques.is_none()) {
        if (encode) return np.attr("unique")(values, py::arg("return_inverse") = true);
        return np.attr("unique")(values);
    }
    if (!encode) return py::reinterpret_borrow<py::object>(uniques);
    if (check_unknown) {
        py::object unknown = original_encode_check_unknown(m, values, uniques, false);
        if (py::len(unknown) > 0)
            zk::raise_with(PyExc_ValueError, py::str(kUnseen) + py::str(unknown));
    }
    return py::make_tuple(uniques, np.attr("searchsorted")(uniques, values));
}

py::object fast_encode(py::module_ &m, py::handle values, py::handle uniques, bool encode,
                       bool check_unknown, py::handle table) {
    if (!is_object_column(values))
        return original_encode_numpy(m, values, uniques, encode, check_unknown);
    try {
        return fast_encode_python(m, values, uniques, encode, table);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
        py::object cause = py::reinterpret_borrow<py::object>(e.value());
        PyErr_SetString(PyExc_TypeError, "argument must be a string or number");
        py::error_already_set error;
        PyException_SetContext(error.value().ptr(), cause.release().ptr());
        throw error;
    }
}

py::object original_encode_check_unknown(py::module_ &m, py::handle values, py::handle uniques,
                                         bool return_mask) {
    py::object mask;
    py::list unknown = is_object_column(values)
                           ? unknown_objects(m, values, uniques, mask)
                           : unknown_numbers(m, values, uniques, return_mask, mask);
    if (!return_mask) return std::move(unknown);
    if (py::len(unknown) == 0)
        mask = m.attr("np").attr("ones")(py::len(values), py::arg("dtype") = zk::builtin("bool"));
    return py::make_tuple(unknown, mask);
}

bool kind_in(py::handle array, const char *kinds) {
    return zk::contains(py::str(kinds), array.attr("dtype").attr("kind"));
}

py::object invert(py::handle mask) {
    PyObject *inverted = PyNumber_Invert(mask.ptr());
    if (!inverted) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(inverted);
}

void def_encoding_functions(py::module_ &m) {
    zk::def(m, "_fast_encode",
            {arg("values"), arg("uniques", py::none()), arg("encode", py::bool_(false)),
             arg("check_unknown", py::bool_(true)), arg("table", py::none())},
            [m](zk::Args &a) -> py::object {
                py::module_ mod = m;
                return fast_encode(mod, a["values"], a["uniques"], zk::truthy(a["encode"]),
                                   zk::truthy(a["check_unknown"]), a["table"]);
            });
    zk::def(m, "_fast_encode_python",
            {arg("values"), arg("uniques", py::none()), arg("encode", py::bool_(false)),
             arg("table", py::none())},
            [m](zk::Args &a) -> py::object {
                py::module_ mod = m;
                return fast_encode_python(mod, a["values"], a["uniques"], zk::truthy(a["encode"]),
                                          a["table"]);
            });
    zk::def(m, "_original_encode_numpy",
            {arg("values"), arg("uniques", py::none()), arg("encode", py::bool_(false)),
             arg("check_unknown", py::bool_(true))},
            [m](zk::Args &a) -> py::object {
                py::module_ mod = m;
                return original_encode_numpy(mod, a["values"], a["uniques"],
                                             zk::truthy(a["encode"]),
                                             zk::truthy(a["check_unknown"]));
            });
    zk::def(m, "_original_encode_check_unknown",
            {arg("values"), arg("uniques"), arg("return_mask", py::bool_(false))},
            [m](zk::Args &a) -> py::object {
                py::module_ mod = m;
                return original_encode_check_unknown(mod, a["values"], a["uniques"],
                                                     zk::truthy(a["return_mask"]));
            });
}

}  // namespace rank_coder
