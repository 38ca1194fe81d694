#include "compat.hpp"

#include "date_memo.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <pybind11/numpy.h>

#include <algorithm>

namespace zk::compat {

namespace {

// Silences pandas' notices while the date helper parses: which format it
// inferred or could not infer, and pandas 2's notice that mixed time zones
// will raise (the helper raises for them already). The helper's own rules
// fix what a text means, so none of them concerns the caller.
class QuietParsing {
public:
    QuietParsing() : context_(import("warnings").attr("catch_warnings")()) {
        context_.attr("__enter__")();
        import("warnings").attr("simplefilter")("ignore");
    }
    ~QuietParsing() {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);  // keep a pending error across __exit__
        PyObject *r = PyObject_CallMethod(context_.ptr(), "__exit__", "OOO", Py_None, Py_None,
                                          Py_None);
        if (!r) PyErr_Clear();
        Py_XDECREF(r);
        PyErr_Restore(type, value, trace);
    }

private:
    py::object context_;
};

// Parsed dates at nanosecond resolution (pandas 3 infers coarser units from
// texts).
py::object in_nanoseconds(py::object parsed) {
    py::module_ pd = import("pandas");
    if (py::hasattr(parsed, "as_unit")) return parsed.attr("as_unit")("ns");
    if (py::isinstance(parsed, pd.attr("Series")) &&
        truthy(pd.attr("api").attr("types").attr("is_datetime64_any_dtype")(parsed)))
        return parsed.attr("dt").attr("as_unit")("ns");
    return parsed;
}

// Whether pandas refused a parse for several time zones in one column
// (texts, or datetimes that carry them).
bool several_zones_refused(py::error_already_set &e) {
    if (!e.matches(PyExc_ValueError)) return false;
    const std::string text = py::str(e.value());
    return text.rfind("Mixed timezones", 0) == 0 ||
           text.rfind("Tz-aware datetime.datetime cannot be converted to datetime64 unless "
                      "utc=True", 0) == 0;
}

// Whether pandas gave dates of several time zones back as objects (pandas 2).
bool several_zones_kept(py::handle parsed) {
    py::module_ pd = import("pandas");
    return (py::isinstance(parsed, pd.attr("Index")) || py::isinstance(parsed, pd.attr("Series"))) &&
           equals(parsed.attr("dtype"), py::str("object")) && !truthy(parsed.attr("empty"));
}

// Whether pandas' ISO8601 parse lends a text without offset the offset of
// the other texts (pandas 2) rather than refusing the column (pandas 3).
bool iso_parse_lends_offsets() {
    static const bool lends = [] {
        py::list texts;
        texts.append("2020-01-01T00:00:00Z");
        texts.append("2020-01-01 00:00");
        try {
            import("pandas").attr("to_datetime")(texts, py::arg("format") = "ISO8601");
        } catch (py::error_already_set &) {
            return false;
        }
        return true;
    }();
    return lends;
}

// pandas.to_datetime with format="ISO8601", else with format="mixed";
// nothing where the values carry several time zones. `by_iso` tells which
// one read them.
py::object parse(py::handle values, bool cache, bool utc, bool &by_iso) {
    py::object pd_to_datetime = import("pandas").attr("to_datetime");
    auto read = [&](const char *format) {
        return pd_to_datetime(values, py::arg("format") = format, py::arg("cache") = cache,
                              py::arg("utc") = utc);
    };
    py::object parsed;
    by_iso = true;
    try {
        parsed = read("ISO8601");
    } catch (py::error_already_set &e) {
        if (several_zones_refused(e)) return py::object();
        if (!e.matches(PyExc_ValueError)) throw;
    }
    if (!parsed) try {
            by_iso = false;
            parsed = read("mixed");
        } catch (py::error_already_set &e) {
            if (several_zones_refused(e)) return py::object();
            throw;
        }
    if (several_zones_kept(parsed)) return py::object();
    return parsed;
}

// Whether one value read as a date carries a UTC offset: a text by what
// Python's ISO reader, else pandas' reader, finds in it; a datetime by its
// tzinfo; anything else (a number) carries none.
class OffsetReader {
public:
    bool carries_offset(py::handle value) const {
        py::object date = py::reinterpret_borrow<py::object>(value);
        if (PyUnicode_Check(value.ptr())) {
            try {
                date = iso_reader_(value);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_ValueError)) throw;
                date = pandas_reader_(value);
            }
        }
        return !py::getattr(date, "tzinfo", py::none()).is_none();
    }

private:
    py::object iso_reader_ = import_from("datetime", "datetime").attr("fromisoformat");
    py::object pandas_reader_ = import("pandas").attr("Timestamp");
};

// Refuses zoned dates parsed from values of which one, not missing, has no
// UTC offset: utc=True reads it as UTC and pandas 2's ISO8601 parse gives it
// the offset of the others, while its instant is unknown.
void require_offsets(py::handle values, py::handle parsed) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(parsed, pd.attr("Index")) && !py::isinstance(parsed, pd.attr("Series")))
        return;
    auto missing = py::array_t<bool, py::array::c_style | py::array::forcecast>(
        import("numpy").attr("asarray")(pd.attr("isna")(parsed)));
    py::list owned = builtin("list")(values);  // Python code runs below
    if (missing.ndim() != 1 || static_cast<size_t>(missing.shape(0)) != owned.size()) return;
    const OffsetReader reader;
    for (size_t i = 0; i < owned.size(); ++i)
        if (!missing.data()[i] && !reader.carries_offset(owned[i]))
            raise_with(PyExc_ValueError,
                       py::str("{!r} has no UTC offset while other dates of its column have "
                               "one: its instant is unknown.")
                           .attr("format")(owned[i]));
}

// What the memo keeps of parsed dates: the nanoseconds of dates without time
// zone, the index itself of zoned ones; nothing for other results.
py::object memo_entry(py::handle parsed) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(parsed, pd.attr("DatetimeIndex")) &&
        !py::isinstance(parsed, pd.attr("Series")))
        return py::object();
    if (equals(parsed.attr("dtype"), py::str("datetime64[ns]")))
        return parsed.attr("to_numpy")().attr("view")("int64").attr("copy")();
    if (has_time_zone(parsed) && equals(parsed.attr("dtype").attr("unit"), py::str("ns")))
        return pd.attr("DatetimeIndex")(parsed, py::arg("copy") = true);
    return py::object();
}

// The dates of an array that the memo kept, as pandas gives them for an
// array (a copy: the caller may change what it gets).
py::object remembered_dates(py::handle entry) {
    py::module_ pd = import("pandas");
    if (py::isinstance(entry, pd.attr("DatetimeIndex")))
        return entry.attr("copy")(py::arg("deep") = true);
    return pd.attr("DatetimeIndex")(entry.attr("copy")().attr("view")("datetime64[ns]"));
}

// The values to parse, owned: a copy of an object array that views another
// one's buffer and of an object Series' values (Python code that runs while
// pandas parses, such as a value's __str__, may free that buffer before the
// second parse reads it); anything else as given.
py::object owned_values(py::handle values) {
    py::module_ pd = import("pandas");
    py::object dtype = py::getattr(values, "dtype", py::none());
    if (!equals(dtype, py::str("object"))) return py::reinterpret_borrow<py::object>(values);
    if (py::isinstance(values, pd.attr("Series")))
        return values.attr("to_numpy")(py::arg("dtype") = dtype, py::arg("copy") = true);
    if (py::isinstance<py::array>(values) &&
        !py::reinterpret_borrow<py::array>(values).owndata())
        return values.attr("copy")();
    return py::reinterpret_borrow<py::object>(values);
}

// Dates parsed from the values of `column` taken as an array: as a Series
// with the column's index and name when the column is a Series.
py::object like_column(py::handle column, py::object dates) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(column, pd.attr("Series")) || py::isinstance(dates, pd.attr("Series")))
        return dates;
    return pd.attr("Series")(dates, py::arg("index") = column.attr("index"),
                             py::arg("name") = column.attr("name"));
}

// Whether an object array holds a text that UTF-8 cannot encode (a lone
// surrogate). pandas' cache of distinct texts keeps a pointer into a
// temporary text for it and reads it after it is freed, so such a column is
// parsed without that cache (its result is the same).
bool holds_unencodable_text(py::handle values) {
    if (!py::isinstance<py::array>(values)) return false;
    py::array a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return false;
    const char *data = static_cast<const char *>(a.data());
    for (Py_ssize_t i = 0; i < a.shape(0); ++i) {
        PyObject *v = zk::kernels::object_at(data + i * a.strides(0));
        if (!PyUnicode_Check(v)) continue;
        if (!PyUnicode_AsUTF8AndSize(v, nullptr)) {  // no Python code runs here
            PyErr_Clear();
            return true;
        }
    }
    return false;
}

// Index methods, or the Series' dt accessor's.
py::object date_methods(py::handle dates) {
    if (py::isinstance(dates, import("pandas").attr("Series"))) return dates.attr("dt");
    return py::reinterpret_borrow<py::object>(dates);
}

}  // namespace

py::object to_datetime(py::handle values) {
    py::object source = owned_values(values);
    if (py::object entry = date_memo::find(source))
        return like_column(values, remembered_dates(entry));
    QuietParsing quiet;
    const bool cache = !holds_unencodable_text(source);
    bool by_iso = false, utc = false;
    py::object parsed = parse(source, cache, utc, by_iso);
    if (!parsed) {  // several offsets: their UTC instants
        utc = true;
        parsed = parse(source, cache, utc, by_iso);
    }
    if (!parsed)
        raise(PyExc_ValueError,
              "Mixed timezones detected. Pass utc=True in to_datetime or tz='UTC' in "
              "DatetimeIndex to convert to a common timezone.");
    parsed = in_nanoseconds(parsed);
    // Where pandas itself refuses texts without offset among zoned ones, the
    // texts need no second look.
    if (has_time_zone(parsed) && (utc || (by_iso && iso_parse_lends_offsets())))
        require_offsets(source, parsed);
    if (date_memo::remembering())
        if (py::object entry = memo_entry(parsed)) date_memo::remember(source, entry);
    return like_column(values, parsed);
}

bool has_time_zone(py::handle dates) {
    py::object dtype = py::getattr(dates, "dtype", py::none());
    return !py::getattr(dtype, "tz", py::none()).is_none();
}

py::object utc_instants(py::handle dates) {
    if (!has_time_zone(dates)) return py::reinterpret_borrow<py::object>(dates);
    return date_methods(dates).attr("tz_convert")(py::none());
}

py::object wall_clock(py::handle dates) {
    if (!has_time_zone(dates)) return py::reinterpret_borrow<py::object>(dates);
    return date_methods(dates).attr("tz_localize")(py::none());
}

py::object iso_week(py::handle dt_accessor) {
    return dt_accessor.attr("isocalendar")().attr("week");
}

bool single_bool(py::handle value) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(value, pd.attr("Series")) && !py::isinstance(value, pd.attr("DataFrame")))
        return truthy(value.attr("bool")());  // not pandas: its own bool(), if any
    if (value.attr("size").cast<Py_ssize_t>() != 1)
        raise(PyExc_ValueError, "The truth value of a " + class_name(value) +
                                    " is ambiguous. Use a.empty, a.bool(), a.item(), "
                                    "a.any() or a.all().");
    py::object element = value.attr("to_numpy")().attr("ravel")().attr("__getitem__")(0);
    if (!py::isinstance<py::bool_>(element) &&
        !py::isinstance(element, import("numpy").attr("bool_")))
        raise(PyExc_ValueError, "bool cannot act on a non-boolean single element " +
                                    class_name(value));
    return truthy(element);
}

py::object column_minimum(py::handle column) {
    if (py::isinstance(column, import("pandas").attr("DataFrame")))
        return column.attr("min")(py::arg("axis") = 0);
    return import("numpy").attr("min")(column);
}

void add_transformer_tags(ClassBuilder &builder) {
    builder.def("__sklearn_tags__", {arg("self")}, [](Args &) -> py::object {
        py::module_ tags = import("sklearn.utils");
        return tags.attr("Tags")(
            py::arg("estimator_type") = py::none(),
            py::arg("target_tags") = tags.attr("TargetTags")(py::arg("required") = false),
            py::arg("transformer_tags") = tags.attr("TransformerTags")(),
            py::arg("input_tags") = tags.attr("InputTags")());
    });
}

py::arg_v all_finite(py::object value) { return py::arg("ensure_all_finite") = value; }

void check_n_features(py::handle estimator, py::handle X, bool reset) {
    import("sklearn.utils.validation")
        .attr("_check_n_features")(estimator, X, py::arg("reset") = reset);
}

py::object simple_imputer(py::handle imputer_class, py::handle strategy,
                          py::handle missing_values) {
    if (equals(strategy, py::str("constant")))
        return imputer_class(py::arg("strategy") = strategy,
                             py::arg("missing_values") = missing_values,
                             py::arg("keep_empty_features") = true);
    return imputer_class(py::arg("strategy") = strategy,
                         py::arg("missing_values") = missing_values);
}

py::object one_hot_encoder(py::handle encoder_class, py::handle categories, bool sparse,
                           py::handle dtype, py::handle handle_unknown) {
    return encoder_class(py::arg("categories") = categories, py::arg("sparse_output") = sparse,
                         py::arg("dtype") = dtype, py::arg("handle_unknown") = handle_unknown);
}

bool is_text_dtype(py::handle dtype) {
    if (py::isinstance<py::dtype>(dtype))
        return py::reinterpret_borrow<py::dtype>(dtype).kind() == 'O';
    // pandas' own dtypes exist only once pandas is loaded.
    PyObject *pandas = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas");
    if (!pandas) return false;
    py::object string_dtype = py::reinterpret_borrow<py::object>(pandas).attr("StringDtype");
    return py::isinstance(dtype, string_dtype);
}

bool is_text_column(py::handle column) { return is_text_dtype(column.attr("dtype")); }

std::string dtype_name(py::handle dtype) {
    if (is_text_dtype(dtype)) return "object";
    return py::str(dtype);
}

py::object writable(py::handle array) {
    if (py::isinstance<py::array>(array) && !py::reinterpret_borrow<py::array>(array).writeable())
        return array.attr("copy")();
    return py::reinterpret_borrow<py::object>(array);
}

bool sorted_groups_reduced_by_numpy(const std::string &aggregate) {
    // Read once: the table of a pandas module, where it has one.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        py::object table = py::getattr(import("pandas.core.groupby.ops"), "_REDUCEAT_UFUNCS",
                                       py::none());
        if (PyDict_Check(table.ptr()))
            for (auto item : py::reinterpret_borrow<py::dict>(table))
                if (PyUnicode_Check(item.first.ptr())) found.push_back(item.first.cast<std::string>());
        return found;
    }();
    return std::find(names.begin(), names.end(), aggregate) != names.end();
}

py::dict scorer_table() {
    return import("sklearn.metrics._scorer").attr("_SCORERS").cast<py::dict>();
}

bool too_few_members_text(const std::string &text) {
    return text.find("The least populated class in y has only") != std::string::npos ||
           text.find("The least populated classes in y have only") != std::string::npos;
}

bool nan_target_text(const std::string &text) {
    return text.find("Input y contains NaN") != std::string::npos;
}

void add_ordinal_encoder_defaults(ClassBuilder &builder) {
    builder.attr("unknown_value", py::none());
    builder.attr("encoded_missing_value", import("numpy").attr("nan"));
    builder.attr("min_frequency", py::none());
    builder.attr("max_categories", py::none());
}

std::vector<Param> ordinal_transform_keywords() {
    return {arg("ensure_all_finite", py::bool_(true)),
            arg("ignore_category_indices", py::none())};
}

}  // namespace zk::compat
