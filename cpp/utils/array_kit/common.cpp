/*
 * Defines module functions through zk::def and records each one in a process-wide table keyed by
 * name. That record lets is_own tell whether a module attribute is still the exact function
 * defined here, rather than something rebound under the same name. annotate sets one parameter's
 * annotation in both __annotations__ and __signature__. The remaining helpers cover truthiness,
 * str conversion, calling the module's time.time(), and taking the first rows of an array capped
 * at 50.
 */
#include "array_kit.hpp"

#include "host.hpp"

#include <string>
#include <unordered_map>

namespace array_kit {
namespace {

// The module's own functions by name; references kept for the process.
std::unordered_map<std::string, PyObject *> &own_functions() {
    // Only the pointer is static, so the table object itself is not destroyed at program exit.
    static auto *table = new std::unordered_map<std::string, PyObject *>();
    return *table;
}

}  // namespace

py::object define(py::module_ &m, const char *name, std::vector<zk::Param> params,
                  zk::Body body, const char *doc) {
    py::object f = zk::def(m, name, std::move(params), std::move(body), doc);
    // release() keeps a strong reference that is never dropped, so the stored raw pointer stays
    // valid. Defining the same name again overwrites the entry.
    own_functions()[name] = py::object(f).release().ptr();
    return f;
}

void annotate(py::module_ &, py::object f, const char *name, py::object annotation) {
    py::dict annotations;
    annotations[name] = annotation;
    // Replaces the whole dict, so any earlier annotations, the return one included, are dropped.
    f.attr("__annotations__") = annotations;
    py::object signature = f.attr("__signature__");
    py::list parameters;
    for (py::handle p : signature.attr("parameters").attr("values")()) {
        if (zk::equals(p.attr("name"), py::str(name)))
            parameters.append(p.attr("replace")(py::arg("annotation") = annotation));
        else
            parameters.append(p);
    }
    // Signature objects are immutable, so replace builds a new one carrying the rewritten
    // parameter list.
    f.attr("__signature__") = signature.attr("replace")(py::arg("parameters") = parameters);
}

bool is_own(py::handle function, const char *name) {
    auto it = own_functions().find(name);
    // Compares identity, so a function rebound under the same attribute name reads as not own.
    return it != own_functions().end() && it->second == function.ptr();
}

bool truth(py::handle value) { return zk::truthy(value); }

py::str text(py::handle value) { return py::str(value); }

py::object now(py::module_ &m) { return m.attr("time").attr("time")(); }

py::object debug_limit(py::handle X) {
    // For example, a 120-row X gives 50 and a 7-row X gives 7.
    return zk::builtin("min")(X.attr("shape")[py::int_(0)], 50);
}

py::object rows(py::handle X, py::handle limit) {
    return X[zk::builtin("list")(zk::builtin("range")(limit))];
}

}  // namespace array_kit
