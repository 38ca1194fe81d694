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

// What the holdout-only cut of the plain split uses, looked up at load:
// scikit-learn's train_test_split as the module bound it, ShuffleSplit,
// numpy's RandomState, scikit-learn's get_config, pandas' DataFrame and Series.
struct HoldoutOnly {
    py::object train_test_split, shuffle_split, random_state_type, get_config, frame, series;
};
HoldoutOnly holdout_only_tools(py::module_ &m);

// (x_holdout, y_holdout, holdout_indices) of the plain split at holdout
// share t, without making its training parts, when the module's
// train_test_split is still scikit-learn's and it would index x and y as
// this does; an empty object otherwise.
py::object holdout_only(const HoldoutOnly &tools, py::module_ &m, py::handle x, py::handle y,
                        py::ssize_t n, double t, py::handle random_state);

// The annotation Union[pd.DataFrame, other].
py::object frame_or(py::module_ &m, py::handle other);

}  // namespace reserve_split
