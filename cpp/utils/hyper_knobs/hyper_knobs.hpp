#pragma once

#include <pybind11/pybind11.h>

// Parameter, the base descriptor, with its text forms.
void register_parameter(pybind11::module_ &m);
// NullParameter, BooleanParameter, IntegerParameter, FloatParameter.
void register_typed_parameters(pybind11::module_ &m);
// CategoricalParameter.
void register_categorical_parameter(pybind11::module_ &m);
// get_param_dist_from_objects, get_param_ranges_from_objects.
void register_builders(pybind11::module_ &m);
