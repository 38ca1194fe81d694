// Column kind checks: text, dates and timestamps, and the thin wrappers of
// the column predicates.
#include "fcplus_parts.hpp"

#include "compat.hpp"
#include "host.hpp"

namespace fcplus {
namespace {

using zk::arg;

// A check answering the predicate's verdict on its arguments, passed on by
// position.
Method wrapper(py::module_ m, const char *name, const char *predicate_name,
               std::vector<zk::Param> params) {
    return {name, std::move(params), [m, predicate_name](zk::Args &a) -> py::object {
                py::tuple args(a.size());
                for (size_t i = 0; i < a.size(); ++i) args[i] = a[static_cast<int>(i)];
                return predicate(m, predicate_name)(*args);
            }};
}

// A check on a one-column frame that answers False for a text first value
// before asking the predicate; `as_bool` turns a one-element answer into a
// Python bool.
Method guarded(py::module_ m, const char *name, const char *predicate_name, bool as_bool) {
    return {name, {arg("dfc")}, [m, predicate_name, as_bool](zk::Args &a) -> py::object {
                if (is_text(first_value(a[0]))) return py::bool_(false);
                py::object answer = predicate(m, predicate_name)(a[0]);
                if (as_bool) return py::bool_(zk::compat::single_bool(answer));
                return answer;
            }};
}

}  // namespace

Method is_column_datetime(py::module_ m) {
    return {"is_column_datetime", {arg("column")}, [m](zk::Args &a) -> py::object {
                return m.attr("numpy_is_column_datetime")(a[0]);
            }};
}

// Whether a Series, or the one column of a frame, holds datetime64 or
// timedelta64 values of any unit.
Method is_column_timestamp(py::module_ m) {
    return {"is_column_timestamp", {arg("series")}, [m](zk::Args &a) -> py::object {
                py::object series = a[0];
                py::object pd = m.attr("pd");
                // A Series' first value through its array: its `values` drops
                // the time zone of a zone-aware column (deprecated in pandas 3).
                py::object first;
                if (py::isinstance(series, pd.attr("Series"))) {
                    first = series.attr("array")[py::int_(0)];
                } else {
                    py::object values = series.attr("values");
                    first = zk::equals(values.attr("ndim"), py::int_(1))
                                ? py::object(values[py::int_(0)])
                                : py::object(values[py::make_tuple(0, 0)]);
                }
                if (is_text(first)) return py::bool_(false);
                py::object dtype = py::isinstance(series, pd.attr("DataFrame"))
                                       ? py::object(series.attr("dtypes").attr("iloc")[py::int_(0)])
                                       : py::object(series.attr("dtype"));
                py::object types = pd.attr("api").attr("types");
                return py::bool_(zk::truthy(types.attr("is_datetime64_any_dtype")(dtype)) ||
                                 zk::truthy(types.attr("is_timedelta64_dtype")(dtype)));
            }};
}

Method is_column_positive(py::module_ m) {
    Method method = guarded(m, "is_column_positive", "is_positive", true);
    method.return_annotation = zk::builtin("bool");
    return method;
}

Method is_column_non_negative(py::module_ m) {
    return guarded(m, "is_column_non_negative", "is_non_negative", true);
}

Method is_column_not_all_non_negative(py::module_ m) {
    return guarded(m, "is_column_not_all_non_negative", "is_not_all_non_negative", false);
}

Method is_column_lt80pc_unique_int(py::module_ m) {
    return guarded(m, "is_column_lt80pc_unique_int", "is_lt80pc_unique_int", false);
}

Method is_column_constant(py::module_ m) {
    return wrapper(m, "is_column_constant", "is_constant", {arg("dfc")});
}

Method is_column_string(py::module_ m) {
    return {"is_column_string",
            {arg("column"), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                auto verdict = whatis(m, a[0], resolve_markers(m, a[1]));
                return py::bool_(is_code(verdict.second, "char_str"));
            }};
}

Method is_column_string_in_datetime_format(py::module_ m) {
    return wrapper(m, "is_column_string_in_datetime_format", "is_string_in_datetime_format",
                   {arg("column")});
}

Method is_column_epoch(py::module_ m) {
    return wrapper(m, "is_column_epoch", "is_epoch", {arg("column")});
}

Method is_column_longitude(py::module_ m) {
    return wrapper(m, "is_column_longitude", "is_longitude",
                   {arg("column"), arg("name", py::none())});
}

Method is_column_latitude(py::module_ m) {
    return wrapper(m, "is_column_latitude", "is_latitude",
                   {arg("column"), arg("name", py::none())});
}

Method is_column_distance(py::module_ m) {
    return wrapper(m, "is_column_distance", "is_distance", {arg("column")});
}

}  // namespace fcplus
