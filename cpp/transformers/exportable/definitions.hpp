// One register function per definition of the module, in the module's order.
#pragma once

#include <pybind11/pybind11.h>

// module.cpp binds the imported attributes first and then calls these in the order listed here.
void register_column_selector(pybind11::module_ &m);
void register_numpy_column_selector(pybind11::module_ &m);
void register_numpy_apply_along_axis(pybind11::module_ &m);
void register_numpy_replace_missing_values(pybind11::module_ &m);
void register_numpy_replace_unknown_values(pybind11::module_ &m);
void register_numpy_permute_array(pybind11::module_ &m);
void register_opt_standard_scaler(pybind11::module_ &m);
void register_cat_imputer(pybind11::module_ &m);
void register_cat_encoder(pybind11::module_ &m);
// Defines the module function is_all_missing rather than an estimator class; NumImputer's fit
// calls it through the module.
void register_is_all_missing(pybind11::module_ &m);
void register_num_imputer(pybind11::module_ &m);
void register_all_pass_preprocessing_transformer(pybind11::module_ &m);
void register_compress_strings(pybind11::module_ &m);
void register_float_str2float(pybind11::module_ &m);
void register_float32_transform(pybind11::module_ &m);
void register_boolean2float(pybind11::module_ &m);
