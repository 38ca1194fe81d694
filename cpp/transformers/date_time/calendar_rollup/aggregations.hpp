/*
 * Declares the hook that adds an annotated apply_date_aggregations function to a module.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_apply_date_aggregations(pybind11::module_ &m);
