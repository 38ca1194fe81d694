// zelkor_libs.detectors.date_time.calendar_sniffer: finds the columns of an
// array that hold date texts.
#include "date_dataset_detector.hpp"

#include "host.hpp"

PYBIND11_MODULE(calendar_sniffer, m) {
    m.attr("logging") = zk::import("logging");
    m.attr("List") = zk::import("typing").attr("List");
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    pybind11::module_ array_kit = zk::import("zelkor_libs.utils.array_kit");
    for (const char *name :
         {"setValueOrDefault", "global_missing_values_reference_list", "numpy_whatis", "FCplus"})
        m.attr(name) = array_kit.attr(name);
    m.attr("SmallDataDetector") =
        zk::import("zelkor_libs.detectors.lean_probe").attr("SmallDataDetector");
    register_date_dataset_detector(m);
}
