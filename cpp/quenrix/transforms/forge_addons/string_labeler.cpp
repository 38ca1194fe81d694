// StringLabeler: the string columns of an array become label codes (few
// distinct values), epoch nanoseconds (dates) or nothing (other texts).
#include "forge_addons.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "date_memo.hpp"
#include "date_refusal.hpp"
#include "dates.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/values.hpp"

using zk::arg;
using namespace forge_addons;

namespace {

// seq[i] for a per-column sequence of names or dtypes; a pandas Series (the
// `dtypes` of a frame) is read by position, as a list would be.
py::object entry_at(const py::module_ &m, py::handle seq, Py_ssize_t i) {
    if (py::isinstance(seq, m.attr("pd").attr("Series"))) return seq.attr("iloc")[py::int_(i)];
    return seq[py::int_(i)];
}

// A string column: its dtype entry equals "object", or is a text dtype
// (pandas 3 gives text columns its `str` dtype).
bool is_string_entry(py::handle entry) {
    return zk::equals(entry, py::str("object")) || zk::compat::is_text_dtype(entry);
}

bool is_member(py::handle list, py::handle item) {
    int found = PySequence_Contains(list.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// The first key of the label map that is a missing value (None, NaN, NaT,
// NA), or a null object.
py::object missing_key_of(py::handle label_map) {
    for (py::handle key : py::list(label_map.attr("keys")()))
        if (zk::kernels::is_null(key.ptr())) return py::reinterpret_borrow<py::object>(key);
    return py::object();
}

// The code of each value in the label map, -1 for a value it lacks; a
// missing value the map lacks takes the code of the map's missing key, as
// all missing cells are one value. The result's type is the kind of the
// first code, as NumPy's vectorize infers it (its type character: text
// codes are sized to the longest, not the first).
py::object labels_of(py::handle column, py::handle label_map) {
    py::module_ np = zk::import("numpy");
    // An owned, contiguous object copy, read one owned element at a time:
    // the lookups run Python code (__eq__, __hash__).
    py::array values =
        np.attr("array")(column, py::arg("dtype") = "O", py::arg("order") = "C");
    py::array flat = values.attr("reshape")(-1);
    const Py_ssize_t n = flat.size();
    if (n == 0)
        zk::raise(PyExc_ValueError,
                  "cannot call `vectorize` on size 0 inputs unless `otypes` is set");
    const bool plain_dict = PyDict_CheckExact(label_map.ptr());
    py::object missing = py::int_(-1);
    // Grown one code at a time: Python code run by a lookup may reach the
    // list (through the collector) and finds no empty slot in it.
    py::list codes;
    bool missing_key_known = false;  // looked up at the first need
    py::object missing_key;
    for (Py_ssize_t k = 0; k < n; ++k) {
        py::object value = zk::kernels::owned_item(flat, k);
        int found = plain_dict ? PyDict_Contains(label_map.ptr(), value.ptr())
                               : PySequence_Contains(label_map.attr("keys")().ptr(), value.ptr());
        if (found < 0) throw py::error_already_set();
        if (!found && zk::kernels::is_null(value.ptr())) {
            if (!missing_key_known) {
                missing_key = missing_key_of(label_map);
                missing_key_known = true;
            }
            if (missing_key) {
                codes.append(label_map[missing_key]);
                continue;
            }
        }
        codes.append(found ? py::object(label_map[value]) : missing);
    }
    py::object dtype = np.attr("asarray")(codes[0]).attr("dtype").attr("char");
    py::object labels = np.attr("asarray")(codes, py::arg("dtype") = dtype);
    return labels.attr("reshape")(values.attr("shape"));
}

// Each distinct value, in order of first appearance, numbered from 0; the
// missing cells (None, NaN, NaT, NA) are one value, keyed by the first.
py::dict label_map_of(py::handle dfc) {
    py::dict map;
    Py_ssize_t next = 0;
    bool missing_seen = false;
    for (py::handle item : py::iter(dfc)) {
        py::object value = py::reinterpret_borrow<py::object>(item);
        if (zk::kernels::is_null(value.ptr())) {
            if (missing_seen) continue;
            missing_seen = true;
        }
        int found = PyDict_Contains(map.ptr(), value.ptr());
        if (found < 0) throw py::error_already_set();
        if (!found) map[value] = py::int_(next++);
    }
    return map;
}

// Nanoseconds since 1970 (the date helper keeps nanosecond resolution
// whatever pandas infers); those of a date with a UTC offset measure its
// instant.
py::object epochs_of(py::handle column) {
    py::object parsed = zk::dates::instants(column);
    return parsed.attr("astype")(zk::import("numpy").attr("int64")).attr("values");
}

using zk::dates::DayOrder;

void fit_columns(const py::module_ &m, py::handle self, py::handle X, py::handle dtypes) {
    py::list string_feats, categorical, datetime, day_first;
    py::dict label_maps;
    self.attr("string_feats_") = string_feats;
    self.attr("string_categorical_feats_") = categorical;
    self.attr("label_maps_") = label_maps;
    self.attr("string_datetime_feats_") = datetime;
    // Whether each date column (in the order of string_datetime_feats_) was
    // read day first: every later batch is read in the order of the fit.
    self.attr("string_datetime_day_first_") = day_first;
    zk::date_memo::Scope one_parse;  // the date check and the order read a column once
    py::object predicates = m.attr("column_predicates");
    const Py_ssize_t width = zk::as_count(self.attr("col_count_"));
    for (Py_ssize_t i = 0; i < width; ++i) {
        if (!is_string_entry(entry_at(m, dtypes, i))) continue;
        py::int_ position(i);
        string_feats.append(position);
        // Dates first: only the True object itself switches date detection on.
        const bool dates_wanted = self.attr("datetime_to_epoch").ptr() == Py_True;
        // A datetime whose offset is refused is named with it, as every date
        // reading names it, before the checks hash it (Python's own error
        // names neither).
        if (dates_wanted) zk::dates::check_offsets(column(X, position));
        if (dates_wanted &&
            zk::truthy(predicates.attr("is_string_in_datetime_format")(column(X, position)))) {
            datetime.append(position);
            const DayOrder order = zk::dates::read(column(X, position)).order;
            day_first.append(py::bool_(order == DayOrder::day_first));
            continue;
        }
        if (zk::truthy(predicates.attr("is_categorical")(column(X, position)))) {
            categorical.append(position);
            label_maps[position] = self.attr("get_label_map")(column(X, position));
        }
    }
}

// The day-month order the fit read the date column at `position` in; each
// text by itself (as every batch was read before the order was kept) for a
// labeler stored without it.
DayOrder fitted_order(py::handle self, py::handle position) {
    py::object dates = self.attr("string_datetime_feats_");
    py::object day_first = py::getattr(self, "string_datetime_day_first_", py::none());
    if (day_first.is_none() || py::len(day_first) != py::len(dates)) return DayOrder::each_text;
    py::object k = dates.attr("index")(position);
    return zk::truthy(day_first[k]) ? DayOrder::day_first : DayOrder::month_first;
}

// The epochs of the date column at `position`, read in the order of the fit;
// a value that cannot be read so (a text only the other order reads
// included) raises its error again naming the column and the value.
py::object fitted_epochs(const py::module_ &m, py::handle self, py::handle X, Py_ssize_t c) {
    py::int_ position(c);
    py::object values = column(X, position);
    const DayOrder order = fitted_order(self, position);
    zk::date_memo::Scope one_parse;  // the check's reading is the epochs' own
    zk::date_memo::FixedOrders orders;
    try {
        zk::dates::read(values, false, order);
    } catch (py::error_already_set &e) {
        if (!zk::date_refusal::names_a_column(e)) throw;
        py::object name = position;  // where the names give none
        try {
            name = entry_at(m, self.attr("col_names_"), c);
        } catch (py::error_already_set &unnamed) {
            if (!unnamed.matches(PyExc_Exception)) throw;
        }
        zk::raise_with(e.type().ptr(), zk::date_refusal::naming_column(name, values, e, order));
    }
    orders.fix(values, order, c);
    return self.attr("get_epochs_from_datetime")(values);
}

py::object transform_columns(const py::module_ &m, py::handle self, py::handle X) {
    py::object width = X.attr("shape")[py::int_(1)];
    py::list outputs, names, dtypes;
    self.attr("new_column_names_") = names;
    self.attr("new_column_dtypes_") = dtypes;
    py::object count = self.attr("col_count_");
    if (!zk::equals(width, count))  // the texts stay Python str: any str() goes in
        zk::raise_with(PyExc_ValueError, py::str("Input dimensions not the same as in fit (") +
                                             py::str(count) + py::str(") and predict (") +
                                             py::str(width) + py::str(")"));
    py::module_ np = m.attr("np");
    py::object col_names = self.attr("col_names_"), col_dtypes = self.attr("col_dtypes_");
    const Py_ssize_t n = zk::as_count(width);
    for (Py_ssize_t c = 0; c < n; ++c) {
        py::int_ position(c);
        py::object out, name, dtype;
        if (is_member(self.attr("string_categorical_feats_"), position)) {
            out = self.attr("get_labels")(column(X, position), self.attr("label_maps_")[position]);
            name = py::str(entry_at(m, col_names, c)) + py::str("__catlist");
            dtype = np.attr("dtype")("int16");
        } else if (is_member(self.attr("string_datetime_feats_"), position)) {
            out = fitted_epochs(m, self, X, c);
            name = py::str(entry_at(m, col_names, c)) + py::str("__dt");
            dtype = np.attr("dtype")("int64");
        } else if (is_member(self.attr("string_feats_"), position)) {
            continue;
        } else {
            dtype = entry_at(m, col_dtypes, c);
            // Nullable dtypes cast as their numpy kind, pd.NA as NaN.
            out = zk::compat::as_numpy_kind(column(X, position), dtype);
            name = entry_at(m, col_names, c);
        }
        outputs.append(with_column_axis(out));
        names.append(name);
        dtypes.append(dtype);
    }
    // Every column dropped (free text alone, or no column at all): an array
    // of X's rows and type with no columns, where concatenate would refuse
    // an empty list.
    py::object result =
        outputs.empty()
            ? np.attr("empty")(py::make_tuple(X.attr("shape")[py::int_(0)], 0),
                               py::arg("dtype") = X.attr("dtype"))
            : np.attr("concatenate")(py::tuple(outputs), 1);
    Py_ssize_t expected = n - py::len(self.attr("string_feats_")) +
                          py::len(self.attr("string_categorical_feats_")) +
                          py::len(self.attr("string_datetime_feats_"));
    zk::check_assert(zk::as_count(result.attr("shape")[py::int_(1)]) == expected);
    return result;
}

}  // namespace

void register_string_labeler(py::module_ &m) {
    zk::ClassBuilder cls(m, "StringLabeler");
    cls.def("__init__",
            {arg("self"), arg("drop_string_cols", py::bool_(true)),
             arg("datetime_to_epoch", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none())},
            [m](zk::Args &a) -> py::object {
                py::handle self = a["self"];
                self.attr("drop_string_cols") = a["drop_string_cols"];
                self.attr("datetime_to_epoch") = a["datetime_to_epoch"];
                self.attr("name") = "StringLabeler";
                self.attr("uid") = make_uid(m, "TA2-", self.attr("name"));
                self.attr("long_name") = self.attr("uid");
                self.attr("col_names") = a["col_names"];
                self.attr("col_dtypes") = a["col_dtypes"];
                return py::none();
            });
    cls.def("fit",
            {arg("self"), arg("X"), arg("y"), arg("col_names", py::none()),
             arg("col_dtypes", py::none())},
            [m](zk::Args &a) -> py::object {
                py::handle self = a["self"], X = a["X"];
                py::object names = a["col_names"], dtypes = a["col_dtypes"];
                if (names.is_none()) names = self.attr("col_names");
                if (dtypes.is_none()) dtypes = self.attr("col_dtypes");
                self.attr("col_names_") = names;
                self.attr("col_dtypes_") = dtypes;
                self.attr("col_count_") = X.attr("shape")[py::int_(1)];
                fit_columns(m, self, X, dtypes);
                return py::reinterpret_borrow<py::object>(self);
            });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        return transform_columns(m, a["self"], a["X"]);
    });
    cls.def("get_epochs_from_datetime", {arg("self"), arg("column")},
            [](zk::Args &a) -> py::object { return epochs_of(a["column"]); });
    cls.def_static("get_labels", {arg("column"), arg("label_map")},
                   [](zk::Args &a) -> py::object {
                       return labels_of(a["column"], a["label_map"]);
                   });
    cls.def_static("get_label_map", {arg("dfc")},
                   [](zk::Args &a) -> py::object { return label_map_of(a["dfc"]); });
    cls.finish();
}
