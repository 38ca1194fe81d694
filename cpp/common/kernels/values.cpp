#include "kernels/values.hpp"

#include <cmath>
#include <cstring>
#include <vector>

namespace zk::kernels {
namespace {

// Module-lifetime references, never released (the interpreter may be gone
// by the time static destructors run).
PyObject *cached_attr(const char *module, const char *name) {
    PyObject *mod = PyImport_ImportModule(module);
    if (!mod) throw py::error_already_set();
    PyObject *attr = PyObject_GetAttrString(mod, name);
    Py_DECREF(mod);
    if (!attr) throw py::error_already_set();
    return attr;
}

// ASCII characters a text needs for int() or float() to have a chance; a
// text holding any other ASCII character fails to parse. Non-ASCII texts are
// always handed to Python (it accepts other decimal digits and spaces).
bool may_parse(const Text &t, bool as_float) {
    for (Py_ssize_t i = 0; i < t.length; ++i) {
        Py_UCS4 c = t.at(i);
        if (c >= 128) return true;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_') continue;
        if (Py_UNICODE_ISSPACE(c)) continue;
        if (as_float) {
            switch (c) {
            case '.': case 'e': case 'E': case 'i': case 'I': case 'n': case 'N': case 'f':
            case 'F': case 't': case 'T': case 'y': case 'Y': case 'a': case 'A':
                continue;
            default: break;
            }
        }
        return false;
    }
    return t.length > 0;
}

bool converts(PyObject *o, bool as_float) {
    if (is_plain_text(o) && !may_parse(text_of(o), as_float)) return false;
    PyObject *r = as_float ? PyNumber_Float(o) : PyNumber_Long(o);
    if (r) {
        Py_DECREF(r);
        return true;
    }
    if (PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyErr_Clear();
        return false;
    }
    throw py::error_already_set();
}

}  // namespace

bool is_null(PyObject *o) {
    switch (tag_of(o)) {
    case Tag::Str:
    case Tag::Int:
    case Tag::Bool: return false;
    case Tag::None: return true;
    case Tag::Float: return std::isnan(PyFloat_AS_DOUBLE(o));
    case Tag::Other: break;
    }
    if (PyFloat_Check(o)) return std::isnan(PyFloat_AS_DOUBLE(o));
    static PyObject *checknull = cached_attr("pandas._libs.missing", "checknull");
    PyObject *r = PyObject_CallOneArg(checknull, o);
    if (!r) throw py::error_already_set();
    int truth = PyObject_IsTrue(r);
    Py_DECREF(r);
    if (truth < 0) throw py::error_already_set();
    return truth == 1;
}

PyTypeObject *numpy_str_type() {
    static PyTypeObject *type =
        reinterpret_cast<PyTypeObject *>(cached_attr("numpy", "str_"));
    return type;
}

Text text_of(PyObject *str) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(str) < 0) throw py::error_already_set();
#endif
    return Text{PyUnicode_DATA(str), PyUnicode_GET_LENGTH(str),
                static_cast<int>(PyUnicode_KIND(str))};
}

bool same_text(const Text &a, const Text &b) {
    if (a.length != b.length) return false;
    if (a.kind == b.kind)
        return std::memcmp(a.data, b.data, static_cast<size_t>(a.length) * a.kind) == 0;
    for (Py_ssize_t i = 0; i < a.length; ++i)
        if (a.at(i) != b.at(i)) return false;
    return true;
}

bool is_alnum(const Text &t) {
    if (t.length == 0) return false;
    for (Py_ssize_t i = 0; i < t.length; ++i) {
        Py_UCS4 c = t.at(i);
        if (c < 128) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return false;
        } else if (!Py_UNICODE_ISALNUM(c)) {
            return false;
        }
    }
    return true;
}

bool has_space(const Text &t) {
    for (Py_ssize_t i = 0; i < t.length; ++i)
        if (Py_UNICODE_ISSPACE(t.at(i))) return true;
    return false;
}

py::str without_spaces(const Text &t) {
    std::vector<Py_UCS4> kept;
    kept.reserve(static_cast<size_t>(t.length));
    for (Py_ssize_t i = 0; i < t.length; ++i) {
        Py_UCS4 c = t.at(i);
        if (!Py_UNICODE_ISSPACE(c)) kept.push_back(c);
    }
    PyObject *s = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, kept.data(),
                                            static_cast<Py_ssize_t>(kept.size()));
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

bool converts_to_int(PyObject *o) {
    if (Py_TYPE(o) == &PyLong_Type) return true;
    return converts(o, false);
}

bool converts_to_float(PyObject *o) {
    if (Py_TYPE(o) == &PyFloat_Type) return true;
    return converts(o, true);
}

std::string scalar_text(PyObject *o, Tag tag) {
    if (tag == Tag::Bool) return o == Py_True ? "True" : "False";
    if (tag == Tag::Float) {
        char *s = PyOS_double_to_string(PyFloat_AS_DOUBLE(o), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!s) throw py::error_already_set();
        std::string out(s);
        PyMem_Free(s);
        return out;
    }
    PyObject *s = PyObject_Str(o);
    if (!s) throw py::error_already_set();
    Py_ssize_t n = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(s, &n);
    std::string out = utf8 ? std::string(utf8, static_cast<size_t>(n)) : std::string();
    Py_DECREF(s);
    if (!utf8) throw py::error_already_set();
    return out;
}

}  // namespace zk::kernels
