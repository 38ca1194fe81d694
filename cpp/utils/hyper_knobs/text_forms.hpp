#pragma once

#include <pybind11/pybind11.h>

namespace knobs {
namespace py = pybind11;

// "(vmin, vmax, default)" with numbers wrapped as int(...) or float(...).
py::str bounds_text(py::module_ &m, py::handle self);

// "ClassName(values=...,vmin=...,vmax=...,default=...)".
py::str invocation_text(py::handle self);

}  // namespace knobs
