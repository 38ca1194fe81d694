/*
 * Defines a Python callable type whose calls bind vectorcall arguments against a list of Param
 * entries and then run a C++ Body on the bound Args. make_function allocates the object, interns
 * each parameter name, and fills its __dict__ with the name, qualname, module, doc, an
 * inspect.Signature and the defaults, all built from the same Params; def also stores the result
 * on a module. A call passes through guarded_vectorcall, then function_vectorcall, which turns C++
 * exceptions into Python errors, then bind_and_call. As a method descriptor, the object binds to
 * an instance when it is read through one.
 */
#include "function.hpp"

#include <cstddef>
#include <new>

#include <structmember.h>

namespace zk {
namespace {

// The Python object behind every function made here; params, names and body are heap-owned and
// freed only in function_dealloc.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    // Storage for __dict__, whose offset is published as __dictoffset__; besides the type, it is
    // the only reference the collector visits.
    PyObject *dict;
    PyObject *qualname;  // for error messages and __reduce__
    std::vector<Param> *params;
    // Parallel to *params index by index, each entry holding one reference from interning, so most
    // keyword lookups match by pointer.
    std::vector<PyObject *> *names;  // interned parameter names
    Body *body;
};

// Produces "qualname() text", e.g. "f() got multiple values for argument 'a'", and returns null so
// callers can return it directly.
PyObject *raise_type_error(FunctionObject *f, const std::string &text) {
    PyErr_Format(PyExc_TypeError, "%U() %s", f->qualname, text.c_str());
    return nullptr;
}

// Joins as Python's messages do: "'a'", "'a' and 'b'", "'a', 'b', and 'c'" (the comma before "and"
// appears only for three or more names).
std::string quoted_list(const std::vector<std::string> &names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) out += "and ";
        out += "'" + names[i] + "'";
    }
    return out;
}

// Binds the arguments as a Python function does (keyword errors before an
// excess of positional ones, then missing ones) and runs the body.
PyObject *bind_and_call(FunctionObject *f, PyObject *const *args, size_t nargsf,
                        PyObject *kwnames) {
    const std::vector<Param> &params = *f->params;
    const std::vector<PyObject *> &names = *f->names;
    const size_t nargs = PyVectorcall_NARGS(nargsf);
    std::vector<py::object> values(params.size());

    // npositional counts the Positional params, and required_positional is the position of the
    // last one without a default: (a, b=1) gives 2 and 1. The var_* indexes stay -1 where there is
    // no such parameter.
    size_t npositional = 0, required_positional = 0;
    ptrdiff_t var_positional = -1, var_keyword = -1;
    for (size_t i = 0; i < params.size(); ++i) {
        switch (params[i].kind) {
        case Param::Positional:
            ++npositional;
            if (!params[i].default_value) required_positional = npositional;
            break;
        case Param::VarPositional: var_positional = static_cast<ptrdiff_t>(i); break;
        case Param::VarKeyword: var_keyword = static_cast<ptrdiff_t>(i); break;
        case Param::KeywordOnly: break;
        }
    }

    // Argument i fills slot i, which relies on the Positional params coming first in params;
    // inspect.Signature in build_signature refuses any other kind order at definition time.
    for (size_t i = 0; i < nargs && i < npositional; ++i)
        values[i] = py::reinterpret_borrow<py::object>(args[i]);
    // Extra positional arguments are collected into the *args slot; without such a slot they are
    // left for the count check after the keywords.
    if (nargs > npositional && var_positional >= 0) {
        py::tuple rest(nargs - npositional);
        for (size_t i = npositional; i < nargs; ++i)
            rest[i - npositional] = py::reinterpret_borrow<py::object>(args[i]);
        values[var_positional] = std::move(rest);
    }

    // Keyword values follow the positional ones in args, at nargs + k; only Positional and
    // KeywordOnly params can be named. The pointer test catches interned keys before the string
    // comparison.
    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, k);
            PyObject *value = args[nargs + k];
            ptrdiff_t found = -1;
            for (size_t i = 0; i < params.size() && found < 0; ++i) {
                if (params[i].kind != Param::Positional && params[i].kind != Param::KeywordOnly)
                    continue;
                if (names[i] == key || PyUnicode_Compare(names[i], key) == 0)
                    found = static_cast<ptrdiff_t>(i);
            }
            if (found >= 0) {
                // A slot already filled, either by position or by an earlier keyword, is a
                // duplicate.
                if (values[found])
                    return raise_type_error(f, "got multiple values for argument '" +
                                                   params[found].name + "'");
                values[found] = py::reinterpret_borrow<py::object>(value);
            } else if (var_keyword >= 0) {
                // The **kwargs dict is created at the first unmatched keyword; without a **kwargs
                // parameter, such a keyword is an error.
                if (!values[var_keyword]) values[var_keyword] = py::dict();
                if (PyDict_SetItem(values[var_keyword].ptr(), key, value) < 0) return nullptr;
            } else {
                PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'",
                             f->qualname, key);
                return nullptr;
            }
        }
    }

    // For (a, b=1) called with 3 arguments this gives "takes from 1 to 2 positional arguments but
    // 3 were given"; for (a) called with 2, "takes 1 positional argument but 2 were given".
    if (nargs > npositional && var_positional < 0) {
        const bool range = required_positional < npositional;
        std::string takes = range ? "from " + std::to_string(required_positional) + " to " +
                                        std::to_string(npositional)
                                  : std::to_string(npositional);
        return raise_type_error(f, "takes " + takes + " positional argument" +
                                       (range || npositional != 1 ? "s" : "") + " but " +
                                       std::to_string(nargs) + (nargs == 1 ? " was" : " were") +
                                       " given");
    }

    std::vector<std::string> missing_positional, missing_keyword;
    // Unfilled slots get an empty tuple (*args), an empty dict (**kwargs) or their default; any
    // still empty are collected as missing, in parameter order.
    for (size_t i = 0; i < params.size(); ++i) {
        if (values[i]) continue;
        const Param &p = params[i];
        if (p.kind == Param::VarPositional) values[i] = py::tuple();
        else if (p.kind == Param::VarKeyword) values[i] = py::dict();
        else if (p.default_value) values[i] = p.default_value;
        else if (p.kind == Param::Positional) missing_positional.push_back(p.name);
        else missing_keyword.push_back(p.name);
    }
    auto missing = [&](const std::vector<std::string> &list, const char *what) {
        return raise_type_error(f, "missing " + std::to_string(list.size()) + " required " +
                                       what + " argument" + (list.size() == 1 ? "" : "s") +
                                       ": " + quoted_list(list));
    };
    // Missing positional arguments are reported before missing keyword-only ones, e.g. "f()
    // missing 2 required positional arguments: 'a' and 'b'".
    if (!missing_positional.empty()) return missing(missing_positional, "positional");
    if (!missing_keyword.empty()) return missing(missing_keyword, "keyword-only");

    // Args looks values up by name through the pointer to the function's own params.
    Args bound(&params, std::move(values));
    py::object result = (*f->body)(bound);
    // A null object from the body is returned as None, and release hands the single new reference
    // to the caller.
    if (!result) result = py::none();
    return result.release().ptr();
}

// Every C++ exception, of the binding as of the body, becomes a Python one.
PyObject *function_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf,
                              PyObject *kwnames) {
    try {
        return bind_and_call(reinterpret_cast<FunctionObject *>(callable), args, nargsf,
                             kwnames);
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ error");
    }
    return nullptr;
}

// Read through the class (no instance, or None) it gives the function itself; read through an
// instance it gives a bound method that passes that instance first.
PyObject *function_descr_get(PyObject *self, PyObject *obj, PyObject *) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

// pickle takes a string from __reduce__ as a global's name, so the function pickles by qualname
// and is found again in its module.
PyObject *function_reduce(PyObject *self, PyObject *) {
    return Py_NewRef(reinterpret_cast<FunctionObject *>(self)->qualname);
}

PyObject *function_repr(PyObject *self) {
    return PyUnicode_FromFormat("<function %U at %p>",
                                reinterpret_cast<FunctionObject *>(self)->qualname, self);
}

// Instances of a heap type hold a reference to it, so the type is visited along with the dict.
int function_traverse(PyObject *self, visitproc visit, void *arg) {
    auto *f = reinterpret_cast<FunctionObject *>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->dict);
    return 0;
}

int function_clear(PyObject *self) {
    Py_CLEAR(reinterpret_cast<FunctionObject *>(self)->dict);
    return 0;
}

// Untracked first so the collector never sees a half-freed object. The deletes and Py_XDECREF also
// cope with an object that make_function abandoned part way, whose unset fields are still null.
void function_dealloc(PyObject *self) {
    auto *f = reinterpret_cast<FunctionObject *>(self);
    PyObject_GC_UnTrack(self);
    function_clear(self);
    Py_CLEAR(f->qualname);
    delete f->body;
    delete f->params;
    if (f->names)
        for (PyObject *n : *f->names) Py_XDECREF(n);
    delete f->names;
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    // The type is released only after tp_free, since freeing still reads it.
    Py_DECREF(type);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A heap type with Py_TPFLAGS_HAVE_VECTORCALL takes its vectorcall slot from __vectorcalloffset__;
// __dictoffset__ gives instances their __dict__.
PyMemberDef function_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY,
     nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject *function_type() {
    // Built once, on the first call; if PyType_FromSpec fails the throw leaves the static
    // uninitialized, so the next call tries again.
    static PyTypeObject *type = [] {
        PyType_Slot slots[] = {
            {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
            {Py_tp_descr_get, reinterpret_cast<void *>(function_descr_get)},
            {Py_tp_repr, reinterpret_cast<void *>(function_repr)},
            {Py_tp_traverse, reinterpret_cast<void *>(function_traverse)},
            {Py_tp_clear, reinterpret_cast<void *>(function_clear)},
            {Py_tp_dealloc, reinterpret_cast<void *>(function_dealloc)},
            {Py_tp_methods, function_methods},
            {Py_tp_getset, function_getset},
            {Py_tp_members, function_members},
            {0, nullptr},
        };
        // HAVE_GC requires the traverse and clear slots above, and Py_tp_call routes ordinary
        // calls through the vectorcall field. METHOD_DESCRIPTOR lets the interpreter call the
        // function with the instance first, without making a bound method.
        PyType_Spec spec = {"zelkor_libs.function", sizeof(FunctionObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC |
                                Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR,
                            slots};
        auto *t = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
        if (!t) throw py::error_already_set();
        return t;  // lives as long as the process
    }();
    return type;
}

// Each call counts against the interpreter's recursion limit, as calls of
// built-in functions do, so runaway recursion through native methods raises
// RecursionError instead of overflowing the C stack.
PyObject *guarded_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf,
                             PyObject *kwnames) {
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject *result = function_vectorcall(callable, args, nargsf, kwnames);
    Py_LeaveRecursiveCall();
    return result;
}

// Fills defaults with the Positional defaults in order, and kwdefaults with a dict of the
// keyword-only defaults, or None where there are none. inspect.Signature raises ValueError for a
// badly ordered list, e.g. a parameter without a default after one with a default.
py::object build_signature(const std::vector<Param> &params, py::tuple &defaults,
                           py::object &kwdefaults) {
    py::module_ inspect = py::module_::import("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::list items;
    std::vector<py::object> positional_defaults;
    py::dict kw;
    for (const Param &p : params) {
        const char *kind = "POSITIONAL_OR_KEYWORD";
        if (p.kind == Param::VarPositional) kind = "VAR_POSITIONAL";
        if (p.kind == Param::KeywordOnly) kind = "KEYWORD_ONLY";
        if (p.kind == Param::VarKeyword) kind = "VAR_KEYWORD";
        if (p.default_value) {
            items.append(parameter(p.name, parameter.attr(kind),
                                   py::arg("default") = p.default_value));
            if (p.kind == Param::Positional) positional_defaults.push_back(p.default_value);
            else kw[py::str(p.name)] = p.default_value;
        } else {
            items.append(parameter(p.name, parameter.attr(kind)));
        }
    }
    defaults = py::tuple(positional_defaults.size());
    for (size_t i = 0; i < positional_defaults.size(); ++i) defaults[i] = positional_defaults[i];
    kwdefaults = kw.empty() ? py::object(py::none()) : py::object(kw);
    return inspect.attr("Signature")(items);
}

}  // namespace

// A null default_value means "required"; bind_and_call and build_signature both test for it.
Param arg(const char *name) { return Param{name, Param::Positional, py::object()}; }
Param arg(const char *name, py::object default_value) {
    return Param{name, Param::Positional, std::move(default_value)};
}
Param varargs(const char *name) { return Param{name, Param::VarPositional, py::object()}; }
Param kwonly(const char *name, py::object default_value) {
    return Param{name, Param::KeywordOnly, std::move(default_value)};
}
Param varkw(const char *name) { return Param{name, Param::VarKeyword, py::object()}; }

// A linear search by name; an unknown name throws std::out_of_range, which function_vectorcall
// turns into RuntimeError.
py::object &Args::operator[](const char *name) {
    for (size_t i = 0; i < params_->size(); ++i)
        if ((*params_)[i].name == name) return values_[i];
    throw std::out_of_range(std::string("no parameter named ") + name);
}

// Every field is nulled before the object is owned by result, so a throw at any later step
// deallocates only what was set. Tracking starts only once every field is filled.
py::object make_function(const std::string &name, const std::string &qualname,
                         const std::string &module, std::vector<Param> params, Body body,
                         const char *doc) {
    py::tuple defaults;
    py::object kwdefaults;
    py::object signature = build_signature(params, defaults, kwdefaults);

    PyTypeObject *type = function_type();
    auto *f = PyObject_GC_New(FunctionObject, type);
    if (!f) throw py::error_already_set();
    f->vectorcall = guarded_vectorcall;
    f->dict = nullptr;
    f->qualname = nullptr;
    f->params = nullptr;
    f->names = nullptr;
    f->body = nullptr;
    py::object result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject *>(f));
    f->dict = PyDict_New();
    if (!f->dict) throw py::error_already_set();
    f->qualname = py::str(qualname).release().ptr();
    f->names = new std::vector<PyObject *>();
    for (const Param &p : params) {
        PyObject *interned = PyUnicode_InternFromString(p.name.c_str());
        if (!interned) throw py::error_already_set();
        f->names->push_back(interned);
    }
    f->params = new std::vector<Param>(std::move(params));
    f->body = new Body(std::move(body));
    PyObject_GC_Track(reinterpret_cast<PyObject *>(f));

    // Written into the instance dict, where inspect, help and pickle look up the name, the
    // signature and the defaults; __defaults__ is None when empty, as it is for Python functions.
    py::dict attrs = py::reinterpret_borrow<py::dict>(f->dict);
    attrs["__name__"] = name;
    attrs["__qualname__"] = qualname;
    attrs["__module__"] = module;
    attrs["__doc__"] = doc ? py::object(py::str(doc)) : py::object(py::none());
    attrs["__signature__"] = signature;
    attrs["__defaults__"] = defaults.empty() ? py::object(py::none()) : py::object(defaults);
    attrs["__kwdefaults__"] = kwdefaults;
    attrs["__annotations__"] = py::dict();
    return result;
}

// The name serves as both name and qualname, and the function is stored on the module under it, so
// __reduce__ can find it there.
py::object def(py::module_ &m, const char *name, std::vector<Param> params, Body body,
               const char *doc) {
    py::object f = make_function(name, name, m.attr("__name__").cast<std::string>(),
                                 std::move(params), std::move(body), doc);
    m.attr(name) = f;
    return f;
}

}  // namespace zk
