// String compression: compress_string and compress_str_column.
#include "array_kit.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "kernels/distinct.hpp"
#include "kernels/elements.hpp"
#include "kernels/md5.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;

namespace {

bool string_mode(py::handle compress_type) { return zk::equals(compress_type, py::str("string")); }

using Md5Digest = std::array<std::uint8_t, 16>;

// md5(text.encode()).digest()
Md5Digest md5_of(py::handle text) {
    Py_ssize_t size = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    return k::md5(reinterpret_cast<const std::uint8_t *>(utf8), static_cast<size_t>(size));
}

// int(digest.hex(), 16): the bytes read as one unsigned big-endian number.
py::object digest_number(const Md5Digest &bytes) {
    PyObject *n = _PyLong_FromByteArray(bytes.data(), bytes.size(), 0, 0);
    if (!n) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(n);
}

// int(md5(text.encode()).hexdigest(), 16)
py::object md5_number(py::handle text) { return digest_number(md5_of(text)); }

py::object compress(py::module_ &m, py::handle s, py::handle compress_type) {
    const bool text = PyUnicode_Check(s.ptr());
    if (string_mode(compress_type)) {
        if (text) return k::without_spaces(k::text_of(s.ptr()));
        return py::str("").attr("join")(s.attr("split")());
    }
    if (text) return md5_number(s);
    py::object digest = m.attr("hashlib").attr("md5")(s.attr("encode")()).attr("hexdigest")();
    return py::module_::import("builtins").attr("int")(digest, 16);
}

// A text as a Python str, from a view of its code points.
py::str as_str(const k::Text &t) {
    PyObject *s = PyUnicode_FromKindAndData(t.kind, t.data, t.length);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// The text numpy's astype(str) gives a builtin scalar (trailing NUL
// characters dropped), as a str.
py::str text_form(PyObject *o, k::Tag tag) {
    if (tag == k::Tag::Str) {
        k::Text t = k::text_of(o);
        py::ssize_t n = t.length;
        while (n > 0 && t.at(n - 1) == 0) --n;
        if (n == t.length) return py::reinterpret_borrow<py::str>(o);
        return as_str(k::Text{t.data, n, t.kind});
    }
    std::string s = k::scalar_text(o, tag);
    return py::str(s);
}

// The literal steps, for columns and marker lists the kernels do not read.
py::object compress_column_steps(py::module_ &m, py::object X, py::handle misslist,
                                 py::handle compress_type) {
    py::object T = X.attr("astype")(py::module_::import("builtins").attr("str"));
    const py::ssize_t n = zk::as_count(T.attr("shape")[py::int_(0)]);
    py::object isnull = m.attr("pd").attr("isnull");
    const bool strings = string_mode(compress_type);
    auto compressed = [&](py::handle t) {
        return through(m, "compress_string", [&] { return compress(m, t, compress_type); }, t,
                       py::arg("compress_type") = compress_type);
    };
    auto skipped = [&](py::ssize_t i, py::handle t) {
        if (truth(isnull(X[py::int_(i)]))) return true;
        int marked = PySequence_Contains(misslist.ptr(), t.ptr());
        if (marked < 0) throw py::error_already_set();
        return marked == 1;
    };
    if (strings) {
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object t = T[py::int_(i)];
            if (skipped(i, t)) continue;
            if (truth(t.attr("isalnum")())) continue;
            X[py::int_(i)] = compressed(t);
        }
        return X;
    }
    py::list R;
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object t = T[py::int_(i)];
        R.append(skipped(i, t) ? m.attr("np").attr("nan") : compressed(t));
    }
    return m.attr("np").attr("array")(R);
}

// Whether the kernels read the column and the marker list: a one-dimensional
// object or str array (an object array holding anything but builtin scalars
// is left to the literal steps as soon as the walk meets it), and markers a
// list, tuple or set of builtin scalars.
bool readable_column(py::handle X, py::handle misslist, const k::Matcher &markers, bool strings,
                     k::Layout &layout) {
    if (!k::is_plain_ndarray(X)) return false;
    py::array a = py::reinterpret_borrow<py::array>(X);
    layout = k::layout_of(a);
    if (a.ndim() != 1 || (layout != k::Layout::Object && layout != k::Layout::Unicode)) return false;
    if (strings && !a.writeable()) return false;
    PyTypeObject *t = Py_TYPE(misslist.ptr());
    if (t != &PyList_Type && t != &PyTuple_Type && t != &PySet_Type && t != &PyFrozenSet_Type)
        return false;
    return markers.typed_ok();
}

// A str's text form: its code points without trailing NUL characters.
k::Text stripped_text(PyObject *str) {
    k::Text t = k::text_of(str);
    while (t.length > 0 && t.at(t.length - 1) == 0) --t.length;
    return t;
}

// Compressing a text costs little more than looking it up: the memos of
// mostly distinct columns turn off soon.
constexpr std::size_t kCheapTrial = 4096;

// What string mode does with the cells holding one exact str value.
struct Compressed {
    enum Action : std::uint8_t { Skip, Keep, Write } action = Skip;
    py::object text;  // Write: the whitespace-free text
};

Compressed compress_text(PyObject *str, const k::Matcher &markers) {
    const k::Text t = stripped_text(str);
    if (k::is_alnum(t) || markers.contains_text(t)) return {};
    // A text without whitespace is already its own compressed text.
    if (!k::has_space(t) && t.length == k::text_length(str)) return {Compressed::Keep, {}};
    return {Compressed::Write, k::without_spaces(t)};
}

// What hash mode makes of the cells holding one exact str value.
struct Digest {
    bool skipped = true;
    Md5Digest bytes{};
    py::object number;  // the digest as an int, written into every cell of the value
};

Digest digest_text(PyObject *str, const k::Matcher &markers) {
    const k::Text t = stripped_text(str);
    if (markers.contains_text(t)) return {};
    const Md5Digest bytes = t.length == k::text_length(str) ? md5_of(str) : md5_of(as_str(t));
    return {false, bytes, digest_number(bytes)};
}

py::object compress_column(py::module_ &m, py::object X, py::handle misslist,
                           py::handle compress_type) {
    const bool strings = string_mode(compress_type);
    k::Layout layout;
    const k::Matcher markers(misslist);
    if (!is_own(m.attr("compress_string"), "compress_string") ||
        !readable_column(X, misslist, markers, strings, layout))
        return compress_column_steps(m, X, misslist, compress_type);
    py::array a = py::reinterpret_borrow<py::array>(X);
    char *data = static_cast<char *>(a.mutable_data());
    const py::ssize_t n = a.shape(0), stride = a.strides(0);
    const py::ssize_t width = a.itemsize() / 4;
    const bool objects = layout == k::Layout::Object;

    // The text form of element i (its own code points for a str array).
    std::vector<Py_UCS4> aligned;
    auto element_text = [&](py::ssize_t i, py::object &holder) -> k::Text {
        char *p = data + i * stride;
        if (!objects) return k::unicode_element(p, width, aligned);
        PyObject *o = k::object_at(p);
        holder = text_form(o, k::tag_of(o));
        return k::text_of(holder.ptr());
    };
    // Nothing below runs Python code (builtin scalars only, markers read
    // natively), so the buffer stays as it is. Exact strs are answered once
    // per distinct value.
    if (strings && objects) {
        // Decided first, written after: a cell of another type met on the
        // way leaves the column, untouched, to the literal steps. Cells of
        // one text value get one compressed text object.
        struct Write {
            py::ssize_t cell;
            py::object text;
        };
        std::vector<Write> writes;
        k::DistinctMemo<Compressed> memo(kCheapTrial);
        for (py::ssize_t i = 0; i < n; ++i) {
            if (i + 16 < n) __builtin_prefetch(k::object_at(data + (i + 16) * stride));
            PyObject *o = k::object_at(data + i * stride);
            const k::Tag tag = k::tag_of(o);
            if (tag == k::Tag::Other) return compress_column_steps(m, X, misslist, compress_type);
            if (k::is_null(o)) continue;
            if (tag == k::Tag::Str) {
                const Compressed &c = memo.answer(o, [&] { return compress_text(o, markers); });
                if (c.action == Compressed::Write) writes.push_back({i, c.text});
                continue;
            }
            py::object holder;
            const k::Text t = element_text(i, holder);
            if (!k::is_alnum(t) && !markers.contains_text(t))
                writes.push_back({i, k::without_spaces(t)});
        }
        for (const Write &w : writes) k::store_object(data + w.cell * stride, w.text.ptr());
        return X;
    }
    if (strings) {
        std::vector<Py_UCS4> kept;
        for (py::ssize_t i = 0; i < n; ++i) {
            char *p = data + i * stride;
            py::object holder;
            k::Text t = element_text(i, holder);
            if (k::is_alnum(t) || markers.contains_text(t)) continue;
            k::without_spaces(t, kept);
            std::memset(p, 0, static_cast<size_t>(width * 4));
            if (!kept.empty()) std::memcpy(p, kept.data(), kept.size() * 4);
        }
        return X;
    }
    // The results go into an object array; numpy's own typing of the list
    // of them gives that very array as soon as one digest is 2**64 or more
    // (the normal case), and is asked otherwise.
    py::array out = k::new_object_array({n});
    char *slots = static_cast<char *>(out.mutable_data());
    bool any_big = false;
    py::object nan = m.attr("np").attr("nan");
    auto put = [&](py::ssize_t i, PyObject *value) {
        k::store_object(slots + i * static_cast<py::ssize_t>(sizeof(PyObject *)), value);
    };
    auto put_digest = [&](py::ssize_t i, const Md5Digest &bytes, py::handle number) {
        for (size_t b = 0; b < 8; ++b) any_big = any_big || bytes[b] != 0;
        put(i, number.ptr());
    };
    k::DistinctMemo<Digest> memo;
    for (py::ssize_t i = 0; i < n; ++i) {
        if (objects && i + 16 < n) __builtin_prefetch(k::object_at(data + (i + 16) * stride));
        PyObject *o = objects ? k::object_at(data + i * stride) : nullptr;
        if (o && k::tag_of(o) == k::Tag::Other) return compress_column_steps(m, X, misslist, compress_type);
        if (o && k::is_null(o)) {
            put(i, nan.ptr());
        } else if (o && Py_TYPE(o) == &PyUnicode_Type) {
            const Digest &d = memo.answer(o, [&] { return digest_text(o, markers); });
            if (d.skipped) put(i, nan.ptr());
            else put_digest(i, d.bytes, d.number);
        } else {
            py::object holder;
            const k::Text t = element_text(i, holder);
            if (markers.contains_text(t)) put(i, nan.ptr());
            else {
                const Md5Digest bytes = md5_of(holder ? py::object(holder) : py::object(as_str(t)));
                put_digest(i, bytes, digest_number(bytes));
            }
        }
    }
    if (any_big) return std::move(out);
    return m.attr("np").attr("array")(out.attr("tolist")());
}

}  // namespace

void def_compress_string(py::module_ &m) {
    define(
        m, "compress_string", {arg("s"), arg("compress_type", py::str("string"))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            return compress(mod, a[0], a[1]);
        },
        "\n    Compresses a string to either a string without spaces or a int hash\n"
        "    :param s: input string\n    :param compress_type: 'string' or 'hash'\n"
        "    :return: compressed string or int hash\n    ");
}

void def_compress_str_column(py::module_ &m) {
    define(
        m, "compress_str_column", {arg("X"), arg("misslist"), arg("compress_type", py::str("string"))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a[0];
            if (PyList_Check(X.ptr())) X = m.attr("np").attr("asarray")(X);
            if (k::is_plain_ndarray(X)) {
                const char kind = py::reinterpret_borrow<py::array>(X).dtype().kind();
                if (kind != 'O' && kind != 'S' && kind != 'U' && kind != 'V') return X;
            } else {
                py::str kind = X.attr("dtype").attr("kind");
                if (!truth(py::str("OSUV").attr("__contains__")(kind))) return X;
            }
            // String mode writes into X: into a copy of a read-only X.
            if (string_mode(a[2])) X = zk::compat::writable(X);
            return compress_column(mod, X, a[1], a[2]);
        },
        "\n    Compresses a column of strings to a column of strings without whitespaces or a "
        "column of int hashes\n    :param X: input column\n    :param misslist: list of missing "
        "values\n    :param compress_type: 'string' or 'hash'\n    :return: Compressed column\n    ");
}

}  // namespace array_kit
