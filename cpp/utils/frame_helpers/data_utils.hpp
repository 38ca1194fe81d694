/*
 * Declares the function that registers DataUtils on a module.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_data_utils(pybind11::module_ &m);
