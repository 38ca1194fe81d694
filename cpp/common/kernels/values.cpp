/*
 * Answers questions about single Python values in C++ where it can, and through Python where it
 * cannot. It covers whether int() or float() would accept a value, the text repr() or str() writes
 * for a float or scalar, and how texts compare, order and lose their whitespace. Texts are read
 * through the Text view of their code points. A parse check runs a cheap character filter
 * (may_parse), then a plain-number test (plain_number), and calls Python only when both leave the
 * answer open. Float repr first tries a short positional form (decimal_repr), else lays out
 * to_chars' shortest scientific digits as repr does.
 */
#include "kernels/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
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
    // The module reference is dropped once the attribute is held; the attribute reference returned
    // belongs to the caller.
    Py_DECREF(mod);
    if (!attr) throw py::error_already_set();
    return attr;
}

// Characters a text needs for int() or float() to have a chance; a text
// holding any other character fails to parse. Beyond ASCII, Python reads
// only decimal digits and spaces.
bool may_hold(Py_UCS4 c, bool as_float) {
    if (c >= 128) return Py_UNICODE_ISDECIMAL(c) || Py_UNICODE_ISSPACE(c);
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_') return true;
    if (Py_UNICODE_ISSPACE(c)) return true;
    if (as_float) {
        switch (c) {
        // These are the point, the exponent mark and the letters of "inf", "infinity" and "nan" in
        // either case.
        case '.': case 'e': case 'E': case 'i': case 'I': case 'n': case 'N': case 'f':
        case 'F': case 't': case 'T': case 'y': case 'Y': case 'a': case 'A':
            return true;
        default: break;
        }
    }
    return false;
}

// may_hold of each one-byte code point, for int (row 0) and float (row 1).
struct ByteTable {
    bool allowed[2][256];
    ByteTable() {
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 256; ++c) allowed[f][c] = may_hold(static_cast<Py_UCS4>(c), f == 1);
    }
};

bool may_parse(const Text &t, bool as_float) {
    if (t.kind == PyUnicode_1BYTE_KIND) {
        // Built once, on the first one-byte text, through the language's guarded static
        // initialization.
        static const ByteTable table;
        const bool *allowed = table.allowed[as_float ? 1 : 0];
        const auto *bytes = static_cast<const unsigned char *>(t.data);
        for (Py_ssize_t i = 0; i < t.length; ++i)
            if (!allowed[bytes[i]]) return false;
        // An empty text holds no refused character, yet neither int("") nor float("") accepts it.
        return t.length > 0;
    }
    // Wider kinds go through may_hold point by point, since the table covers only 256 values.
    for (Py_ssize_t i = 0; i < t.length; ++i)
        if (!may_hold(t.at(i), as_float)) return false;
    return t.length > 0;
}

// Plain decimal forms int() and float() always accept: an optional sign,
// ASCII digits and, for float, one decimal point beside at least one digit.
bool plain_number(const Text &t, bool as_float) {
    Py_ssize_t i = 0, digits = 0;
    bool point = false;
    // A sign counts only at position 0, so a lone "+" ends with no digits and gives false. For
    // float, "-.5" passes but "." and "1.2.3" do not.
    if (t.length > 0 && (t.at(0) == '+' || t.at(0) == '-')) i = 1;
    for (; i < t.length; ++i) {
        const Py_UCS4 c = t.at(i);
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && as_float && !point) point = true;
        else return false;
    }
    return digits > 0;
}

// int() refuses decimal texts longer than sys.get_int_max_str_digits(),
// a limit never set below this many digits (0 lifts it).
constexpr Py_ssize_t int_digits_always_read = 640;

// Gives 0 when some character rules parsing out, 1 for a plain form, and -1 otherwise. The length
// checked includes any sign, so the 640-digit bound errs toward asking Python.
int parses(const Text &t, bool as_float) {
    if (!may_parse(t, as_float)) return 0;
    if (plain_number(t, as_float) && (as_float || t.length <= int_digits_always_read)) return 1;
    return -1;  // only Python can tell
}

// Texts are answered by parses when it can decide. Other objects, and undecided texts, are
// converted by Python and the result is discarded.
bool converts(PyObject *o, bool as_float) {
    if (is_plain_text(o)) {
        const int known = parses(text_of(o), as_float);
        if (known >= 0) return known == 1;
    }
    PyObject *r = as_float ? PyNumber_Float(o) : PyNumber_Long(o);
    if (r) {
        Py_DECREF(r);
        return true;
    }
    // Only ValueError means "does not convert"; any other exception, such as TypeError,
    // propagates.
    if (PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyErr_Clear();
        return false;
    }
    throw py::error_already_set();
}

}  // namespace

namespace {

// repr() of x when it is m / 10**k for an integer m below 2**50 and repr
// writes it positionally (1e-4 <= |x|): the smallest such k gives the
// shortest digits, and below 2**50 only one m can round to x at that k, the
// nearest integer to x * 10**k. Zero when x has no such form.
size_t decimal_repr(double x, char *out) {
    // Each of these powers of ten is exact in a double, so m / tens[k] is a single rounding.
    static const double tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    const double a = std::fabs(x);
    // The negated test also sends NaN and zero to the general path. Infinity leaves at k = 0
    // through the 2**50 bound.
    if (!(a >= 1e-4)) return 0;
    for (int k = 0; k < 18; ++k) {
        const double scaled = a * tens[k];
        // Scaling only grows with k, so once past 2**50 no later k can qualify.
        if (scaled >= 0x1p50) return 0;
        const double m = std::nearbyint(scaled);
        // For x = 0.1: k = 0 gives m = 0, which misses. k = 1 gives scaled 1.0 and m = 1, and 1 /
        // 10 == 0.1, so the digits are "1".
        if (m / tens[k] != a) continue;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits,
                                       static_cast<std::uint64_t>(m)).ptr;
        const int n = static_cast<int>(end - digits);
        char *o = out;
        if (x < 0) *o++ = '-';
        // An integral value gets repr's ".0", as 12.0 gives "12.0".
        if (k == 0) {
            o = std::copy(digits, end, o);
            *o++ = '.';
            *o++ = '0';
        } else if (n > k) {
            // For 12.5: k = 1 and m = 125, so the output is "12" "." "5".
            o = std::copy(digits, end - k, o);
            *o++ = '.';
            o = std::copy(end - k, end, o);
        } else {
            *o++ = '0';
            *o++ = '.';
            // For 0.001: k = 3, m = 1 and n = 1, so "0." is followed by two zeros and "1".
            o = std::fill_n(o, k - n, '0');
            o = std::copy(digits, end, o);
        }
        return static_cast<size_t>(o - out);
    }
    return 0;
}

}  // namespace

size_t float_repr(double x, char *out) {
    if (const size_t n = decimal_repr(x, out)) return n;
    char *o = out;
    auto put = [&](const char *text) {
        while (*text) *o++ = *text++;
    };
    if (std::isnan(x)) {
        put("nan");
    } else if (std::isinf(x)) {
        put(x > 0 ? "inf" : "-inf");
    } else if (x == 0) {
        // Both zeros reach here because decimal_repr refuses them; the sign bit keeps "-0.0".
        put(std::signbit(x) ? "-0.0" : "0.0");
    } else {
        // The shortest digits that read back as x (as Python's repr finds
        // them), laid out the way repr lays them out.
        char buf[40];
        // Scientific format with no precision yields the shortest round-trip digits. One byte is
        // held back for the terminator written next.
        const auto written = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::scientific);
        *written.ptr = '\0';
        const char *p = buf;
        if (*p == '-') {
            *o++ = '-';
            ++p;
        }
        char digits[24] = {};
        int n = 0;
        // Collects the mantissa digits without the point, stopping at the exponent mark.
        for (; *p != 'e'; ++p)
            if (*p != '.') digits[n++] = *p;
        // to_chars writes d.ddd * 10**E, so decpt is E + 1. For 1.5e-05: digits "15" and E = -5
        // give decpt = -4.
        const int decpt = std::atoi(p + 1) + 1;  // x = 0.digits * 10**decpt
        // These are repr's thresholds: exponent form for E <= -5 or E >= 16.
        if (decpt <= -4 || decpt > 16) {
            *o++ = digits[0];
            if (n > 1) {
                *o++ = '.';
                for (int i = 1; i < n; ++i) *o++ = digits[i];
            }
            const int e = decpt - 1;
            *o++ = 'e';
            *o++ = e < 0 ? '-' : '+';
            const int a = e < 0 ? -e : e;
            // The exponent gets at least two digits, and three from 100 upward, as in "1e-300".
            if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
            *o++ = static_cast<char>('0' + a / 10 % 10);
            *o++ = static_cast<char>('0' + a % 10);
        } else if (decpt <= 0) {
            *o++ = '0';
            *o++ = '.';
            // For E = -4, decpt = -3, so "0." is followed by three zeros and the digits.
            for (int i = 0; i < -decpt; ++i) *o++ = '0';
            for (int i = 0; i < n; ++i) *o++ = digits[i];
        } else if (decpt < n) {
            for (int i = 0; i < decpt; ++i) *o++ = digits[i];
            *o++ = '.';
            for (int i = decpt; i < n; ++i) *o++ = digits[i];
        } else {
            // For 1.2e15, beyond decimal_repr's 2**50 bound: digits "12", decpt 16, then 14 zeros
            // and ".0".
            for (int i = 0; i < n; ++i) *o++ = digits[i];
            for (int i = n; i < decpt; ++i) *o++ = '0';
            *o++ = '.';
            *o++ = '0';
        }
    }
    return static_cast<size_t>(o - out);
}

std::string float_repr(double x) {
    char buf[float_repr_size];
    return std::string(buf, float_repr(x, buf));
}

bool is_null_other(PyObject *o) {
    // Float is tested here as well because callers may reach this function directly; NaN is the
    // only null float.
    if (PyFloat_Check(o)) return std::isnan(PyFloat_AS_DOUBLE(o));
    static PyObject *checknull = cached_attr("pandas._libs.missing", "checknull");
    PyObject *r = PyObject_CallOneArg(checknull, o);
    if (!r) throw py::error_already_set();
    // Truth testing can itself fail (-1), which raises like a failed call.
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

Text text_of_other(PyObject *str) {
#if PY_VERSION_HEX < 0x030C0000
    // Before Python 3.12 a str may not yet be in canonical form; PyUnicode_READY puts it there
    // before DATA and KIND are read.
    if (PyUnicode_READY(str) < 0) throw py::error_already_set();
#endif
    return Text{PyUnicode_DATA(str), PyUnicode_GET_LENGTH(str),
                static_cast<int>(PyUnicode_KIND(str))};
}

bool same_text(const Text &a, const Text &b) {
    if (a.length != b.length) return false;
    // Short one-byte texts are compared in a plain loop rather than through memcmp.
    if (a.kind == b.kind && a.kind == 1 && a.length <= 8) {
        const auto *x = static_cast<const unsigned char *>(a.data);
        const auto *y = static_cast<const unsigned char *>(b.data);
        for (Py_ssize_t i = 0; i < a.length; ++i)
            if (x[i] != y[i]) return false;
        return true;
    }
    // With equal widths, equal code points mean equal bytes.
    if (a.kind == b.kind)
        return std::memcmp(a.data, b.data, static_cast<size_t>(a.length) * a.kind) == 0;
    for (Py_ssize_t i = 0; i < a.length; ++i)
        if (a.at(i) != b.at(i)) return false;
    return true;
}

int compare_text(const Text &a, const Text &b) {
    const Py_ssize_t n = std::min(a.length, b.length);
    if (a.kind == 1 && b.kind == 1) {
        // memcmp compares unsigned bytes, which for one-byte kinds is code point order.
        const int c = std::memcmp(a.data, b.data, static_cast<size_t>(n));
        if (c != 0) return c;
    } else {
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_UCS4 x = a.at(i), y = b.at(i);
            if (x != y) return x < y ? -1 : 1;
        }
    }
    // With an equal prefix, the shorter text sorts first: "ab" < "abc".
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

std::uint64_t text_order_key(const Text &t) {
    std::uint64_t key = 0;
    int filled = 0;
    auto put = [&](unsigned byte) {
        // Bytes past the eighth are dropped, which may cut a code point's sequence. UTF-8 byte
        // order follows code point order, so the key keeps its ordering.
        if (filled < 8) key |= std::uint64_t(byte) << (8 * (7 - filled++));
    };
    for (Py_ssize_t i = 0; i < t.length && filled < 8; ++i) {
        const Py_UCS4 c = t.at(i);
        if (c < 0x80) {
            // For "ab" the key is 0x6162000000000000. Equal keys do not imply equal texts.
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return key;
}

bool is_alnum(const Text &t) {
    if (t.length == 0) return false;
    for (Py_ssize_t i = 0; i < t.length; ++i) {
        Py_UCS4 c = t.at(i);
        // ASCII fast path; other code points go through CPython's alphanumeric test.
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

void without_spaces(const Text &t, std::vector<Py_UCS4> &kept) {
    kept.clear();
    // The text's length bounds the number of code points kept.
    kept.reserve(static_cast<size_t>(t.length));
    for (Py_ssize_t i = 0; i < t.length; ++i) {
        Py_UCS4 c = t.at(i);
        if (!Py_UNICODE_ISSPACE(c)) kept.push_back(c);
    }
}

py::str without_spaces(const Text &t) {
    std::vector<Py_UCS4> kept;
    without_spaces(t, kept);
    PyObject *s = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, kept.data(),
                                            static_cast<Py_ssize_t>(kept.size()));
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

bool text_converts(const Text &t, bool as_float) {
    const int known = parses(t, as_float);
    if (known >= 0) return known == 1;
    // An undecided text is rebuilt as a str so Python's int() or float() can judge it.
    PyObject *s = PyUnicode_FromKindAndData(t.kind, t.data, t.length);
    if (!s) throw py::error_already_set();
    const bool ok = converts(s, as_float);
    Py_DECREF(s);
    return ok;
}

bool may_be_number(const Text &t) { return may_parse(t, true) || may_parse(t, false); }

bool plain_decimal_value(const Text &t, double &out) {
    // Requiring the one-byte kind lets the data be read as chars. plain_number has already
    // confined it to ASCII signs, digits and one point.
    if (t.kind != 1 || !plain_number(t, true)) return false;
    const char *p = static_cast<const char *>(t.data);
    const char *end = p + t.length;
    const bool negative = *p == '-';
    if (*p == '+' || negative) ++p;
    // from_chars rounds correctly, as float() does; it takes no sign.
    double value = 0;
    const auto [ptr, ec] = std::from_chars(p, end, value);
    // A value beyond the double range sets result_out_of_range and gives false, leaving it to
    // Python.
    if (ec != std::errc() || ptr != end) return false;
    out = negative ? -value : value;
    return true;
}

bool converts_to_int(PyObject *o) {
    // Only an exact int takes the fast path; subclasses such as bool go through converts.
    if (Py_TYPE(o) == &PyLong_Type) return true;
    return converts(o, false);
}

bool converts_to_float(PyObject *o) {
    if (Py_TYPE(o) == &PyFloat_Type) return true;
    return converts(o, true);
}

std::string scalar_text(PyObject *o, Tag tag) {
    // Bool is identified by identity with Py_True.
    if (tag == Tag::Bool) return o == Py_True ? "True" : "False";
    // str() of a float writes the same text as repr().
    if (tag == Tag::Float) return float_repr(PyFloat_AS_DOUBLE(o));
    PyObject *s = PyObject_Str(o);
    if (!s) throw py::error_already_set();
    Py_ssize_t n = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(s, &n);
    // Encoding can fail, for instance on lone surrogates. The str is released before the error is
    // raised.
    std::string out = utf8 ? std::string(utf8, static_cast<size_t>(n)) : std::string();
    Py_DECREF(s);
    if (!utf8) throw py::error_already_set();
    return out;
}

}  // namespace zk::kernels
