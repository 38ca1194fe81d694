// The two text forms of a descriptor.
#include "text_forms.hpp"

#include "support.hpp"

#include <utility>

namespace knobs {
namespace {

// The conversion text that wraps a value of the exact type of value.
std::pair<const char *, const char *> wrapper(py::handle value) {
    // The checks are on exact type, so a bool (an int subclass) or a subclass of int or float gets
    // no wrapper; every other value, None and str included, gets empty text on both sides.
    if (is_exactly(value, &PyLong_Type)) return {"int(", ")"};
    if (is_exactly(value, &PyFloat_Type)) return {"float(", ")"};
    return {"", ""};
}

// Any failure of the lookup counts as absent.
bool has(py::handle self, const char *name) {
    PyObject *value = PyObject_GetAttrString(self.ptr(), name);
    if (!value) {
        PyErr_Clear();
        return false;
    }
    // Only presence matters, so the new reference from a successful lookup is released at once.
    Py_DECREF(value);
    return true;
}

// The separator is empty, so the pieces are joined side by side: ["(", "1", ")"] gives "(1)".
py::str joined(const py::list &pieces) { return py::str("").attr("join")(pieces); }

}  // namespace

py::str bounds_text(py::module_ &m, py::handle self) {
    py::object shown = py::none();
    // For the categorical class only a str default is shown, as its position in the list: list
    // ['a', 'b'] with default 'b' shows 1. Any other default leaves None.
    if (is_exact_class(self, m, "CategoricalParameter")) {
        py::object def = self.attr("default");
        if (is_exactly(def, &PyUnicode_Type)) shown = self.attr("list").attr("index")(def);
    } else {
        py::object def = self.attr("default");
        // The default is shown only when it is an instance of vmin's type: vmin 0.0 with default 1
        // shows None.
        py::object vmin_type = type_object(Py_TYPE(self.attr("vmin").ptr()));
        int r = PyObject_IsInstance(def.ptr(), vmin_type.ptr());
        // A negative result means an error is set, and it is rethrown here.
        if (r < 0) throw py::error_already_set();
        if (r) shown = def;
    }
    py::object vmin = self.attr("vmin");
    py::object vmax = self.attr("vmax");
    // Both bounds are wrapped by vmin's type, so vmax takes vmin's wrapper whatever its own type.
    auto bound = wrapper(vmin);
    auto dflt = wrapper(shown);
    py::list pieces;
    pieces.append("(");
    pieces.append(bound.first);
    pieces.append(py::str(vmin));
    pieces.append(bound.second);
    pieces.append(", ");
    pieces.append(bound.first);
    pieces.append(py::str(vmax));
    pieces.append(bound.second);
    pieces.append(", ");
    pieces.append(dflt.first);
    // A None default prints as "None" with no wrapper. vmin 0, vmax 10 and default 3 give
    // "(int(0), int(10), int(3))".
    pieces.append(py::str(shown));
    pieces.append(dflt.second);
    pieces.append(")");
    return joined(pieces);
}

py::str invocation_text(py::handle self) {
    py::list pieces;
    // The name comes from the instance's own type, so a subclass shows its own name.
    pieces.append(type_object(Py_TYPE(self.ptr())).attr("__name__"));
    pieces.append("(");
    const char *const fields[][2] = {
        {"list", "values="}, {"vmin", "vmin="}, {"vmax", "vmax="}};
    // Each attribute that is present adds "key=value," in this fixed order, and an absent one is
    // skipped.
    for (const auto &field : fields) {
        if (!has(self, field[0])) continue;
        pieces.append(field[1]);
        pieces.append(py::str(self.attr(field[0])));
        pieces.append(",");
    }
    if (has(self, "default")) {
        py::object def = self.attr("default");
        // Only an exact str default is put in single quotes, with no escaping. A None default
        // prints bare, as in "default=None,".
        const char *quote = is_exactly(def, &PyUnicode_Type) ? "'" : "";
        pieces.append("default=");
        pieces.append(quote);
        pieces.append(py::str(def));
        pieces.append(quote);
        pieces.append(",");
    }
    py::str text = joined(pieces);
    // Drop the comma that ends the last piece.
    py::object head = checked(PySequence_GetSlice(text.ptr(), 0, PyUnicode_GET_LENGTH(text.ptr()) - 1));
    return py::reinterpret_steal<py::str>(checked(PyUnicode_Concat(head.ptr(), py::str(")").ptr())).release());
}

}  // namespace knobs
