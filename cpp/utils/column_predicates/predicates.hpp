#pragma once

#include <pybind11/pybind11.h>

// Sign and distinct-value tests: is_positive ... is_not_categorical.
void register_distribution_predicates(pybind11::module_ &m);

// Dtype, name and range tests: is_string_in_datetime_format ... is_distance.
void register_kind_predicates(pybind11::module_ &m);
