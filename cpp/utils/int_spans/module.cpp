// zelkor_libs.utils.int_spans: evenly spaced integer grids.
#include "uniform_integers.hpp"

PYBIND11_MODULE(int_spans, m) {
    register_uniform_integers(m);
}
