// DateDatasetDetector: a column holds dates when numpy_whatis types it as
// text ("char_str") and pandas parses every value of it as a date.
#include "date_dataset_detector.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "column_header.hpp"
#include "date_presence.hpp"
#include "dates.hpp"
#include "frame_refusal.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"
#include "offset_mix.hpp"

#include <string>
#include <tuple>
#include <utility>

namespace py = pybind11;
using zk::arg;

namespace {

const char *const class_doc =
    "\n    DateDatasetDetector class for detecting columns with date.\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    X : np.ndarray, required\n"
    "\n"
    "    y : np.ndarray, required\n"
    "\n"
    "    column_headers_list : list, optional\n"
    "        List with column names (strings).\n"
    "\n"
    "    missing_values_reference_list : list, optional\n"
    "        List with missing values.\n"
    "    ";

// 1 for a one-dimensional array, else its second dimension.
py::object column_count(py::handle X) {
    if (zk::equals(X.attr("ndim"), py::int_(1))) return py::int_(1);
    return X.attr("shape")[py::int_(1)];
}

// The column (a copy the detection owns) as the one column of a frame,
// wrapped without another copy. An object column stays one (pandas 3 would
// turn texts into its str dtype), as the date check asks.
py::object as_series(const py::module_ &m, py::handle x_col) {
    py::object frame = m.attr("pd").attr("DataFrame");
    py::object dtype = x_col.attr("dtype");
    if (zk::equals(dtype, py::str("object")))
        return frame(x_col, py::arg("dtype") = dtype, py::arg("copy") = false)[py::int_(0)];
    return frame(x_col, py::arg("copy") = false)[py::int_(0)];
}

// A WARNING on the root logger, seen by default, for a column that some of
// whose dates have a UTC offset and some none, so that it is no date
// column. A log record rather than a Python warning: it goes where the
// detector's other notices go, and no warnings filter set to "error" turns
// it into a failed fit.
void warn_of_offset_mix(const py::module_ &m, py::handle header, py::handle column) {
    std::optional<zk::offset_mix::Census> census = zk::offset_mix::census(column);
    if (!census || !census->with_offset || !census->without_offset) return;
    m.attr("logging").attr("warning")(zk::offset_mix::warning_text(header, *census));
}

// The same for a column that the date check turned down for another reason
// a user would not guess (`refusal`, the reading's message, which quotes a
// text): its dates are written both day first and month first, or a date
// names a zone other than UTC.
void warn_of_refusal(const py::module_ &m, py::handle header, py::handle column,
                     py::handle refusal) {
    if (zk::offset_mix::is_offset_refusal(refusal)) return warn_of_offset_mix(m, header, column);
    m.attr("logging").attr("warning")(
        py::str("DateDatasetDetector: column {!r} is no date column: {}").attr("format")(header, refusal));
}

// The date check of the detection: FCplus.is_column_string_in_datetime_format
// and the predicate it asks, as the package defines them.
struct OwnDateCheck {
    py::object check, predicate;

    // Whether the check in use is still the package's own.
    bool in_use(const py::module_ &m) const {
        py::object array_kit = zk::import("zelkor_libs.utils.array_kit");
        py::object check_now = m.attr("FCplus").attr("is_column_string_in_datetime_format");
        py::object predicate_now = array_kit.attr("cpred").attr("is_string_in_datetime_format");
        return check_now.is(check) && predicate_now.is(predicate);
    }
};

// The one column of the detector's copy, one-dimensional as the Series the
// date check is given holds it.
py::object one_column(py::handle x_col) {
    if (zk::equals(x_col.attr("ndim"), py::int_(2))) return x_col[py::make_tuple(py::slice(), 0)];
    return py::reinterpret_borrow<py::object>(x_col);
}

// The dates of the detector's own copy of an object column, read as the
// package's date check reads them (no Series around it, nothing copied
// again): whether they are dates (at least one, as the check asks), and the
// message of a refusal that detection names (offset_mix::is_refusal), else
// None.
std::pair<bool, py::object> read_own_copy(py::handle column) {
    try {
        return {zk::dates::holds_a_date(zk::dates::read(column, /*private_copy=*/true)),
                py::none()};
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return {false, zk::offset_mix::is_refusal(e) ? py::object(py::str(e.value())) : py::none()};
    }
}

// The detector's own copy of a column with numpy's numbers and bools
// (np.int64, np.float32, np.bool_, ...) replaced by the Python numbers they
// hold, and numpy's dates (np.datetime64) by pandas Timestamps at their own
// resolution (NaT by pd.NaT): numpy cannot sort its own scalars beside
// texts, and the answer for a column is that of the same column written
// with Python numbers and Timestamps.
void as_python_scalars(py::handle copy) {
    if (!py::isinstance<py::array>(copy)) return;
    py::array a = py::reinterpret_borrow<py::array>(copy);
    if (a.dtype().kind() != 'O' || !a.attr("flags").attr("c_contiguous").cast<bool>()) return;
    py::module_ np = zk::import("numpy");
    auto *number = reinterpret_cast<PyTypeObject *>(np.attr("number").ptr());
    auto *boolean = reinterpret_cast<PyTypeObject *>(np.attr("bool_").ptr());
    auto *date = reinterpret_cast<PyTypeObject *>(np.attr("datetime64").ptr());
    py::object timestamp = zk::import("pandas").attr("Timestamp");
    char *cells = static_cast<char *>(a.mutable_data());
    for (Py_ssize_t i = 0; i < a.size(); ++i) {
        char *cell = cells + i * static_cast<Py_ssize_t>(sizeof(PyObject *));
        PyTypeObject *type = Py_TYPE(zk::kernels::object_at(cell));
        // Texts first: the common cell, told apart without a subtype walk.
        if (type == &PyUnicode_Type || type == &PyFloat_Type || type == &PyLong_Type) continue;
        const bool is_date = PyType_IsSubtype(type, date);
        if (!is_date && !PyType_IsSubtype(type, number) && !PyType_IsSubtype(type, boolean))
            continue;
        py::object value = py::reinterpret_borrow<py::object>(zk::kernels::object_at(cell));
        py::object plain = is_date ? timestamp(value) : value.attr("item")();
        zk::kernels::store_object(cell, plain.ptr());
    }
}

}  // namespace

void register_date_dataset_detector(py::module_ &m) {
    const OwnDateCheck own_check{
        m.attr("FCplus").attr("is_column_string_in_datetime_format"),
        zk::import("zelkor_libs.utils.array_kit").attr("cpred").attr("is_string_in_datetime_format")};
    zk::ClassBuilder cls(m, "DateDatasetDetector", py::make_tuple(m.attr("SmallDataDetector")));
    cls.doc(class_doc);
    const std::string module = m.attr("__name__").cast<std::string>();
    py::object ndarray = m.attr("np").attr("ndarray");
    auto add = [&](const char *name, std::vector<zk::Param> params, zk::Body body,
                   py::dict annotations, const char *doc) {
        py::object f = zk::make_function(name, std::string("DateDatasetDetector.") + name,
                                         module, std::move(params), std::move(body), doc);
        zk::annotate(f, annotations);
        cls.attr(name, f);
    };

    py::dict init_annotations;
    init_annotations["X"] = ndarray;
    init_annotations["y"] = ndarray;
    add("__init__",
        {arg("self"), arg("X"), arg("y"), arg("column_headers_list", py::none()),
         arg("missing_values_reference_list", py::none())},
        [m](zk::Args &a) -> py::object {
            py::object self = a["self"], X = a["X"], headers = a["column_headers_list"];
            zk::refuse_data_frame(X, "DateDatasetDetector");
            self.attr("missing_values_reference_list") =
                m.attr("setValueOrDefault")(a["missing_values_reference_list"],
                                            m.attr("global_missing_values_reference_list"));
            if (headers.is_none()) headers = py::list(zk::builtin("range")(column_count(X)));
            self.attr("column_headers_list") = headers;
            self.attr("X") = X;
            self.attr("y") = a["y"];
            self.attr("flag") = false;
            self.attr("date_columns_indices") = py::list();
            self.attr("num_columns") = column_count(X);
            self.attr("num_rows") = X.attr("shape")[py::int_(0)];
            return py::none();
        },
        init_annotations, nullptr);

    py::dict indices_annotations;
    indices_annotations["return"] = m.attr("List")[zk::builtin("int")];
    add("get_date_columns_indices", {arg("self")},
        [](zk::Args &a) -> py::object { return a["self"].attr("date_columns_indices"); },
        indices_annotations, "Returns columns indices where date was found.");

    py::dict columns_annotations;
    columns_annotations["return"] = ndarray;
    add("get_date_columns", {arg("self")},
        [](zk::Args &a) -> py::object {
            py::object self = a["self"], X = self.attr("X");
            py::object indices = self.attr("date_columns_indices");
            if (zk::equals(X.attr("ndim"), py::int_(1)))
                return zk::truthy(indices) ? X : py::none();
            return X[py::make_tuple(py::slice(), indices)];
        },
        columns_annotations, "Returns columns where date was found.");

    py::dict detect_annotations;
    detect_annotations["return"] = zk::builtin("bool");
    add("detect", {arg("self")},
        [m, own_check](zk::Args &a) -> py::object {
            py::object self = a["self"];
            // Each call starts afresh, so a repeated detection lists no
            // column twice.
            py::object found = self.attr("date_columns_indices");
            found.attr("clear")();
            self.attr("flag") = false;
            m.attr("logging").attr("debug")(
                "DateDatasetDetector: Starting detection of columns with date values");
            py::object count = self.attr("num_columns");
            py::object is_date_text = m.attr("FCplus").attr("is_column_string_in_datetime_format");
            for (py::handle j : zk::builtin("range")(count)) {
                py::object X = self.attr("X");
                // No row shows what a column holds.
                if (zk::equals(X.attr("shape")[py::int_(0)], py::int_(0)))
                    zk::raise(PyExc_ValueError,
                              "DateDatasetDetector: the table has no rows, so no column can be "
                              "shown to hold dates");
                // An owned copy: the cells' __hash__ or __str__, run by the
                // typing and the parse, may resize X and free what a view
                // of it reads.
                py::object x_col = zk::kernels::owned_copy(
                    zk::equals(count, py::int_(1))
                        ? X
                        : py::object(X[py::make_tuple(py::slice(), j)]));
                as_python_scalars(x_col);
                py::object column = one_column(x_col);
                // A datetime whose offset is refused is named with it here,
                // before the typing hashes it (Python's own error names neither).
                zk::dates::check_offsets(column);
                // (markers found, value category); only a text column can
                // be a date column, so no other is parsed.
                py::object category = zk::unpack(m.attr("numpy_whatis")(
                    x_col, self.attr("missing_values_reference_list")), 2)[1];
                py::object header = zk::header_of(self.attr("column_headers_list"), j);
                if (!zk::equals(category, py::str("char_str"))) {
                    // Datetime objects are no texts (typed as missing
                    // values); those with and without an offset are named,
                    // as texts are.
                    if (zk::equals(category, py::str("missing")) &&
                        zk::offset_mix::mixes_datetime_kinds(column))
                        warn_of_offset_mix(m, header, column);
                    continue;
                }
                bool is_date = false;
                py::object refusal = py::none();
                if (own_check.in_use(m) && zk::equals(x_col.attr("dtype"), py::str("object"))) {
                    std::tie(is_date, refusal) = read_own_copy(column);
                } else {
                    zk::offset_mix::Watch watch;
                    is_date = zk::truthy(is_date_text(as_series(m, x_col)));
                    if (watch.saw_refusal()) refusal = watch.refusal();
                }
                if (!is_date) {
                    if (!refusal.is_none()) warn_of_refusal(m, header, column, refusal);
                    continue;
                }
                self.attr("flag") = true;
                found.attr("append")(j);
            }
            m.attr("logging").attr("debug")(
                "DateDatasetDetector: Ending detection of columns with date values");
            return self.attr("flag");
        },
        detect_annotations,
        "Find out which columns are date columns. Returns True if date column is detected "
        "otherwise returns False.");
    cls.finish();
}
