// Single values as Python sees them, answered in C++ for the builtin scalar
// types and through Python for everything else.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zk::kernels {
namespace py = pybind11;

// The builtin scalar types the kernels compare without calling into Python.
enum class Tag : std::uint8_t { Str, Int, Float, Bool, None, Other };

inline Tag tag_of(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &PyUnicode_Type) return Tag::Str;
    if (t == &PyFloat_Type) return Tag::Float;
    if (t == &PyLong_Type) return Tag::Int;
    if (o == Py_None) return Tag::None;
    if (t == &PyBool_Type) return Tag::Bool;
    return Tag::Other;
}

// pandas' isnull of one object (None, float and complex NaN, NaT, NA, ...).
bool is_null_other(PyObject *o);
__attribute__((always_inline)) inline bool is_null(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &PyUnicode_Type || t == &PyLong_Type) return false;
    if (t == &PyFloat_Type) return PyFloat_AS_DOUBLE(o) != PyFloat_AS_DOUBLE(o);
    if (o == Py_None) return true;
    if (t == &PyBool_Type) return false;
    return is_null_other(o);
}

// numpy's str_ scalar type.
PyTypeObject *numpy_str_type();

// A str or numpy str_: a text whose equality and hash are those of str.
inline bool is_plain_text(PyObject *o) {
    return Py_TYPE(o) == &PyUnicode_Type || Py_TYPE(o) == numpy_str_type();
}

// A view of the code points of a text, whatever its storage width.
struct Text {
    const void *data;
    Py_ssize_t length;
    int kind;  // 1, 2 or 4 bytes per code point
    Py_UCS4 at(Py_ssize_t i) const { return PyUnicode_READ(kind, data, i); }
};

Text text_of_other(PyObject *str);
// The code points of a str (or str subclass) object.
__attribute__((always_inline)) inline Text text_of(PyObject *str) {
    auto *ascii = reinterpret_cast<PyASCIIObject *>(str);
    if (ascii->state.compact) {
        const void *data = ascii->state.ascii
                               ? static_cast<const void *>(ascii + 1)
                               : static_cast<const void *>(reinterpret_cast<PyCompactUnicodeObject *>(str) + 1);
        return Text{data, ascii->length, static_cast<int>(ascii->state.kind)};
    }
    return text_of_other(str);
}

// len() of a str object.
__attribute__((always_inline)) inline Py_ssize_t text_length(PyObject *str) {
    return reinterpret_cast<PyASCIIObject *>(str)->length;
}

// Equal code point sequences.
bool same_text(const Text &a, const Text &b);

// Code point order (str's <): negative, zero or positive.
int compare_text(const Text &a, const Text &b);

// The first eight bytes of the text's UTF-8 form (lone surrogates encoded
// like any code point), big-endian and zero-padded: where two keys differ,
// their order is the texts' order.
std::uint64_t text_order_key(const Text &t);

// str.isalnum(): non-empty and every code point alphanumeric.
bool is_alnum(const Text &t);
bool has_space(const Text &t);

// The text without its whitespace, as "".join(s.split()) makes it.
py::str without_spaces(const Text &t);
// The same code points, written into `kept` (replacing what it held).
void without_spaces(const Text &t, std::vector<Py_UCS4> &kept);

// int(o) and float(o) succeed: true; ValueError: false; other errors raise.
// Texts that cannot parse are answered without building the exception.
bool converts_to_int(PyObject *o);
bool converts_to_float(PyObject *o);
// The same for a text given by its code points.
bool text_converts(const Text &t, bool as_float);
// False when neither int() nor float() can accept the text (every text
// they accept gives true).
bool may_be_number(const Text &t);
// float() of a text in plain decimal form (an optional sign, ASCII digits,
// at most one decimal point, at least one digit): true, with the value
// correctly rounded as float() rounds it. False for every other text (and
// for values beyond the float range): only Python can tell.
bool plain_decimal_value(const Text &t, double &out);

// repr() of a float, as a string or written into a buffer of
// float_repr_size characters (returning its length).
constexpr size_t float_repr_size = 32;
size_t float_repr(double x, char *out);
std::string float_repr(double x);

// str() of an exact int, float or bool as Python writes it.
std::string scalar_text(PyObject *o, Tag tag);

}  // namespace zk::kernels
