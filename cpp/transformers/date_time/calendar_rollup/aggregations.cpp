// apply_date_aggregations: one extractor per selected option, applied to all
// date columns at once, with the header list kept in step.
#include "aggregations.hpp"

#include "annotations.hpp"
#include "date_memo.hpp"
#include "function.hpp"
#include "host.hpp"
#include "one_pass.hpp"

#include <pybind11/numpy.h>

namespace py = pybind11;
using zk::arg;

namespace {

struct Option {
    const char *name;
    const char *extractor;  // class of the module; "FloatTimestamp" is chosen by a flag
    bool timestamp_kind;    // left out by "all" when one timestamp type is asked for
};

// The order of this table is the order of the new columns.
const Option options_table[] = {
    {"Datetime", "DatetimeExtractTransformer", true},
    {"DateToFloatTimestamp", "DateToFloatTimestampTransformer", true},
    {"DateToTimestamp", "DateToTimestampTransformer", true},
    {"Timestamp", "TimestampExtractTransformer", true},
    {"FloatTimestamp", nullptr, false},
    {"Year", "YearExtractTransformer", false},
    {"Month", "MonthExtractTransformer", false},
    {"Week", "WeekExtractTransformer", false},
    {"DayOfYear", "DayOfYearExtractTransformer", false},
    {"DayOfMonth", "DayExtractTransformer", false},
    {"DayOfWeek", "DayOfWeekExtractTransformer", false},
    {"Hour", "HourExtractTransformer", false},
    {"Minute", "MinuteExtractTransformer", false},
    {"Second", "SecondExtractTransformer", false},
};

const char *const doc =
    "\n    Transform date columns from X based on date_column_indices.\n"
    "\n"
    "    Transformations that could be applied (options):\n"
    "    - 'Datetime'\n"
    "    - 'DateToFloatTimestamp'\n"
    "    - 'DateToTimestamp'\n"
    "    - 'Timestamp'\n"
    "    - 'FloatTimestamp'\n"
    "    - 'Year'\n"
    "    - 'Month'\n"
    "    - 'Week'\n"
    "    - 'DayOfYear'\n"
    "    - 'DayOfMonth'\n"
    "    - 'DayOfWeek'\n"
    "    - 'Hour'\n"
    "    - 'Minute'\n"
    "    - 'Second'\n"
    "    or:\n"
    "    - 'all' that indicates that all transformations should be applied.\n"
    "    ";

py::object concat(py::handle a, py::handle b) {
    PyObject *r = PyNumber_Add(a.ptr(), b.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

bool given(py::handle list) { return !list.is_none() && zk::truthy(list); }

py::list option_names(bool timestamp_kinds) {
    py::list names;
    for (const Option &option : options_table)
        if (timestamp_kinds || !option.timestamp_kind) names.append(option.name);
    return names;
}

// Prints the invalid entries; false when no entry names an option.
bool validate(py::handle options, py::handle supported) {
    bool any_valid = false;
    for (py::handle entry : options) {
        if (zk::contains(supported, entry))
            any_valid = true;
        else
            zk::print(concat(concat(py::str("\n"), entry), py::str(": Invalid aggregation")));
    }
    if (!any_valid) {
        zk::print("\nValid date aggregations: \n");
        zk::print(option_names(true));
        zk::print("\nNo valid date aggregations were found in options. No transforms are applied");
    }
    return any_valid;
}

py::dict extractor_classes(py::module_ &m, bool float32_processing) {
    py::dict classes;
    for (const Option &option : options_table)
        if (option.extractor) classes[option.name] = m.attr(option.extractor);
    classes["FloatTimestamp"] = m.attr(float32_processing ? "FloatTimestampExtractTransformer32"
                                                          : "FloatTimestampExtractTransformer");
    return classes;
}

// The extractors of the applied options, one after the other on the growing
// array; the last one removes the source columns when asked to.
py::object run_extractors(py::object current, py::handle indices, py::list applied,
                          py::dict classes, bool delete_sources) {
    for (size_t i = 0; i < applied.size(); ++i) {
        bool last = i + 1 == applied.size();
        py::object extractor = classes[applied[i]](
            py::arg("cols_to_be_transformed") = indices,
            py::arg("delete_source_columns") = py::bool_(delete_sources && last));
        current = extractor.attr("fit_transform")(current);
    }
    return current;
}

py::object apply(py::module_ &m, py::handle signatures, zk::Args &a) {
    py::object X = a["X"], indices = a["date_column_indices"], options = a["options"];
    // A numpy text array is read as the object array of its texts: the new
    // columns then hold numbers, as for an object array, not numpy's texts
    // of them (a float timestamp printed to a few digits).
    if (py::isinstance<py::array>(X) && py::reinterpret_borrow<py::array>(X).dtype().kind() == 'U')
        X = X.attr("astype")("O");
    py::object headers_given = a["column_headers_list"];
    bool delete_sources = zk::truthy(a["delete_source_columns"]);

    const bool all = zk::contains(options, py::str("all"));
    py::list supported = option_names(!(all && zk::truthy(a["one_timestamp_type_flag"])));
    const bool headers_wanted = given(headers_given);
    py::list headers = headers_wanted ? py::list(headers_given.attr("copy")()) : py::list();
    if (!given(indices)) return py::make_tuple(X, headers);
    if (delete_sources && !all && !validate(options, supported)) return py::make_tuple(X, headers);

    py::dict classes = extractor_classes(m, zk::truthy(a["float32_processing_flag"]));
    py::list applied;
    for (py::handle name : supported)
        if (all || zk::contains(options, name)) applied.append(name);

    // Each date column is parsed once for all the extractors of the call.
    zk::date_memo::Scope one_parse;
    py::object current;
    if (applied.size())
        current = calendar_rollup::expand_in_one_pass(signatures, X, indices, applied, classes,
                                                      delete_sources);
    if (!current) current = run_extractors(X, indices, applied, classes, delete_sources);

    if (headers_wanted) {
        py::object format = py::str("{}({})").attr("format");
        for (py::handle name : applied)
            for (py::handle index : indices) headers.append(format(name, headers[index]));
        if (delete_sources) {
            py::list kept;
            for (size_t i = 0; i < headers.size(); ++i)
                if (!zk::contains(indices, py::int_(i))) kept.append(headers[i]);
            headers = kept;
        }
    }
    return py::make_tuple(current, headers);
}

}  // namespace

void register_apply_date_aggregations(py::module_ &m) {
    py::object function = zk::def(
        m, "apply_date_aggregations",
        {arg("X"), arg("date_column_indices"), arg("options"),
         arg("delete_source_columns", py::bool_(false)), arg("column_headers_list", py::none()),
         arg("one_timestamp_type_flag", py::bool_(true)),
         arg("float32_processing_flag", py::bool_(true))},
        [m, signatures = calendar_rollup::extractor_signatures(m)](zk::Args &a) mutable {
            return apply(m, signatures, a);
        },
        doc);
    py::object ndarray = m.attr("np").attr("ndarray"), boolean = zk::builtin("bool");
    py::object List = m.attr("List");
    py::dict annotations;
    annotations["X"] = ndarray;
    annotations["date_column_indices"] = List[zk::builtin("int")];
    annotations["options"] = List[zk::builtin("str")];
    annotations["delete_source_columns"] = boolean;
    annotations["column_headers_list"] = List[zk::builtin("str")];
    annotations["one_timestamp_type_flag"] = boolean;
    annotations["float32_processing_flag"] = boolean;
    annotations["return"] = m.attr("Tuple")[py::make_tuple(ndarray, zk::builtin("list"))];
    zk::annotate(function, annotations);
}
