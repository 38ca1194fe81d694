// Annotations of native functions, as a def statement with annotations sets them.
#pragma once

#include <pybind11/pybind11.h>

namespace zk {
namespace py = pybind11;

// Sets __annotations__ of a function made by make_function and puts the same
// annotations into its __signature__ ("return" for the return annotation).
void annotate(py::handle function, py::dict annotations);

}  // namespace zk
