/*
 * Declares the hook that adds the date transformer to a Python module.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_date_transformer(pybind11::module_ &m);
