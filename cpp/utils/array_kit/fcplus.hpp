#pragma once

#include <pybind11/pybind11.h>

// FCplus: the static checks on columns and datasets.
void register_fcplus(pybind11::module_ &m);
