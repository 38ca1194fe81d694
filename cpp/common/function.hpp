// Python-visible functions and methods whose bodies are C++.
//
// A function is declared once by its parameter list; the same list drives the
// argument binding of every call and the inspect.Signature the function
// reports, so signatures, defaults and the accepted arguments never drift.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <vector>

namespace zk {
namespace py = pybind11;

struct Param {
    enum Kind { Positional, VarPositional, KeywordOnly, VarKeyword };
    std::string name;
    Kind kind = Positional;
    py::object default_value;  // empty handle: the argument is required
};

// Parameter declarations: arg("x"), arg("x", default), varargs("args"),
// kwonly("x"[, default]), varkw("kwargs").
Param arg(const char *name);
Param arg(const char *name, py::object default_value);
Param varargs(const char *name);
Param kwonly(const char *name, py::object default_value = py::object());
Param varkw(const char *name);

// The bound arguments of one call, in declaration order. A *args parameter
// holds a tuple, a **kwargs parameter a dict.
class Args {
public:
    Args(const std::vector<Param> *params, std::vector<py::object> values)
        : params_(params), values_(std::move(values)) {}
    py::object &operator[](int index) { return values_.at(static_cast<size_t>(index)); }
    py::object &operator[](const char *name);
    size_t size() const { return values_.size(); }

private:
    const std::vector<Param> *params_;
    std::vector<py::object> values_;
};

using Body = std::function<py::object(Args &)>;

// Creates a function object with the given identity and parameter list.
py::object make_function(const std::string &name, const std::string &qualname,
                         const std::string &module, std::vector<Param> params,
                         Body body, const char *doc = nullptr);

// Creates a function of module m and binds it there under its name.
py::object def(py::module_ &m, const char *name, std::vector<Param> params,
               Body body, const char *doc = nullptr);

}  // namespace zk
