// zelkor_libs.utils.reserve_split: holdout split, target-value splits and
// missing-value indicators.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace reserve_split {

void def_make_holdout_split(py::module_ &m);
void def_numpy_split_on_target_values(py::module_ &m);
void def_ref_values_indicator(py::module_ &m);
void def_filter_list(py::module_ &m);
void def_missing_values_indicator(py::module_ &m);
void def_numpy_remove_missing_target_rows(py::module_ &m);

// The annotation Union[pd.DataFrame, other].
py::object frame_or(py::module_ &m, py::handle other);

}  // namespace reserve_split
