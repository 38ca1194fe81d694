// zelkor_libs.sklearn.extra_metrics: extra scorers registered in
// scikit-learn's scorer table when the module loads.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace extra_metrics {

// The sums behind the Gini coefficient of `actual` ordered by `pred`
// (highest prediction first, ties in input order): the total of the actual
// values and the total of their running totals, summed as numpy sums them.
// False, with nothing computed, unless both are one-dimensional numeric
// arrays of one length n >= 1 and the predictions hold no NaN.
struct GiniSums {
    double total = 0, running = 0;
    py::ssize_t n = 0;
};
bool gini_sums(py::handle actual, py::handle pred, GiniSums &sums);

void register_extra_metrics(py::module_ &m);

}  // namespace extra_metrics
