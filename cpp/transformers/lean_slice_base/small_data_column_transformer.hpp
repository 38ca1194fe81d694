/*
 * Declares a single registration function that takes the pybind11 module it is given.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_small_data_column_transformer(pybind11::module_ &m);
