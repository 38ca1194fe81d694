// The seven timestamp extractors: each parsed date placed on the time line
// from 1970-01-01 00:00:00, as datetimes, nanoseconds or seconds. Seconds and
// nanoseconds of a date with a UTC offset measure its instant (its UTC time);
// the datetimes keep the offset.
#include "extractor.hpp"

#include "dates.hpp"
#include "epoch_seconds.hpp"
#include "host.hpp"

namespace py = pybind11;

namespace {

using clock_parts::parse_dates;

// The parsed dates without time zone, at their UTC time.
py::object instants(py::handle x) { return zk::dates::instants(x); }

// Seconds from the epoch to each date's instant, float64 or float32, NaN for
// a missing date.
py::object seconds_since_epoch(py::module_ &, py::handle x) {
    return zk::seconds_since_1970(zk::dates::read(x).instants);
}

py::object float32_seconds_since_epoch(py::module_ &, py::handle x) {
    return zk::float32_seconds_since_1970(zk::dates::read(x).instants);
}

py::object as_type(py::module_ &m, py::handle values, const char *type) {
    return values.attr("astype")(m.attr("np").attr(type));
}

struct Timestamp {
    const char *class_name;
    clock_parts::ColumnFunction column;
};

const Timestamp timestamps[] = {
    {"DateToSecondsTransformer", seconds_since_epoch},
    // Nanosecond counts read from the datetime64[ns] values or from asi8:
    // a missing date is the smallest int64, also when cast to float64.
    {"DateToFloatTimestampTransformer",
     [](py::module_ &m, py::handle x) -> py::object {
         return as_type(m, instants(x).attr("values"), "float64");
     }},
    {"DateToTimestampTransformer",
     [](py::module_ &m, py::handle x) -> py::object {
         return as_type(m, instants(x).attr("values"), "int64");
     }},
    {"TimestampExtractTransformer",
     [](py::module_ &, py::handle x) -> py::object {
         return instants(x).attr("asi8");
     }},
    {"FloatTimestampExtractTransformer",
     [](py::module_ &m, py::handle x) -> py::object {
         return as_type(m, instants(x).attr("asi8"), "float64");
     }},
    {"DatetimeExtractTransformer",
     [](py::module_ &, py::handle x) -> py::object { return parse_dates(x); }},
    {"FloatTimestampExtractTransformer32", float32_seconds_since_epoch},
};

}  // namespace

void register_timestamps(py::module_ &m) {
    for (const Timestamp &row : timestamps)
        clock_parts::register_extractor(m, row.class_name, row.column);
}
