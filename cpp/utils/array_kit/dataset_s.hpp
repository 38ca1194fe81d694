#pragma once

#include <pybind11/pybind11.h>

// DatasetS: a holder of one data frame.
void register_dataset_s(pybind11::module_ &m);
