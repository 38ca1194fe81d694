/*
 * Declares the function that adds OptimizationParametersMixin to a module.
 */
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

void register_optimization_mixin(py::module_ &m);
