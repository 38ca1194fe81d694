// zelkor_libs.detectors.date_time.calendar_sniffer: finds the columns of an
// array that hold date texts.
#include "date_dataset_detector.hpp"

#include "host.hpp"

// All the imports run before register_date_dataset_detector, so every attribute bound here already
// exists on the module when it runs.
PYBIND11_MODULE(calendar_sniffer, m) {
    m.attr("logging") = zk::import("logging");
    m.attr("List") = zk::import_from("typing", "List");
    m.attr("np") = zk::import("numpy");
    m.attr("pd") = zk::import("pandas");
    // These four helpers come from one module and keep their own names.
    for (const char *name :
         {"setValueOrDefault", "global_missing_values_reference_list", "numpy_whatis", "FCplus"})
        m.attr(name) = zk::import_from("zelkor_libs.utils.array_kit", name);
    // Importing the lean_probe module here also imports probe_root through it.
    m.attr("SmallDataDetector") =
        zk::import_from("zelkor_libs.detectors.lean_probe", "SmallDataDetector");
    register_date_dataset_detector(m);
}
