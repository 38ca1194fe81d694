/*
 * Collects a class namespace in a dict and then calls the metaclass with the name, bases and that
 * dict, as a class statement does. The namespace holds the module, the qualified name, the doc,
 * plain attributes and C++ methods made by make_function. Static and class methods are those
 * functions wrapped by builtins.staticmethod or classmethod; abstract ones are flagged
 * __isabstractmethod__. finish() comes after every def and attr call, fills the shared handle that
 * method bodies captured and binds the class in the module.
 */
#include "class_builder.hpp"

namespace zk {

ClassBuilder::ClassBuilder(py::module_ m, const char *name, py::tuple bases,
                           py::object metaclass)
    : module_(std::move(m)), name_(name), bases_(std::move(bases)),
      metaclass_(std::move(metaclass)), cls_(std::make_shared<py::object>()) {
    // Set before any attr call, so a later attr with the same key overwrites them.
    namespace_["__module__"] = module_.attr("__name__");
    namespace_["__qualname__"] = name_;
}

ClassBuilder &ClassBuilder::doc(const char *text) {
    namespace_["__doc__"] = text;
    return *this;
}

ClassBuilder &ClassBuilder::attr(const char *name, py::object value) {
    namespace_[name] = std::move(value);
    return *this;
}

py::object ClassBuilder::method(const char *name, std::vector<Param> params, Body body,
                                const char *doc) {
    return make_function(name, name_ + "." + name,
                         module_.attr("__name__").cast<std::string>(), std::move(params),
                         std::move(body), doc);
}

ClassBuilder &ClassBuilder::def(const char *name, std::vector<Param> params, Body body,
                                const char *doc) {
    namespace_[name] = method(name, std::move(params), std::move(body), doc);
    return *this;
}

ClassBuilder &ClassBuilder::def_static(const char *name, std::vector<Param> params, Body body,
                                       const char *doc) {
    py::object f = method(name, std::move(params), std::move(body), doc);
    namespace_[name] = py::module_::import("builtins").attr("staticmethod")(f);
    return *this;
}

ClassBuilder &ClassBuilder::def_class(const char *name, std::vector<Param> params, Body body,
                                      const char *doc) {
    py::object f = method(name, std::move(params), std::move(body), doc);
    namespace_[name] = py::module_::import("builtins").attr("classmethod")(f);
    return *this;
}

ClassBuilder &ClassBuilder::def_abstract(const char *name, std::vector<Param> params,
                                         Body body, const char *doc) {
    py::object f = method(name, std::move(params), std::move(body), doc);
    f.attr("__isabstractmethod__") = true;
    namespace_[name] = f;
    return *this;
}

py::object ClassBuilder::finish() {
    py::object meta = metaclass_;
    if (!meta) {
        meta = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyType_Type));
        for (py::handle base : bases_) {
            py::object base_meta = py::type::of(base);
            // Keeps the most derived metaclass among the bases; a base whose metaclass is
            // unrelated leaves the pick as it is.
            if (PyObject_IsSubclass(base_meta.ptr(), meta.ptr()) == 1) meta = base_meta;
        }
    }
    *cls_ = meta(name_, bases_, namespace_);
    // Binding replaces any module attribute of the same name.
    module_.attr(name_.c_str()) = *cls_;
    return *cls_;
}

}  // namespace zk
