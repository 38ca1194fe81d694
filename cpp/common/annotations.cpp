/*
 * Rebuilds a function's existing __signature__ so that each parameter named in the dict carries
 * that annotation and "return" sets the return annotation, then stores the same dict as
 * __annotations__.
 */
#include "annotations.hpp"

namespace zk {

void annotate(py::handle function, py::dict annotations) {
    py::object signature = function.attr("__signature__");
    py::list parameters;
    for (py::handle p : signature.attr("parameters").attr("values")()) {
        py::object name = p.attr("name");
        if (annotations.contains(name))
            parameters.append(p.attr("replace")(py::arg("annotation") = annotations[name]));
        else
            parameters.append(p);
    }
    py::dict changes;
    changes["parameters"] = parameters;
    if (annotations.contains("return")) changes["return_annotation"] = annotations["return"];
    // Signature.replace returns a new Signature, so it must be assigned back.
    function.attr("__signature__") = signature.attr("replace")(**changes);
    function.attr("__annotations__") = annotations;
}

}  // namespace zk
