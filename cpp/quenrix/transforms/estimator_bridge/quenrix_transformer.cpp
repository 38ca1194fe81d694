// QuenrixTransformer: parameters from the constructor signature, a one-line
// text form, fresh estimators from classes or templates.
#include "quenrix_transformer.hpp"

#include "candidates.hpp"
#include "class_builder.hpp"
#include "compat.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// Parameter names come from the signature of the bound __init__, so self is excluded, and values
// come from the instance __dict__. A constructor argument not stored under the same attribute name
// raises KeyError naming it.
py::dict params_of(py::module_ &m, py::handle self) {
    py::object signature = m.attr("inspect").attr("signature")(self.attr("__init__"));
    py::dict own = self.attr("__dict__");
    py::dict out;
    for (py::handle name : signature.attr("parameters")) {
        if (!own.contains(name)) zk::raise_with(PyExc_KeyError, name);
        out[name] = own[name];
    }
    return out;
}

bool has_get_params(py::handle value) {
    // A new reference on success; on failure it returns null with an error set.
    PyObject *attr = PyObject_GetAttrString(value.ptr(), "get_params");
    if (!attr) {
        PyErr_Clear();  // any failure of the lookup counts as absent
        return false;
    }
    // Only whether the attribute exists matters, so the reference is released at once.
    Py_DECREF(attr);
    return true;
}

// The text form: dotted class path and "(k = v, ...)" from get_params, built
// from Python texts.
py::str text_form(py::handle obj) {
    py::list out;
    // str of a class reads "<class 'pkg.mod.Name'>", so the second piece after splitting on the
    // quote is the dotted path.
    out.append(py::str(obj.attr("__class__")).attr("split")("'")[py::int_(1)]);
    out.append("(");
    py::dict params = obj.attr("get_params")();
    py::object ufunc = zk::import("numpy").attr("ufunc");
    py::object isclass = zk::import("inspect").attr("isclass");
    bool first = true;
    for (auto item : params) {
        if (!first) out.append(", ");
        first = false;
        py::handle key = item.first, value = item.second;
        PyTypeObject *type = Py_TYPE(value.ptr());
        out.append(key);
        // This is an exact type match. numpy.log prints as "<ufunc 'log'>", so it is rendered as
        // "f = numpy.log".
        if (reinterpret_cast<PyObject *>(type) == ufunc.ptr()) {
            out.append(" = numpy.");
            out.append(py::str(value).attr("split")("'")[py::int_(1)]);
        } else if (!zk::truthy(isclass(value)) && has_get_params(value)) {
            out.append("=");
            out.append(text_form(value));
        } else {
            // Only exact str values are quoted, e.g. "name = 'abc'". Everything else is written
            // with str(), as in "a = 1".
            const char *quote = type == &PyUnicode_Type ? "'" : "";
            out.append(" = ");
            out.append(quote);
            out.append(py::str(value));
            out.append(quote);
        }
    }
    out.append(")");
    return py::str("").attr("join")(out);
}

}  // namespace

void register_quenrix_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "QuenrixTransformer", py::make_tuple(m.attr("TransformerMixin")));
    auto self_class = cls.handle();

    cls.def("__init__", {arg("self")}, [self_class](zk::Args &a) -> py::object {
        // This is the explicit two-argument super(QuenrixTransformer, self) form, so
        // TransformerMixin's __init__ chain runs with no arguments.
        zk::builtin("super")(*self_class, a[0]).attr("__init__")();
        return py::none();
    });
    cls.def("get_params", {arg("self"), arg("deep", py::bool_(true))},
            [m](zk::Args &a) mutable -> py::object { return params_of(m, a[0]); });
    cls.def("set_params", {arg("self"), zk::varkw("params")}, [](zk::Args &) -> py::object {
        zk::raise(PyExc_NotImplementedError, "set_params not implemented yet");
    });
    cls.def("__repr__", {arg("self")}, [m](zk::Args &a) -> py::object {
        // The method is looked up on the module's QuenrixTransformer at call time, not on the
        // instance's own class.
        return m.attr("QuenrixTransformer").attr("_get_repr")(a[0]);
    });
    cls.def_class("_get_repr", {arg("cls"), arg("instance")},
                  [](zk::Args &a) -> py::object { return text_form(a[1]); });
    register_candidate_reduction(cls, m);
    cls.def("get_obj_clone_or_new_class_obj", {arg("self"), arg("class_or_obj")},
            [m](zk::Args &a) -> py::object {
                py::object value = a[1];
                // A class gives a fresh instance built with no arguments. Anything else is
                // deep-copied, so the caller's object is never shared or changed.
                if (zk::truthy(m.attr("inspect").attr("isclass")(value))) return value();
                return m.attr("copy").attr("deepcopy")(value);
            });
    register_column_assembly(cls, m);
    zk::compat::add_transformer_tags(cls);
    cls.finish();
}
