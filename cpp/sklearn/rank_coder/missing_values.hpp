// Missing values among objects as scikit-learn's encoders see them: None,
// and a scalar NaN (a real number other than an integer that is NaN,
// whatever object holds it).
#pragma once

#include <pybind11/pybind11.h>

namespace rank_coder {

namespace py = pybind11;

enum class Missing { No, None, NaN };

// What o is; `ran_python` is set when telling needed Python code (the
// number ABCs, a conversion to float), which may have changed anything.
Missing missing_kind(py::handle o, bool &ran_python);

}  // namespace rank_coder
