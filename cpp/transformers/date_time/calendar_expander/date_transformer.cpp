// DateTransformer: detects the date columns at fit, appends their calendar
// fields and timestamps, and keeps the new columns that vary on the fit data.
#include "date_transformer.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "column_header.hpp"
#include "date_memo.hpp"
#include "date_refusal.hpp"
#include "dates.hpp"
#include "frame_refusal.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"
#include "offset_mix.hpp"
#include "rebuilding_set_params.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace py = pybind11;
using zk::arg;

namespace {

const char *const init_doc =
    "\n"
    "        :param options: list of types of new feature columns to add for each detected\n"
    "            datetime column, one or more of: all, Datetime, DateToFloatTimestamp,\n"
    "            DateToTimestamp, Timestamp, FloatTimestamp, DayOfWeek, DayOfMonth, Hour,\n"
    "            DayOfYear, Week, Month, Year, Second, Minute. Default is None (all options).\n"
    "        :param delete_source_columns: whether to delete the source date columns\n"
    "        :param column_headers_list: list of column names of the input array\n"
    "        :param missing_values_reference_list: list of missing values of the input array\n"
    "        :param activate_flag: determines whether the transformer is applied or not\n"
    "        :param float32_processing_flag: whether timestamps are float32-compatible,\n"
    "            default True\n"
    "        ";

// A list argument: None or exactly a list, checked before the body runs.
void check_list_argument(const char *name, py::handle value) {
    if (value.is_none() || Py_IS_TYPE(value.ptr(), &PyList_Type)) return;
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                 "list", Py_TYPE(value.ptr())->tp_name);
    throw py::error_already_set();
}

// 1 for a one-dimensional array, else its second dimension.
Py_ssize_t column_count(py::handle X) {
    if (zk::equals(X.attr("ndim"), py::int_(1))) return 1;
    py::object width = X.attr("shape")[py::int_(1)];
    return zk::as_count(width);
}

// The settings apply_date_aggregations reads, in its keyword order.
const char *const aggregation_settings[] = {"date_column_indices", "options",
                                            "delete_source_columns", "column_headers_list",
                                            "float32_processing_flag"};

// The objects held by X (a numpy array of objects) and by the list
// settings, in order, each referenced: X and the settings holding the same
// objects later, compared by identity, shows that nothing changed.
class Contents {
public:
    static Contents of(py::handle X, const std::vector<py::object> &settings) {
        Contents c;
        std::vector<py::object> &objects = c.objects_;
        if (py::isinstance<py::array>(X))
            objects.reserve(static_cast<size_t>(py::reinterpret_borrow<py::array>(X).size()) + 8);
        c.known_ = walk(X, settings, [&](PyObject *o) {
            objects.push_back(py::reinterpret_borrow<py::object>(o));
            return true;
        });
        return c;
    }

    // Whether X and the settings hold these very objects (no Python code runs).
    bool held_by(py::handle X, const std::vector<py::object> &settings) const {
        if (!known_) return false;
        size_t at = 0;
        return walk(X, settings,
                    [&](PyObject *o) {
                        return at < objects_.size() && objects_[at++].ptr() == o;
                    }) &&
               at == objects_.size();
    }

private:
    // Calls visit(object) for X's cells, a marker, then each list setting's
    // entries and a marker; false where X is no array of objects or visit
    // says stop.
    template <typename Visit>
    static bool walk(py::handle X, const std::vector<py::object> &settings, Visit &&visit) {
        if (!py::isinstance<py::array>(X)) return false;
        py::array a = py::reinterpret_borrow<py::array>(X);
        if (a.dtype().kind() != 'O') return false;
        bool going = true;
        zk::kernels::for_each_element(a, [&](const char *p) {
            going = going && visit(zk::kernels::object_at(p));
        });
        going = going && visit(nullptr);  // where X ends and the lists begin
        for (const py::object &setting : settings) {
            if (!going || !PyList_Check(setting.ptr())) continue;
            for (Py_ssize_t k = 0; going && k < PyList_GET_SIZE(setting.ptr()); ++k)
                going = visit(PyList_GET_ITEM(setting.ptr(), k));
            going = going && visit(nullptr);
        }
        return going;
    }

    bool known_ = false;  // X is an array of objects
    std::vector<py::object> objects_;  // null where a part ends
};

// One aggregation: its array, its settings (the very objects) and its result
// (expanded array, headers), so that the transform of a fit_transform can
// take the fit's result instead of aggregating the same array again.
struct Aggregation {
    py::object X;
    std::vector<py::object> settings;
    std::vector<py::object> result;
    Contents contents;  // what X and the list settings held: Python code may change them

    bool same_call(py::handle other_X, const std::vector<py::object> &other) const {
        if (!X || X.ptr() != other_X.ptr()) return false;
        for (size_t i = 0; i < settings.size(); ++i)
            if (settings[i].ptr() != other[i].ptr()) return false;
        return contents.held_by(X, settings);
    }
};

std::vector<py::object> settings_of(py::handle self) {
    std::vector<py::object> settings;
    for (const char *name : aggregation_settings) settings.push_back(self.attr(name));
    return settings;
}

// apply_date_aggregations with the stored settings, unpacked into
// (expanded array, headers); `earlier` is taken when it aggregated the same
// array with the same settings, and `record` receives this aggregation.
std::vector<py::object> aggregate(py::module_ &m, py::handle self, py::handle X,
                                  const Aggregation *earlier = nullptr,
                                  Aggregation *record = nullptr) {
    std::vector<py::object> settings = settings_of(self);
    if (earlier && earlier->same_call(X, settings)) return earlier->result;
    // Taken before the aggregation: Python code it runs (a header's
    // __format__) may change X after reading it, and the result then holds
    // for the X it read only.
    Contents read = record ? Contents::of(X, settings) : Contents();
    py::dict keywords;
    keywords["X"] = X;
    for (size_t i = 0; i < settings.size(); ++i) keywords[aggregation_settings[i]] = settings[i];
    std::vector<py::object> result =
        zk::unpack(m.attr("apply_date_aggregations")(**keywords), 2);
    if (record)
        *record = {py::reinterpret_borrow<py::object>(X), settings, result, std::move(read)};
    return result;
}

// The columns of Y at `positions`: a view where they follow each other (the
// appended columns, as a rule), else a copy.
py::object new_columns(py::handle Y, const py::list &positions) {
    const Py_ssize_t count = static_cast<Py_ssize_t>(positions.size());
    bool adjacent = count > 0 && py::isinstance<py::array>(Y);
    const Py_ssize_t first = adjacent ? positions[0].cast<Py_ssize_t>() : 0;
    for (Py_ssize_t k = 1; adjacent && k < count; ++k)
        adjacent = positions[k].cast<Py_ssize_t>() == first + k;
    // Past the last column, the copy raises numpy's IndexError.
    adjacent = adjacent && first >= 0 && py::reinterpret_borrow<py::array>(Y).ndim() == 2 &&
               first + count <= py::reinterpret_borrow<py::array>(Y).shape(1);
    if (!adjacent) return zk::kernels::object_columns(Y, positions);
    return Y[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                            py::slice(first, first + count, 1))];
}

// Whether no marker of `markers` (None, or a list or tuple of builtin
// scalars) marks a number other than NaN: then only the markers' test could
// set such a number aside, and it does not.
bool no_number_marked(py::handle markers) {
    if (markers.is_none()) return true;
    if (!PyList_CheckExact(markers.ptr()) && !PyTuple_CheckExact(markers.ptr())) return false;
    for (py::handle marker : markers) {
        PyObject *o = marker.ptr();
        if (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o))) continue;
        if (!PyUnicode_CheckExact(o) && o != Py_None) return false;
    }
    return true;
}

// Whether the first rows of column j of the object array Y hold two distinct
// numbers (exact ints or floats, NaN aside): such a column is not constant
// whatever its other cells, which can only add values. No Python code runs.
bool shows_two_numbers(const py::array &Y, Py_ssize_t j) {
    constexpr Py_ssize_t looked_at = 64;
    const char *cell = static_cast<const char *>(Y.data()) + j * Y.strides(1);
    PyObject *first = nullptr;
    for (Py_ssize_t i = 0; i < std::min(Y.shape(0), looked_at); ++i, cell += Y.strides(0)) {
        PyObject *o = zk::kernels::object_at(cell);
        const bool number = PyLong_CheckExact(o) ||
                            (PyFloat_CheckExact(o) && !std::isnan(PyFloat_AS_DOUBLE(o)));
        if (!number) continue;
        if (!first) {
            first = o;
            continue;
        }
        const int equal = PyObject_RichCompareBool(o, first, Py_EQ);
        if (equal < 0) throw py::error_already_set();
        if (!equal) return true;
    }
    return false;
}

// The package's constant-column check, as the module bound it at import: a
// check put in its place is asked of every column.
PyObject *&own_constant_check() {
    static PyObject *own = nullptr;
    return own;
}

// The positions of Y to keep: every position below the input's column count,
// and each new column (its header not among the input headers) that is not
// constant on Y. A column whose first rows show two numbers no marker sets
// aside varies; the others are asked of the constant-column check.
py::list kept_positions(py::module_ &m, py::handle self, py::handle X, py::handle Y,
                        py::handle headers) {
    py::object input_headers = self.attr("column_headers_list");
    py::object markers = self.attr("missing_values_reference_list");
    const bool objects = py::isinstance<py::array>(Y) &&
                         py::reinterpret_borrow<py::array>(Y).ndim() == 2 &&
                         py::reinterpret_borrow<py::array>(Y).dtype().kind() == 'O';
    py::object check = m.attr("get_constant_column_indices_missingvalues");
    const bool numbers_unmarked =
        objects && check.ptr() == own_constant_check() && no_number_marked(markers);
    py::set mapped;
    py::list new_index_list;
    Py_ssize_t position = 0;
    for (py::handle header : headers) {
        if (!zk::contains(input_headers, header)) {
            if (numbers_unmarked && position < py::reinterpret_borrow<py::array>(Y).shape(1) &&
                shows_two_numbers(py::reinterpret_borrow<py::array>(Y), position))
                mapped.add(py::int_(position));
            else
                new_index_list.append(position);
        }
        ++position;
    }
    py::object varying = new_index_list.empty()
                             ? py::list()
                             : check(
                                   py::arg("X") = new_columns(Y, new_index_list),
                                   py::arg("missing_values_reference_list") = markers,
                                   py::arg("reverse_flag") = true);
    for (py::handle i : varying) mapped.add(new_index_list[i]);
    const Py_ssize_t input_width = column_count(X);
    py::list final_indices;
    for (Py_ssize_t i = 0; i < column_count(Y); ++i)
        if (i < input_width || mapped.contains(py::int_(i))) final_indices.append(i);
    return final_indices;
}

// Whether `selector` is the fit's own ColumnSelector keeping each column of
// Y in order, so that its output would equal Y.
bool selects_every_column(py::module_ &m, py::handle selector, py::handle Y) {
    if (!py::type::handle_of(selector).is(m.attr("ColumnSelector")) ||
        !py::isinstance<py::array>(Y) || py::reinterpret_borrow<py::array>(Y).ndim() != 2)
        return false;
    py::object kept = selector.attr("columns_indices_list");
    if (!PyList_CheckExact(kept.ptr())) return false;
    const Py_ssize_t width = py::reinterpret_borrow<py::array>(Y).shape(1);
    if (PyList_GET_SIZE(kept.ptr()) != width) return false;
    for (Py_ssize_t i = 0; i < width; ++i) {
        PyObject *position = PyList_GET_ITEM(kept.ptr(), i);
        if (!PyLong_CheckExact(position)) return false;
        const Py_ssize_t value = PyLong_AsSsize_t(position);
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();  // beyond any position: a selection numpy refuses
            return false;
        }
        if (value != i) return false;
    }
    return true;
}

py::object date_column(py::handle X, py::handle j) { return X[py::make_tuple(py::slice(), j)]; }

// Whether each date column's dates have a UTC offset, and whether they are
// read day first, in the order of date_column_indices (inside a
// date_memo::Scope, where detection read them).
std::pair<py::list, py::list> reading_flags(py::handle X, py::handle indices) {
    py::list offsets, day_first;
    for (py::handle j : indices) {
        const zk::dates::Reading dates = zk::dates::read(date_column(X, j));
        offsets.append(py::bool_(dates.zoned()));
        day_first.append(py::bool_(dates.order == zk::dates::DayOrder::day_first));
    }
    return {offsets, day_first};
}

// A list of the fitted flags `name`, one per date column; None where the
// model has none for them (stored before such flags were kept, or its date
// columns set anew since).
py::object fitted_flags(py::handle self, const char *name, py::handle indices) {
    py::object flags = py::getattr(self, name, py::none());
    if (flags.is_none() || py::len(flags) != py::len(indices)) return py::none();
    return zk::builtin("list")(flags);
}

// A column's position as the fixed orders take it; -1 for an index that is
// no int within Py_ssize_t (no grown table has such a column).
Py_ssize_t position_of(py::handle j) {
    if (!PyLong_Check(j.ptr())) return -1;
    const Py_ssize_t position = PyLong_AsSsize_t(j.ptr());
    if (position == -1 && PyErr_Occurred()) PyErr_Clear();
    return position;
}

// The date columns of X read as at fit, so that the aggregation that
// follows finds them read and a row is read alike in every batch: in the
// day-month order of the fit (`orders` fixes it for the aggregation where
// it is not month first, which a batch the fit's order reads shows itself),
// with dates of the kind of the fit (with a UTC offset, or without). A
// model stored before the order was kept reads each text by itself, as it
// did then. A column that cannot be read so raises its error again
// (ValueError, or TypeError for a value of a type that is no date) naming
// the column and the value to blame where one is.
void read_as_at_fit(py::handle self, py::handle X, zk::date_memo::FixedOrders &orders) {
    py::list indices = zk::builtin("list")(self.attr("date_column_indices"));
    py::object day_first = fitted_flags(self, "date_column_day_first", indices);
    py::object offsets = fitted_flags(self, "date_column_offset_flags", indices);
    for (size_t k = 0; k < indices.size(); ++k) {
        py::object j = indices[k], column = date_column(X, j);
        std::optional<zk::dates::DayOrder> order = zk::dates::DayOrder::each_text;
        if (!day_first.is_none())
            order = zk::truthy(day_first[py::int_(k)]) ? zk::dates::DayOrder::day_first
                                                       : zk::dates::DayOrder::month_first;
        if (order != zk::dates::DayOrder::month_first) orders.fix(column, *order, position_of(j));
        try {
            const zk::dates::Reading dates = zk::dates::read(column, false, order);
            if (!offsets.is_none()) {
                const bool had_offsets = zk::truthy(offsets[py::int_(k)]);
                // The check reads the column again (from the memo) to name a date.
                if (dates.zoned() != had_offsets) zk::offset_mix::check_fitted_kind(X, j, had_offsets);
            }
        } catch (py::error_already_set &e) {
            if (!zk::date_refusal::names_a_column(e)) throw;
            py::object name = zk::header_of(self.attr("column_headers_list"), j);
            // A batch of both kinds: the dates of the other kind than at fit
            // are to blame.
            if (!offsets.is_none() && zk::offset_mix::is_offset_refusal(py::str(e.value())))
                zk::offset_mix::refuse_other_kind(name, column, zk::truthy(offsets[py::int_(k)]));
            zk::raise_with(e.type().ptr(), zk::date_refusal::naming_column(name, column, e, order));
        }
    }
}

// A numpy text array as the object array of its texts, read in the fit's
// order and expanded into numbers as an object array is; any other X as it is.
py::object objects_of_texts(py::handle X) {
    if (py::isinstance<py::array>(X) && py::reinterpret_borrow<py::array>(X).dtype().kind() == 'U')
        return X.attr("astype")("O");
    return py::reinterpret_borrow<py::object>(X);
}

py::object fit(py::module_ &m, zk::Args &a, Aggregation *record = nullptr) {
    py::object self = a["self"], X = a["X"];
    zk::refuse_data_frame(X, "DateTransformer");
    check_list_argument("column_headers_list", a["column_headers_list"]);
    check_list_argument("missing_values_reference_list", a["missing_values_reference_list"]);
    if (!a["column_headers_list"].is_none())
        self.attr("column_headers_list") = a["column_headers_list"];
    if (!a["missing_values_reference_list"].is_none())
        self.attr("missing_values_reference_list") = a["missing_values_reference_list"];
    self.attr("num_rows") = X.attr("shape")[py::int_(0)];
    self.attr("num_columns") = X.attr("shape")[py::int_(1)];
    if (!zk::truthy(self.attr("activate_flag"))) return self;
    // No row shows what a column holds: a fit on none would drop the date
    // features of every later batch without a word.
    if (zk::equals(self.attr("num_rows"), py::int_(0)) &&
        !zk::equals(self.attr("num_columns"), py::int_(0)))
        zk::raise(PyExc_ValueError,
                  "DateTransformer: the table has no rows, so no column can be shown to hold "
                  "dates");

    X = objects_of_texts(X);
    zk::date_memo::Scope one_parse;  // detection and aggregation parse a column once
    // The headers name a column in the detector's warnings.
    py::object detector = m.attr("DateDatasetDetector")(
        X, a["y"], py::arg("column_headers_list") = self.attr("column_headers_list"),
        py::arg("missing_values_reference_list") = self.attr("missing_values_reference_list"));
    detector.attr("detect")();
    self.attr("date_column_indices") = detector.attr("get_date_columns_indices")();
    auto [offsets, day_first] = reading_flags(X, self.attr("date_column_indices"));
    self.attr("date_column_offset_flags") = offsets;
    self.attr("date_column_day_first") = day_first;

    std::vector<py::object> expanded = aggregate(m, self, X, nullptr, record);
    py::object Y = expanded[0], headers = expanded[1];
    if (py::len(headers) == py::len(self.attr("column_headers_list"))) return self;
    self.attr("column_selector") = m.attr("ColumnSelector")(
        py::arg("columns_indices_list") = kept_positions(m, self, X, Y, headers));
    return self;
}

py::object transform(py::module_ &m, zk::Args &a, const Aggregation *earlier = nullptr) {
    py::object self = a["self"], X = a["X"];
    zk::refuse_data_frame(X, "DateTransformer");
    py::object ndim = X.attr("ndim");
    zk::check_assert(zk::equals(ndim, py::int_(2)),
                     py::str("X should be 2 dimentional but given: {} dimentions.").attr("format")(
                         ndim));
    if (!zk::truthy(self.attr("activate_flag"))) return X;
    // Expanding columns other than the ones detected at fit would go unnoticed.
    if (py::hasattr(self, "num_columns") &&
        !zk::equals(X.attr("shape")[py::int_(1)], self.attr("num_columns")))
        zk::raise_with(PyExc_ValueError,
                       py::str("X has {} columns, but DateTransformer was fitted on {} columns.")
                           .format(X.attr("shape")[py::int_(1)], self.attr("num_columns")));

    X = objects_of_texts(X);
    zk::date_memo::Scope one_parse;  // the aggregation and the check read a column once
    zk::date_memo::FixedOrders orders;
    read_as_at_fit(self, X, orders);
    std::vector<py::object> expanded = aggregate(m, self, X, earlier);
    py::object Y = expanded[0], headers = expanded[1];
    py::object input_headers = self.attr("column_headers_list");
    if (py::len(headers) != py::len(input_headers)) {
        py::object selector = self.attr("column_selector");
        // Selecting every column in order would copy Y for nothing.
        if (!selects_every_column(m, selector, Y)) Y = selector.attr("fit_transform")(Y);
        headers = py::list(m.attr("transform_row")(selector, headers));
        if (py::len(headers) != py::len(input_headers)) {
            self.attr("new_column_headers_list") = headers;
            self.attr("columns_added_flag") = true;
            return Y;
        }
    }
    self.attr("new_column_headers_list") = input_headers;
    self.attr("columns_added_flag") = false;
    return Y;
}

// The parameters of fit and of transform, declared once for their functions
// and for fit_transform, which runs their bodies itself.
const std::vector<zk::Param> *fit_params_list() {
    static const auto *params = new std::vector<zk::Param>{
        arg("self"), arg("X"), arg("y", py::none()), arg("column_headers_list", py::none()),
        arg("missing_values_reference_list", py::none())};
    return params;
}

const std::vector<zk::Param> *transform_params_list() {
    static const auto *params = new std::vector<zk::Param>{arg("self"), arg("X")};
    return params;
}

}  // namespace

void register_date_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "DateTransformer",
                         py::make_tuple(m.attr("BaseEstimator"), m.attr("TransformerMixin")));
    cls.doc("Detects date columns on an input array and adds new feature columns for each "
            "detected date column");
    const std::string module = m.attr("__name__").cast<std::string>();
    // Held for the life of the process, as the module holds it.
    own_constant_check() = py::object(m.attr("get_constant_column_indices_missingvalues")).release().ptr();

    // The settings the constructor gives a default in place of None.
    const std::vector<zk::NoneDefault> defaults = {
        {"missing_values_reference_list",
         [m] { return m.attr("global_missing_values_reference_list"); }},
        {"column_headers_list", [] { return py::list(); }},
        {"options", [] { return py::list(py::make_tuple("all")); }},
    };
    cls.def(
        "__init__",
        {arg("self"), arg("options", py::none()), arg("delete_source_columns", py::bool_(false)),
         arg("column_headers_list", py::none()), arg("missing_values_reference_list", py::none()),
         arg("activate_flag", py::bool_(true)), arg("float32_processing_flag", py::bool_(true))},
        [defaults](zk::Args &a) -> py::object {
            py::object self = a["self"];
            self.attr("float32_processing_flag") = a["float32_processing_flag"];
            self.attr("missing_values_reference_list") = a["missing_values_reference_list"];
            self.attr("column_headers_list") = a["column_headers_list"];
            self.attr("columns_added_flag") = false;
            self.attr("options") = a["options"];
            zk::fill_none_defaults(self, defaults);
            self.attr("delete_source_columns") = a["delete_source_columns"];
            self.attr("activate_flag") = a["activate_flag"];
            self.attr("date_column_indices") = py::list();
            self.attr("new_column_headers_list") = py::list();
            return py::none();
        },
        init_doc);
    zk::def_none_defaults_set_params(cls, defaults);

    py::object ndarray = m.attr("np").attr("ndarray");
    py::object fit_function = zk::make_function(
        "fit", "DateTransformer.fit", module, *fit_params_list(),
        [m](zk::Args &a) mutable { return fit(m, a); },
        "Detect which columns are date ones, save the results.\n"
        "        In addition save number of X rows and columns.");
    py::dict fit_annotations;
    fit_annotations["X"] = ndarray;
    fit_annotations["y"] = ndarray;
    fit_annotations["column_headers_list"] = "list";
    fit_annotations["missing_values_reference_list"] = "list";
    fit_annotations["return"] = "DateTransformer";
    zk::annotate(fit_function, fit_annotations);
    cls.attr("fit", fit_function);

    py::object transform_function = zk::make_function(
        "transform", "DateTransformer.transform", module, *transform_params_list(),
        [m](zk::Args &a) mutable { return transform(m, a); },
        "Do transformation, apply date aggregations and return transformed data.");
    py::dict transform_annotations;
    transform_annotations["X"] = ndarray;
    transform_annotations["return"] = ndarray;
    zk::annotate(transform_function, transform_annotations);
    cls.attr("transform", transform_function);

    // TransformerMixin's fit_transform: fit, then transform of the same
    // array, which takes the fit's aggregation instead of repeating it. A
    // subclass's own fit or transform, or other keywords, go through
    // TransformerMixin itself.
    cls.def("fit_transform",
            {arg("self"), arg("X"), arg("y", py::none()), zk::varkw("fit_params")},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], cls = py::type::of(self);
                py::dict fit_params = a["fit_params"];
                py::object own_class = m.attr("DateTransformer");
                bool own_steps = cls.attr("fit").ptr() == own_class.attr("fit").ptr() &&
                                 cls.attr("transform").ptr() == own_class.attr("transform").ptr();
                for (auto item : fit_params)
                    own_steps &= zk::equals(item.first, py::str("column_headers_list")) ||
                                 zk::equals(item.first, py::str("missing_values_reference_list"));
                zk::date_memo::Scope one_parse;
                if (!own_steps)
                    return m.attr("TransformerMixin")
                        .attr("fit_transform")(self, a["X"], a["y"], **fit_params);
                auto given = [&](const char *key) -> py::object {
                    return fit_params.contains(key) ? py::object(fit_params[key]) : py::none();
                };
                zk::Args fit_args(fit_params_list(),
                                  {self, a["X"], a["y"], given("column_headers_list"),
                                   given("missing_values_reference_list")});
                Aggregation aggregation;
                fit(m, fit_args, &aggregation);
                zk::Args transform_args(transform_params_list(), {self, a["X"]});
                return transform(m, transform_args, &aggregation);
            });
    cls.finish();
}
