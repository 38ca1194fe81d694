// zelkor_libs.transformers.date_time.calendar_rollup: expands date columns
// into calendar-field and timestamp columns by option name.
#include "aggregations.hpp"

#include "host.hpp"

PYBIND11_MODULE(calendar_rollup, m) {
    // __all__ holds only apply_date_aggregations, so a star import skips the imported helpers and
    // classes.
    pybind11::list names;
    names.append("apply_date_aggregations");
    m.attr("__all__") = names;
    // register_apply_date_aggregations reads List and Tuple from m to build the function's
    // annotations.
    m.attr("Tuple") = zk::import_from("typing", "Tuple");
    m.attr("List") = zk::import_from("typing", "List");
    m.attr("np") = zk::import("numpy");
    // Every class named in options_table and extractor_names has to be bound here, because m.attr
    // raises for any missing one.
    for (const char *name :
         {"DayOfWeekExtractTransformer", "MinuteExtractTransformer", "SecondExtractTransformer",
          "YearExtractTransformer", "MonthExtractTransformer", "WeekExtractTransformer",
          "DayOfYearExtractTransformer", "HourExtractTransformer", "DayExtractTransformer",
          "DateToTimestampTransformer", "DateToFloatTimestampTransformer",
          "TimestampExtractTransformer", "FloatTimestampExtractTransformer",
          "DatetimeExtractTransformer", "FloatTimestampExtractTransformer32"})
        m.attr(name) = zk::import_from("zelkor_libs.transformers.date_time.clock_parts", name);
    // This call must follow the imports, because registering calls extractor_signatures, which
    // reads each extractor class at that moment.
    register_apply_date_aggregations(m);
}
