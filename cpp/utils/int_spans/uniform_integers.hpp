/*
 * Declares the function that registers uniform_integers on a module.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_uniform_integers(pybind11::module_ &m);
