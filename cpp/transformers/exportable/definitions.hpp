// One register function per definition of the module, in the module's order.
#pragma once

#include <pybind11/pybind11.h>

void register_column_selector(pybind11::module_ &m);
void register_numpy_column_selector(pybind11::module_ &m);
void register_numpy_apply_along_axis(pybind11::module_ &m);
void register_numpy_replace_missing_values(pybind11::module_ &m);
void register_numpy_replace_unknown_values(pybind11::module_ &m);
void register_numpy_permute_array(pybind11::module_ &m);
// OptStandardScaler, CatImputer, CatEncoder, is_all_missing, NumImputer
void register_all_pass_preprocessing_transformer(pybind11::module_ &m);
// CompressStrings, FloatStr2Float, float32_transform, boolean2float
