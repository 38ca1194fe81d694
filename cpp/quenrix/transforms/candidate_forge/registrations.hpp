// zelkor_libs.quenrix.transforms.candidate_forge: one registration per file,
// called by module.cpp in the module's order.
#pragma once

#include <pybind11/pybind11.h>

namespace candidate_forge {
namespace py = pybind11;

void register_setup(py::module_ &m);  // imports, description constants, resolve_basic_datatypes
void register_descriptors(py::module_ &m);
void register_dataset_s(py::module_ &m);
void register_make_df_ready(py::module_ &m);
void register_feature_selection(py::module_ &m);  // FS1, FS2, FS3
void register_tproxy(py::module_ &m);
void register_data_utils(py::module_ &m);
void register_tnoop(py::module_ &m);
void register_ta1(py::module_ &m);
void register_ta2(py::module_ &m);
void register_tgen(py::module_ &m);
void register_tb1(py::module_ &m);
void register_tb2(py::module_ &m);
void register_tam(py::module_ &m);
void register_drop_transform(py::module_ &m);
void register_transform_base(py::module_ &m);
void register_preprocess_df(py::module_ &m);

}  // namespace candidate_forge
