// zelkor_libs.sklearn.extra_metrics: extra scorers registered in
// scikit-learn's scorer table when the module loads.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace extra_metrics {

// The sums behind the Gini coefficient of n actual values in an order: the
// total of the actual values and the total of their running totals, summed
// as numpy sums them.
struct GiniSums {
    double total = 0, running = 0;
};

// A new float64 array (never the caller's buffer, so nothing that runs while
// the sums are made can change it) of a one-dimensional numeric (bool,
// integer or float) array-like of length n, 1 <= n < 2^32; false otherwise.
bool float_column(py::handle values, py::ssize_t n, py::array_t<double> &out);

// The sums with the rows ordered by prediction, highest first and ties in
// input order; `pred` (from float_column) is overwritten.
GiniSums sums_by_prediction(const py::array_t<double> &actual, py::array_t<double> &pred);

// The sums with the rows ordered by the actual values themselves; `actual`
// (from float_column) is overwritten.
GiniSums sums_by_value(py::array_t<double> &actual);

void register_extra_metrics(py::module_ &m);

}  // namespace extra_metrics
