// zelkor_libs.transformers.date_time.clock_parts: the date-part extractors,
// column transformers appending calendar fields or timestamps of date texts.
#include "extractor.hpp"

#include "host.hpp"

PYBIND11_MODULE(clock_parts, m) {
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    m.attr("SmallDataColumnTransformer") =
        zk::import_from("zelkor_libs.transformers.lean_slice_base", "SmallDataColumnTransformer");
    m.attr("datetime") = zk::import_from("datetime", "datetime");
    register_calendar_fields(m);
    register_timestamps(m);
}
