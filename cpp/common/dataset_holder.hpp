// DatasetS, the holder of one data frame, for every module that binds one.
#pragma once

#include "function.hpp"

namespace zk {

// Creates the class DatasetS in module m. `add_params` is the parameter list of
// AddNewColumns (self and fun first; further parameters are accepted and not
// read). `is_not_categorical` returns the predicate GetTargetType applies,
// looked up at each call through the module's own binding.
void register_dataset_holder(py::module_ &m, std::vector<Param> add_params,
                             std::function<py::object()> is_not_categorical);

}  // namespace zk
