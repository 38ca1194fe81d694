// The dtype-name helpers that the DataUtils classes of several modules offer
// alike.
#pragma once

#include "class_builder.hpp"

namespace zk {

// Static NumericDataTypes, IntDataTypes, FloatDataTypes (a fresh list of
// numpy type names per call) and get_basic_types, which reads the lists
// through the module's DataUtils at call time.
void def_dtype_name_methods(ClassBuilder &cls, py::module_ m);

// Static get_unique_column_name: appends "-" and a digit from the module's
// random.randint(0, 9) while the name is taken.
void def_unique_column_name(ClassBuilder &cls, py::module_ m);

}  // namespace zk
