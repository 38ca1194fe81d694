// zelkor_libs.sklearn.rank_coder: ordinal codes of categorical columns.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace rank_coder {

// The module's encoding functions (one column against its sorted
// categories); `uniques` and `table` may be None.
py::object fast_encode(py::module_ &m, py::handle values, py::handle uniques, bool encode,
                       bool check_unknown, py::handle table);
py::object fast_encode_python(py::module_ &m, py::handle values, py::handle uniques, bool encode,
                              py::handle table);
py::object original_encode_numpy(py::module_ &m, py::handle values, py::handle uniques,
                                 bool encode, bool check_unknown);
py::object original_encode_check_unknown(py::module_ &m, py::handle values, py::handle uniques,
                                         bool return_mask);

// Whether a column holds Python objects (its dtype is object).
bool is_object_column(py::handle values);

// The table from each category to its position.
py::dict category_table(py::handle uniques);

// Whether an array's dtype kind is one of `kinds`.
bool kind_in(py::handle array, const char *kinds);

// Python's ~mask.
py::object invert(py::handle mask);

void def_encoding_functions(py::module_ &m);
void register_rank_coder(py::module_ &m);

}  // namespace rank_coder
