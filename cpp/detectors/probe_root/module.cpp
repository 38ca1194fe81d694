// zelkor_libs.detectors.probe_root: the abstract root of the detectors.
#include "zelkor_detector.hpp"

#include "host.hpp"

PYBIND11_MODULE(probe_root, m) {
    m.attr("abc") = zk::import("abc");
    register_zelkor_detector(m);
}
