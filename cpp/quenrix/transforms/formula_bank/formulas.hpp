/*
 * Declares the registration that adds the formula functions to a module.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_formulas(pybind11::module_ &m);
