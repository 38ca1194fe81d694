#include "iso_offsets.hpp"

#include "kernels/arrays.hpp"
#include "kernels/distinct_texts.hpp"
#include "text_scan.hpp"

#include <string_view>
#include <vector>

namespace zk::iso_offsets {

namespace {

using text_scan::digits;

// Length of "YYYY-MM-DD[T ]HH:MM[:SS[.fraction]]" at the start of s.
size_t local_part(std::string_view s) {
    if (!digits(s, 0, 4) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
        !digits(s, 8, 2) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' ||
        !digits(s, 14, 2))
        return 0;
    size_t n = 16;
    if (n < s.size() && s[n] == ':') {
        if (!digits(s, n + 1, 2)) return 0;
        n += 3;
        if (n < s.size() && s[n] == '.') {
            size_t f = n + 1;
            while (f < s.size() && s[f] >= '0' && s[f] <= '9') ++f;
            if (f == n + 1) return 0;
            n = f;
        }
    }
    return n;
}

// An ISO date-time text with an offset: the length of its date-time part
// and its offset in seconds east of UTC.
struct Split {
    size_t local_length;
    int32_t offset_seconds;
};

// The split of one text; false where the text is not of that form.
bool split(std::string_view text, Split &out) {
    const size_t local = local_part(text);
    if (local == 0) return false;
    std::string_view rest = text.substr(local);
    if (rest.size() > 1 && rest[0] == ' ' && rest[1] != 'Z') rest.remove_prefix(1);
    if (!text_scan::utc_offset(rest, out.offset_seconds)) return false;
    out.local_length = local;
    return true;
}

// The text without its offset, a new str.
py::object local_of(std::string_view text, const Split &parts) {
    PyObject *s =
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(parts.local_length));
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

}  // namespace

bool split_column(py::handle values, Column &out) {
    if (!py::isinstance<py::array>(values)) return false;
    py::array a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return false;
    const Py_ssize_t n = a.shape(0);
    py::array local = zk::kernels::new_object_array({n});
    char *cells = static_cast<char *>(local.mutable_data());
    out.offsets_ns.assign(static_cast<size_t>(n), 0);
    // Per distinct text: the text without its offset, and the offset. A
    // column whose first texts are nearly all distinct skips the table.
    zk::kernels::DistinctTexts<std::pair<py::object, int64_t>> seen;
    constexpr Py_ssize_t sample = 4096;
    bool dedupe = true;
    Py_ssize_t texts = 0;
    const Py_ssize_t stride = a.strides(0);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Read as the array is now: making a text may run the garbage
        // collector's finalizers.
        PyObject *v = zk::kernels::object_at(zk::kernels::live_data(a, n) + i * stride);
        char *cell = cells + i * static_cast<Py_ssize_t>(sizeof(PyObject *));
        if (zk::kernels::none_or_nan(v)) {
            zk::kernels::store_object(cell, v);
            continue;
        }
        // The hash of an exact str runs no Python code (and is cached).
        if (!PyUnicode_CheckExact(v) || !PyUnicode_IS_ASCII(v)) return false;
        if (dedupe && texts++ == sample) dedupe = static_cast<Py_ssize_t>(seen.size()) < sample * 9 / 10;
        const std::string_view text(static_cast<const char *>(PyUnicode_DATA(v)),
                                    static_cast<size_t>(PyUnicode_GET_LENGTH(v)));
        if (!dedupe) {
            Split parts;
            if (!split(text, parts)) return false;
            py::object local_text = local_of(text, parts);
            zk::kernels::store_object(cell, local_text.ptr());
            out.offsets_ns[static_cast<size_t>(i)] = int64_t{parts.offset_seconds} * 1000000000;
            continue;
        }
        const Py_hash_t hash = PyObject_Hash(v);
        if (hash == -1) throw py::error_already_set();
        auto *found = seen.find(v, hash);
        if (!found) {
            // Held: making the text below may run the garbage collector.
            py::object held = py::reinterpret_borrow<py::object>(v);
            Split parts;
            if (!split(text, parts)) return false;
            found = &seen.add(std::move(held), hash,
                              {local_of(text, parts), int64_t{parts.offset_seconds} * 1000000000});
        }
        zk::kernels::store_object(cell, found->payload.first.ptr());
        out.offsets_ns[static_cast<size_t>(i)] = found->payload.second;
    }
    if (texts == 0) return false;
    out.local_texts = std::move(local);
    return true;
}

}  // namespace zk::iso_offsets
