// The nine calendar-field extractors: one field of each parsed date, int64,
// or float64 with NaN where a date is missing.
#include "extractor.hpp"

#include "compat.hpp"
#include "host.hpp"

namespace py = pybind11;

namespace {

using clock_parts::parse_dates;

struct CalendarField {
    const char *class_name;
    const char *field;  // attribute of the parsed dates; "week" is the ISO week
};

const CalendarField calendar_fields[] = {
    {"DayExtractTransformer", "day"},
    {"HourExtractTransformer", "hour"},
    {"DayOfWeekExtractTransformer", "day_of_week"},
    {"DayOfYearExtractTransformer", "day_of_year"},
    {"WeekExtractTransformer", "week"},
    {"MonthExtractTransformer", "month"},
    {"YearExtractTransformer", "year"},
    {"SecondExtractTransformer", "second"},
    {"MinuteExtractTransformer", "minute"},
};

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
        clock_parts::register_extractor(
            m, row.class_name, [field](py::module_ &m, py::handle x) -> py::object {
                py::object dates = parse_dates(x);
                py::object values = field == "week" ? zk::compat::iso_week(dates)
                                                    : dates.attr(field.c_str());
                return as_column(m, values);
            });
    }
}
