// zelkor_libs.utils.row_subsetter: row samples of a data matrix.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

void def_sample(py::module_ &m);
void def_numpy_sample_rows(py::module_ &m);

// The annotations of the two functions' shared parameters: the data, the
// sample size and the random state.
py::dict sampling_annotations(py::module_ &m, const char *size_name);

// The labels sample stratifies by: y itself, or class numbers where y holds
// missing cells or labels numpy cannot sort.
py::object stratification_labels(py::handle y);
