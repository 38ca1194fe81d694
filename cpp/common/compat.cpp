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
// texts). Values that kept mixed time zones (pandas 2 gives them back as
// objects) raise the error pandas 3 raises for them.
py::object in_nanoseconds(py::object parsed) {
    py::module_ pd = import("pandas");
    if (py::hasattr(parsed, "as_unit")) return parsed.attr("as_unit")("ns");
    bool series = py::isinstance(parsed, pd.attr("Series"));
    if (!series && !py::isinstance(parsed, pd.attr("Index"))) return parsed;
    if (truthy(pd.attr("api").attr("types").attr("is_datetime64_any_dtype")(parsed)))
        return parsed.attr("dt").attr("as_unit")("ns");
    if (equals(parsed.attr("dtype"), py::str("object")) && !truthy(parsed.attr("empty")))
        raise(PyExc_ValueError,
              "Mixed timezones detected. Pass utc=True in to_datetime or tz='UTC' in "
              "DatetimeIndex to convert to a common timezone.");
    return parsed;
}

// Whether parsed dates carry a time zone.
bool zoned(py::handle parsed) {
    py::object dtype = py::getattr(parsed, "dtype", py::none());
    return !py::getattr(dtype, "tz", py::none()).is_none();
}

// The nanoseconds of dates parsed without time zone from an array or a
// Series (what the memo keeps), or nothing.
py::object naive_nanoseconds(py::handle parsed) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(parsed, pd.attr("DatetimeIndex")) &&
        !py::isinstance(parsed, pd.attr("Series")))
        return py::object();
    if (!equals(parsed.attr("dtype"), py::str("datetime64[ns]"))) return py::object();
    return parsed.attr("to_numpy")().attr("view")("int64").attr("copy")();
}

// The dates of an array whose nanoseconds the memo kept, as pandas gives
// them for an array.
py::object remembered_dates(py::handle nanoseconds) {
    return import("pandas").attr("DatetimeIndex")(
        nanoseconds.attr("copy")().attr("view")("datetime64[ns]"));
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

}  // namespace

py::object to_datetime(py::handle values) {
    py::object source = owned_values(values);
    if (py::object nanoseconds = date_memo::find(source))
        return like_column(values, remembered_dates(nanoseconds));
    QuietParsing quiet;
    py::object pd_to_datetime = import("pandas").attr("to_datetime");
    const bool cache = !holds_unencodable_text(source);
    py::object parsed;
    try {
        parsed = pd_to_datetime(source, py::arg("format") = "ISO8601", py::arg("cache") = cache);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
    }
    // pandas 2 reads a text without offset among ISO texts with one offset
    // as having that offset; read per text, such a column keeps mixed zones.
    if (!parsed || zoned(parsed))
        parsed = pd_to_datetime(source, py::arg("format") = "mixed", py::arg("cache") = cache);
    parsed = in_nanoseconds(parsed);
    if (date_memo::remembering())
        if (py::object nanoseconds = naive_nanoseconds(parsed))
            date_memo::remember(source, nanoseconds);
    return like_column(values, parsed);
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
