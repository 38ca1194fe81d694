// The nine calendar-field extractors: one field of each parsed date, int64,
// or float64 with NaN where a date is missing.
#include "extractor.hpp"

#include "civil_calendar.hpp"
#include "compat.hpp"
#include "dates.hpp"
#include "host.hpp"

#include <pybind11/numpy.h>

#include <limits>

namespace py = pybind11;

namespace {

using clock_parts::parse_dates;

struct CalendarField {
    const char *class_name;
    const char *field;  // attribute of the parsed dates; "week" is the ISO week
    zk::CalendarField native;
};

const CalendarField calendar_fields[] = {
    {"DayExtractTransformer", "day", zk::CalendarField::day},
    {"HourExtractTransformer", "hour", zk::CalendarField::hour},
    {"DayOfWeekExtractTransformer", "day_of_week", zk::CalendarField::day_of_week},
    {"DayOfYearExtractTransformer", "day_of_year", zk::CalendarField::day_of_year},
    {"WeekExtractTransformer", "week", zk::CalendarField::iso_week},
    {"MonthExtractTransformer", "month", zk::CalendarField::month},
    {"YearExtractTransformer", "year", zk::CalendarField::year},
    {"SecondExtractTransformer", "second", zk::CalendarField::second},
    {"MinuteExtractTransformer", "minute", zk::CalendarField::minute},
};

// The field of dates without time zone, computed from their nanoseconds in
// one pass: int64, or float64 with NaN where a date is missing; nothing for
// other results.
py::object native_field(py::handle dates, zk::CalendarField which) {
    py::module_ pd = zk::import("pandas");
    if (!py::isinstance(dates, pd.attr("DatetimeIndex")) ||
        !zk::equals(dates.attr("dtype"), py::str("datetime64[ns]")))
        return py::object();
    auto ns = py::array_t<int64_t, py::array::c_style | py::array::forcecast>(dates.attr("asi8"));
    const Py_ssize_t n = ns.shape(0);
    const int64_t *v = ns.data();
    constexpr int64_t nat = std::numeric_limits<int64_t>::min();
    bool missing = false;
    for (Py_ssize_t i = 0; i < n && !missing; ++i) missing = v[i] == nat;
    if (missing) {
        py::array_t<double> out(n);
        double *o = out.mutable_data();
        for (Py_ssize_t i = 0; i < n; ++i)
            o[i] = v[i] == nat ? std::numeric_limits<double>::quiet_NaN()
                               : static_cast<double>(zk::field_of(zk::civil_fields(v[i]), which));
        return std::move(out);
    }
    py::array_t<int64_t> out(n);
    int64_t *o = out.mutable_data();
    for (Py_ssize_t i = 0; i < n; ++i) o[i] = zk::field_of(zk::civil_fields(v[i]), which);
    return std::move(out);
}

// pandas gives fields as int32 (the ISO week as nullable UInt32); the column
// holds int64, or float64 with NaN in the rows of missing dates.
py::object as_column(py::module_ &m, py::handle values) {
    py::object np = m.attr("np");
    if (zk::truthy(values.attr("hasnans")))
        return values.attr("to_numpy")(py::arg("dtype") = np.attr("float64"),
                                       py::arg("na_value") = np.attr("nan"));
    return values.attr("to_numpy")(py::arg("dtype") = np.attr("int64"));
}

}  // namespace

void register_calendar_fields(py::module_ &m) {
    for (const CalendarField &row : calendar_fields) {
        const std::string field = row.field;
        const zk::CalendarField native = row.native;
        clock_parts::register_extractor(
            m, row.class_name, [field, native](py::module_ &m, py::handle x) -> py::object {
                // A date with a UTC offset: the field of its own wall clock.
                py::object dates = zk::dates::wall_clock(x);
                if (py::object values = native_field(dates, native)) return values;
                py::object values = field == "week" ? zk::compat::iso_week(dates)
                                                    : dates.attr(field.c_str());
                return as_column(m, values);
            });
    }
}
