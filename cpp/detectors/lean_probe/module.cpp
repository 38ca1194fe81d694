// zelkor_libs.detectors.lean_probe: detectors with a validity probe.
#include "small_data_detector.hpp"

#include "host.hpp"

PYBIND11_MODULE(lean_probe, m) {
    m.attr("logging") = zk::import("logging");
    // register_small_data_detector reads this attribute as the base class, so it must be bound
    // first.
    m.attr("ZelkorDetector") =
        zk::import("zelkor_libs.detectors.probe_root").attr("ZelkorDetector");
    register_small_data_detector(m);
}
