// zelkor_libs.utils.frame_helpers: numpy type-name lists and frame helpers.
#include "data_utils.hpp"

#include "host.hpp"

PYBIND11_MODULE(frame_helpers, m) {
    m.attr("np") = zk::import("numpy");
    m.attr("random") = zk::import("random");
    register_data_utils(m);
}
