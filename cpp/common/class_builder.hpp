// Creates real Python classes (through their metaclass, as a class statement
// does) whose methods are C++ functions.
#pragma once

#include "function.hpp"

#include <memory>

namespace zk {

class ClassBuilder {
public:
    // The metaclass defaults to the most derived metaclass of the bases.
    ClassBuilder(py::module_ m, const char *name, py::tuple bases = py::tuple(),
                 py::object metaclass = py::object());

    ClassBuilder &doc(const char *text);
    ClassBuilder &attr(const char *name, py::object value);
    ClassBuilder &def(const char *name, std::vector<Param> params, Body body,
                      const char *doc = nullptr);
    ClassBuilder &def_static(const char *name, std::vector<Param> params, Body body,
                             const char *doc = nullptr);
    ClassBuilder &def_class(const char *name, std::vector<Param> params, Body body,
                            const char *doc = nullptr);
    // A method marked abstract for abc.ABCMeta.
    ClassBuilder &def_abstract(const char *name, std::vector<Param> params, Body body,
                               const char *doc = nullptr);

    // The class being built, filled in by finish(); method bodies that need
    // their own class (super() calls) capture this handle.
    std::shared_ptr<py::object> handle() const { return cls_; }

    // Creates the class, binds it in the module and returns it.
    py::object finish();

private:
    py::object method(const char *name, std::vector<Param> params, Body body,
                      const char *doc);

    py::module_ module_;
    std::string name_;
    py::tuple bases_;
    py::object metaclass_;
    py::dict namespace_;
    std::shared_ptr<py::object> cls_;
};

}  // namespace zk
