// The encoding functions: one column to ordinal codes against its sorted
// categories, by lookup table for object columns and by sorted search for
// the others, and the column's values that are not categories.
#include "object_column.hpp"
#include "rank_coder.hpp"

#include "function.hpp"
#include "host.hpp"

#include <cstdint>
#include <string>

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
    const std::string text = py::str(key_error).cast<std::string>();
    PyErr_SetString(PyExc_ValueError, (kUnseen + text).c_str());
    py::error_already_set error;
    PyException_SetContext(error.value().ptr(), key_error.release().ptr());
    throw error;
}

py::object key_error_of(py::handle key) {
    return py::reinterpret_borrow<py::object>(PyExc_KeyError)(key);
}

// `[table[v] for v in values]` from position `start` on, appended to `codes`,
// made an array.
py::object lookup_generic(py::module_ &m, py::handle values, py::handle table, py::list codes,
                          py::ssize_t start) {
    py::ssize_t position = 0;
    for (py::handle value : py::iter(values)) {
        if (position++ < start) continue;
        try {
            codes.append(table[value]);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_KeyError)) throw;
            raise_unseen(py::reinterpret_borrow<py::object>(e.value()));
        }
    }
    return m.attr("np").attr("array")(codes);
}

// The codes of an object column, one table lookup per element (one pointer
// probe for an element object met before): straight into an int64 array
// while the table is a dict of small ints, the generic way from the first
// element where it is not.
py::object lookup_codes(py::module_ &m, py::handle values, py::handle table) {
    if (!ObjectColumn::fits(values) || !PyDict_CheckExact(table.ptr()) ||
        ObjectColumn(values).size() == 0)
        return lookup_generic(m, values, table, py::list(), 0);
    ObjectColumn column(values);
    py::array_t<std::int64_t> codes(column.size());
    std::int64_t *out = codes.mutable_data();
    const bool plain_table = all_plain(table);
    IdentityCache<std::int64_t> seen(static_cast<size_t>(PyDict_GET_SIZE(table.ptr())));
    for (py::ssize_t i = 0; i < column.size(); ++i) {
        PyObject *raw = column.peek(i);
        const bool cacheable = plain_table && plain_value(raw);
        if (cacheable && seen.find(raw, out[i])) continue;
        py::object key = py::reinterpret_borrow<py::object>(raw);
        PyObject *code = PyDict_GetItemWithError(table.ptr(), key.ptr());
        if (!code) {
            if (PyErr_Occurred()) throw py::error_already_set();
            raise_unseen(key_error_of(key));
        }
        int overflow = 0;
        const long long c =
            PyLong_CheckExact(code) ? PyLong_AsLongLongAndOverflow(code, &overflow) : 0;
        if (!PyLong_CheckExact(code) || overflow) {
            py::list done = codes[py::slice(0, i, 1)].attr("tolist")();
            return lookup_generic(m, values, table, done, i);
        }
        out[i] = c;
        if (cacheable) {
            seen.put(raw, c);
        } else {
            seen.clear();
            column.refresh();
        }
    }
    return std::move(codes);
}

// list(set(values) - set(uniques)) for an object column, with the mask of
// the elements found among the categories (null when nothing is unknown).
py::list unknown_objects(py::handle values, py::handle uniques, py::object &mask) {
    py::object known = new_set(uniques);
    py::object unknown = new_set(py::tuple());
    if (ObjectColumn::fits(values)) {
        ObjectColumn column(values);
        py::array_t<bool> found(column.size());
        bool *flags = found.mutable_data();
        const bool plain_known = all_plain(known);
        IdentityCache<bool> seen(static_cast<size_t>(PySet_GET_SIZE(known.ptr())));
        for (py::ssize_t i = 0; i < column.size(); ++i) {
            PyObject *raw = column.peek(i);
            const bool cacheable = plain_known && plain_value(raw);
            if (cacheable && seen.find(raw, flags[i])) continue;
            py::object value = py::reinterpret_borrow<py::object>(raw);
            if (PyObject_Hash(value.ptr()) == -1) throw py::error_already_set();
            const int r = PySet_Contains(known.ptr(), value.ptr());
            if (r < 0) throw py::error_already_set();
            if (!r && PySet_Add(unknown.ptr(), value.ptr()) < 0) throw py::error_already_set();
            flags[i] = r == 1;
            if (cacheable) {
                seen.put(raw, flags[i]);
            } else {
                seen.clear();
                column.refresh();
            }
        }
        if (PySet_GET_SIZE(unknown.ptr()) > 0) mask = std::move(found);
    } else {
        unknown = new_set(values) - known;
        if (PySet_GET_SIZE(unknown.ptr()) > 0) {
            py::list found;
            for (py::handle value : py::iter(values)) {
                const int r = PySet_Contains(known.ptr(), value.ptr());
                if (r < 0) throw py::error_already_set();
                found.append(py::bool_(r == 1));
            }
            mask = py::module_::import("numpy").attr("array")(found);
        }
    }
    return py::list(unknown);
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
    py::object lookup = py::reinterpret_borrow<py::object>(table);
    if (!zk::truthy(lookup)) lookup = category_table(categories);
    return py::make_tuple(categories, lookup_codes(m, values, lookup));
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
            zk::raise(PyExc_ValueError, kUnseen + py::str(unknown).cast<std::string>());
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
    py::object np = m.attr("np");
    py::object mask;
    py::list unknown;
    if (is_object_column(values)) {
        unknown = unknown_objects(values, uniques, mask);
    } else {
        unknown = np.attr("setdiff1d")(np.attr("unique")(values), uniques,
                                       py::arg("assume_unique") = true)
                      .attr("tolist")();
        if (return_mask && py::len(unknown) > 0) mask = np.attr("isin")(values, uniques);
    }
    if (!return_mask) return std::move(unknown);
    if (py::len(unknown) == 0)
        mask = np.attr("ones")(py::len(values), py::arg("dtype") = zk::builtin("bool"));
    return py::make_tuple(unknown, mask);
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
