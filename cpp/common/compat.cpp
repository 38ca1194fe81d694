/*
 * Wraps numpy, pandas and scikit-learn calls whose names or keywords differ across library
 * versions, and maps pandas' text, nullable and plain dtypes to numpy kinds. The dtype helpers
 * build on each other: is_text_dtype and is_masked_dtype feed numpy_kind, which dtype_name and
 * plain_kind use, and plain_kind with na_as_nan gives as_numpy_kind. The dtype helpers look pandas
 * up among the loaded modules rather than importing it, so they answer false while it is not
 * loaded. pd.NA is cached in a static after the first lookup that finds pandas.
 */
#include "compat.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zk::compat {

py::object iso_week(py::handle dt_accessor) {
    return dt_accessor.attr("isocalendar")().attr("week");
}

bool single_bool(py::handle value) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(value, pd.attr("Series")) && !py::isinstance(value, pd.attr("DataFrame")))
        return truthy(value.attr("bool")());  // not pandas: its own bool(), if any
    // size counts every cell, so a 1x1 frame passes while an empty or longer one raises the
    // ambiguity error.
    if (value.attr("size").cast<Py_ssize_t>() != 1)
        raise(PyExc_ValueError, "The truth value of a " + class_name(value) +
                                    " is ambiguous. Use a.empty, a.bool(), a.item(), "
                                    "a.any() or a.all().");
    // ravel()[0] reads the one element whatever the shape; only a Python bool or numpy.bool_
    // passes, so a single 1 or 1.0 is refused.
    py::object element = value.attr("to_numpy")().attr("ravel")().attr("__getitem__")(0);
    if (!py::isinstance<py::bool_>(element) &&
        !py::isinstance(element, import("numpy").attr("bool_")))
        raise(PyExc_ValueError, "bool cannot act on a non-boolean single element " +
                                    class_name(value));
    return truthy(element);
}

py::object column_minimum(py::handle column) {
    // A frame is reduced per column with axis=0; anything else goes to numpy.min, which reduces
    // over all its elements.
    if (py::isinstance(column, import("pandas").attr("DataFrame")))
        return column.attr("min")(py::arg("axis") = 0);
    return import("numpy").attr("min")(column);
}

void add_transformer_tags(ClassBuilder &builder) {
    // A new Tags object is built on each call, with no estimator type and a target that is not
    // required.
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
    // keep_empty_features is passed only for "constant"; every other strategy gets the library
    // default.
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

namespace {

// pandas, when it is loaded (its dtypes exist only then).
py::object loaded_pandas() {
    // PyDict_GetItemString returns a borrowed reference and sets no exception, so an absent key
    // gives an empty object and pandas is never imported here.
    PyObject *pandas = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas");
    return pandas ? py::reinterpret_borrow<py::object>(pandas) : py::object();
}

}  // namespace

bool is_text_dtype(py::handle dtype) {
    // A numpy dtype is text only when its kind is 'O'; any other object is text only when it is an
    // instance of pandas.StringDtype.
    if (py::isinstance<py::dtype>(dtype))
        return py::reinterpret_borrow<py::dtype>(dtype).kind() == 'O';
    py::object pandas = loaded_pandas();
    if (!pandas) return false;
    py::object string_dtype = pandas.attr("StringDtype");
    return py::isinstance(dtype, string_dtype);
}

bool is_text_column(py::handle column) { return is_text_dtype(column.attr("dtype")); }

bool is_masked_dtype(py::handle dtype) {
    if (py::isinstance<py::dtype>(dtype)) return false;
    py::object pandas = loaded_pandas();
    if (!pandas) return false;
    // The base of every nullable integer, float and boolean dtype, in
    // pandas 2 and 3 (loaded with pandas itself).
    return py::isinstance(
        dtype, pandas.attr("core").attr("dtypes").attr("dtypes").attr("BaseMaskedDtype"));
}

py::object numpy_kind(py::handle dtype) {
    if (is_text_dtype(dtype)) return py::dtype("O");
    if (is_masked_dtype(dtype)) return dtype.attr("numpy_dtype");
    return py::reinterpret_borrow<py::object>(dtype);
}

std::string dtype_name(py::handle dtype) {
    if (is_text_dtype(dtype)) return "object";
    return py::str(numpy_kind(dtype));
}

bool is_pandas_na(PyObject *value) {
    // pd.NA is one object, and a nullable column's cells are that object.
    static PyObject *na = nullptr;
    if (!na) {
        py::object pandas = loaded_pandas();
        if (!pandas) return false;
        na = py::object(pandas.attr("NA")).release().ptr();
    }
    return value == na;
}

namespace {

// Whether an object ndarray holds pd.NA. The walk runs no Python code.
bool holds_pandas_na(const py::array &values) {
    is_pandas_na(Py_None);  // pd.NA looked up before the walk
    bool found = false;
    kernels::for_each_element(values, [&](const char *p) {
        // found stays true once set; the walk still visits every cell.
        found = found || is_pandas_na(kernels::object_at(p));
    });
    return found;
}

// pd.isna(values).any(), read from the cells of an object ndarray where each
// is an int, a float, None or pd.NA (a nullable column's cells), and from
// pandas otherwise.
bool holds_missing(py::handle values) {
    // The cell walk settles the answer only when it finds a missing cell or when every cell is an
    // int, float, None or pd.NA; the first cell of any other type stops the reading and sends the
    // whole question to pandas.isna.
    if (kernels::is_object_ndarray(values)) {
        is_pandas_na(Py_None);
        bool missing = false, other = false;
        kernels::for_each_element(py::reinterpret_borrow<py::array>(values), [&](const char *p) {
            if (missing || other) return;
            PyObject *cell = kernels::object_at(p);
            if (PyLong_Check(cell)) return;
            if (PyFloat_Check(cell)) missing = std::isnan(PyFloat_AS_DOUBLE(cell));
            else if (cell == Py_None || is_pandas_na(cell)) missing = true;
            else other = true;
        });
        if (missing || !other) return missing;
    }
    return truthy(import("pandas").attr("isna")(values).attr("any")());
}

}  // namespace

py::object na_as_nan(py::handle array) {
    py::object same = py::reinterpret_borrow<py::object>(array);
    if (!kernels::is_object_ndarray(array)) return same;
    auto values = py::reinterpret_borrow<py::array>(array);
    if (!holds_pandas_na(values)) return same;
    auto copy = py::reinterpret_borrow<py::array>(kernels::owned_copy(values));
    py::object nan = py::float_(std::numeric_limits<double>::quiet_NaN());
    kernels::for_each_element(copy, [&](const char *p) {
        PyObject *cell = kernels::stored_object(p);
        if (!is_pandas_na(cell)) return;
        // Each pd.NA cell gets a new reference to the shared NaN float, taken before the pointer
        // is written, and the old cell's reference is then dropped, so reference counts stay
        // balanced.
        PyObject *replacement = nan.inc_ref().ptr();
        std::memcpy(const_cast<char *>(p), &replacement, sizeof replacement);
        Py_DECREF(cell);
    });
    return std::move(copy);
}

py::object plain_kind(py::handle values, py::handle dtype) {
    py::object kind = numpy_kind(dtype);
    if (!py::isinstance<py::dtype>(kind)) return kind;
    const char k = py::reinterpret_borrow<py::dtype>(kind).kind();
    // Only integer and boolean kinds can turn into float64; every other kind returns at once.
    if (k != 'i' && k != 'u' && k != 'b') return kind;
    // For a masked dtype any missing cell (NaN, None or pd.NA) counts; otherwise only a pd.NA cell
    // of an object ndarray does. Example: Int64 values [1, pd.NA] give float64, while [1, 2] give
    // int64.
    const bool gap = is_masked_dtype(dtype)
                         ? holds_missing(values)
                         : kernels::is_object_ndarray(values) &&
                               holds_pandas_na(py::reinterpret_borrow<py::array>(values));
    return gap ? py::dtype("float64") : kind;
}

py::object as_numpy_kind(py::handle values, py::handle dtype) {
    py::object kind = plain_kind(values, dtype);
    // na_as_nan runs first, so a cast to float64 meets NaN rather than pd.NA.
    return na_as_nan(values).attr("astype")(kind);
}

py::object matrix_dtype(const py::list &dtypes) {
    // What DataFrame.to_numpy() asks of pandas for its interleaved dtype.
    return import("pandas.core.dtypes.cast").attr("find_common_type")(dtypes);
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
    // Plain substring searches: the match is on the message text, not on the exception type.
    return text.find("The least populated class in y has only") != std::string::npos ||
           text.find("The least populated classes in y have only") != std::string::npos;
}

bool nan_target_text(const std::string &text) {
    return text.find("Input y contains NaN") != std::string::npos;
}

void add_ordinal_encoder_defaults(ClassBuilder &builder) {
    // Set as class attributes through the builder, so they sit in the class namespace rather than
    // on instances.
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
