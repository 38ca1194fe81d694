#include "date_forms.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/distinct_texts.hpp"
#include "text_scan.hpp"

#include <pybind11/numpy.h>

#include <limits>
#include <string>
#include <string_view>

namespace zk::date_forms {

namespace {

constexpr int64_t day_ns = 86400LL * 1000000000LL;

using text_scan::digit_at;
using text_scan::digits;
using text_scan::number;

// What pandas strips from a date text: ASCII space, tab, line and page breaks.
bool white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string two_digits(int n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

enum class Kind { Other, PlainTime, ClockTime };

// The hour and minute of pandas' time-of-day pattern at the start of s
// ("H:MM" or "HH:MM", hour to 23): the length read, 0 where s does not
// start with one.
size_t clock_prefix(std::string_view s, int &hour, int &minute) {
    size_t at;
    if (digit_at(s, 0) && s.size() > 1 && s[1] == ':')
        at = 1;
    else if (digits(s, 0, 2) && s.size() > 2 && s[2] == ':' && number(s, 0, 2) <= 23)
        at = 2;
    else
        return 0;
    if (!digits(s, at + 1, 2) || number(s, at + 1, 2) > 59) return 0;
    hour = number(s, 0, at);
    minute = number(s, at + 1, 2);
    return at + 3;
}

// The UTC offset that the whole of s writes (text_scan::utc_offset's
// forms), written "Z" or "+HH:MM"; false for anything else.
bool offset_form(std::string_view s, std::string &out) {
    int32_t seconds;
    if (!text_scan::utc_offset(s, seconds)) return false;
    if (s == "Z") {
        out = "Z";
        return true;
    }
    const int32_t east = seconds < 0 ? -seconds : seconds;
    out = std::string(1, s[0]) + two_digits(east / 3600) + ":" + two_digits(east % 3600 / 60);
    return true;
}

// A text that starts with a time of day: PlainTime, with its ISO form on
// 1970-01-01 in `iso`, when it is "H:MM[:SS[(.|,)f]][ ][AM|PM][ ][offset]"
// (white space after it aside); ClockTime for any other text after the
// time. Other where s does not start with a time of day.
Kind time_of_day(std::string_view s, std::string &iso) {
    // pandas ignores white space at the end, as the form below does.
    while (!s.empty() && white_space(s.back())) s.remove_suffix(1);
    int hour, minute;
    size_t at = clock_prefix(s, hour, minute);
    if (at == 0) return Kind::Other;
    int second = 0;
    std::string fraction;
    if (at < s.size() && s[at] == ':') {
        if (!digits(s, at + 1, 2) || number(s, at + 1, 2) > 59) return Kind::ClockTime;
        second = number(s, at + 1, 2);
        at += 3;
        if (at < s.size() && (s[at] == '.' || s[at] == ',') && digit_at(s, at + 1)) {
            size_t end = at + 1;
            while (digit_at(s, end)) ++end;
            fraction = "." + std::string(s.substr(at + 1, end - at - 1));
            at = end;
        }
    }
    auto skip_space = [&] {
        if (at < s.size() && s[at] == ' ') ++at;
    };
    skip_space();
    const size_t after = at + 2;  // past "AM" or "PM"
    if (after <= s.size() && ((s[at] | 0x20) == 'a' || (s[at] | 0x20) == 'p') &&
        (s[at + 1] | 0x20) == 'm' &&
        (after == s.size() || s[after] == ' ' || s[after] == '+' || s[after] == '-' ||
         s[after] == 'Z')) {
        if (hour < 1 || hour > 12) return Kind::ClockTime;
        hour = hour % 12 + ((s[at] | 0x20) == 'p' ? 12 : 0);
        at = after;
        skip_space();
    }
    std::string offset;
    if (at < s.size() && !offset_form(s.substr(at), offset)) return Kind::ClockTime;
    iso = "1970-01-01T" + two_digits(hour) + ":" + two_digits(minute) + ":" + two_digits(second) +
          fraction + offset;
    return Kind::PlainTime;
}

// Every comma between the seconds of a time ("H:MM:SS", "HH:MM:SS" or ISO's
// "THHMMSS") and a digit, which pandas 2 drops with the fraction after it,
// made a point in `out`; false where the text has none.
bool comma_fractions(std::string_view s, std::string &out) {
    bool found = false;
    for (size_t at = s.find(',', 7); at != std::string_view::npos; at = s.find(',', at + 1)) {
        if (!digit_at(s, at + 1)) continue;
        const bool colons = digits(s, at - 2, 2) && s[at - 3] == ':' && digits(s, at - 5, 2) &&
                            s[at - 6] == ':' && digit_at(s, at - 7);
        const bool compact = digits(s, at - 6, 6) && s[at - 7] == 'T';
        if (!colons && !compact) continue;
        if (!found) out = std::string(s);
        out[at] = '.';
        found = true;
    }
    return found;
}

bool names_the_clock(std::string_view s) { return s == "now" || s == "today"; }

void append_utf8(std::string &out, Py_UCS4 c) {
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Whether a text holds a Unicode space (no-break, narrow no-break, thin,
// figure, ideographic and the like). Runs no Python code.
bool holds_unicode_space(PyObject *text) {
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    for (Py_ssize_t i = 0; i < PyUnicode_GET_LENGTH(text); ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c >= 0x80 && Py_UNICODE_ISSPACE(c)) return true;
    }
    return false;
}

// The UTF-8 bytes of a text that UTF-8 can encode, each Unicode space
// written as an ASCII space, so that the rules above read it as one. Runs
// no Python code.
std::string with_ascii_spaces(PyObject *text) {
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    std::string out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (Py_UNICODE_ISSPACE(c)) {
            out += ' ';
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace

Forms normalize(py::handle values) {
    Forms forms{py::reinterpret_borrow<py::object>(values), {}};
    if (!py::isinstance<py::array>(values)) return forms;
    py::array a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return forms;
    const Py_ssize_t n = a.shape(0);
    // Per distinct text: its new form.
    zk::kernels::DistinctTexts<py::object> seen;
    py::object copy;  // made at the first text that changes
    char *cells = nullptr;
    std::string iso;
    forms.immutable = true;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Read as the array is now: making a new text may run the garbage
        // collector's finalizers.
        PyObject *v = zk::kernels::object_at(zk::kernels::live_data(a, n) + i * a.strides(0));
        forms.immutable = forms.immutable && zk::kernels::is_immutable_scalar(v);
        if (!PyUnicode_Check(v)) continue;
        std::string_view text;
        std::string spaced;
        bool respaced = false;
        if (PyUnicode_IS_ASCII(v)) {
            if (!PyUnicode_CheckExact(v)) continue;
            text = std::string_view(static_cast<const char *>(PyUnicode_DATA(v)),
                                    static_cast<size_t>(PyUnicode_GET_LENGTH(v)));
        } else {
            Py_ssize_t size;
            // The text's own UTF-8 bytes, kept by it (no Python code runs here).
            const char *utf8 = PyUnicode_AsUTF8AndSize(v, &size);
            if (!utf8) {
                PyErr_Clear();
                forms.unencodable = true;
                continue;
            }
            if (!PyUnicode_CheckExact(v)) continue;
            respaced = holds_unicode_space(v);
            if (respaced) spaced = with_ascii_spaces(v);
            text = respaced ? std::string_view(spaced)
                            : std::string_view(utf8, static_cast<size_t>(size));
        }
        if (names_the_clock(text)) {
            py::object clock_text = py::reinterpret_borrow<py::object>(v);
            raise_with(PyExc_ValueError,
                       py::str("{!r} names the moment the code runs, not a date: its features "
                               "would change with the day.")
                           .attr("format")(clock_text));
        }
        const Kind kind = time_of_day(text, iso);
        if (kind == Kind::ClockTime) forms.clock_rows.push_back(i);
        if (kind != Kind::PlainTime && !comma_fractions(text, iso)) {
            if (!respaced) continue;
            iso = spaced;
        }
        // One new text per distinct text.
        const Py_hash_t hash = PyObject_Hash(v);
        if (hash == -1) throw py::error_already_set();
        auto *found = seen.find(v, hash);
        if (!found) {
            // Held: making the new text may run the garbage collector.
            py::object held = py::reinterpret_borrow<py::object>(v);
            found = &seen.add(std::move(held), hash, py::str(iso));
        }
        PyObject *form = found->payload.ptr();
        if (!copy) {
            copy = zk::kernels::owned_copy(a);
            cells = static_cast<char *>(copy.cast<py::array>().mutable_data());
        }
        zk::kernels::store_object(cells + i * static_cast<Py_ssize_t>(sizeof(PyObject *)), form);
    }
    if (copy) forms.texts = std::move(copy);
    return forms;
}

void read_on_1970(py::handle values, const std::vector<Py_ssize_t> &clock_rows,
                  int64_t *wall_clock, int64_t *instants) {
    if (clock_rows.empty()) return;
    // The texts, owned before any Python code runs.
    py::array a = py::reinterpret_borrow<py::array>(values);
    std::vector<std::pair<Py_ssize_t, py::object>> rows;
    for (Py_ssize_t row : clock_rows) {
        if (row >= a.shape(0)) raise(PyExc_ValueError, "the dates do not match their texts");
        rows.emplace_back(row, py::reinterpret_borrow<py::object>(zk::kernels::object_at(
                                   static_cast<const char *>(a.data()) + row * a.strides(0))));
    }
    py::object parse = import("dateutil.parser").attr("parse");
    py::object day_one = import_from("datetime", "datetime")(1970, 1, 1);
    const int64_t ordinal_1970 = day_one.attr("toordinal")().cast<int64_t>();
    py::dict days_of;  // per distinct text: days from 1970-01-01 to the day it names
    for (auto &[row, text] : rows) {
        const int64_t wall = wall_clock[row];
        if (wall == std::numeric_limits<int64_t>::min()) continue;
        int64_t days = 0;
        if (days_of.contains(text)) {
            days = days_of[text].cast<int64_t>();
        } else {
            try {
                py::object date = parse(text, py::arg("default") = day_one,
                                        py::arg("ignoretz") = true);
                days = date.attr("toordinal")().cast<int64_t>() - ordinal_1970;
            } catch (py::error_already_set &e) {
                // pandas read the text on today's date; a day that cannot be
                // shown to be the text's own is refused.
                if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError)) throw;
                raise_with(PyExc_ValueError,
                           py::str("{!r} starts with a time of day and names no day that can "
                                   "be read: its features would change with the day.")
                               .attr("format")(text));
            }
            days_of[text] = py::int_(days);
        }
        const int64_t offset = wall - instants[row];  // both dates of one text: within a day
        int64_t time = wall % day_ns;
        if (time < 0) time += day_ns;
        // In 128 bits: the start of 1677-09-21 lies before the range that
        // its times reach.
        const __int128 moved = static_cast<__int128>(days) * day_ns + time;
        const __int128 instant = moved - offset;
        auto in_range = [](__int128 t) {
            return t > std::numeric_limits<int64_t>::min() &&
                   t <= std::numeric_limits<int64_t>::max();
        };
        if (!in_range(moved) || !in_range(instant))
            raise(import("pandas").attr("errors").attr("OutOfBoundsDatetime").ptr(),
                  "Out of bounds nanosecond timestamp: " + py::repr(text).cast<std::string>());
        wall_clock[row] = static_cast<int64_t>(moved);
        instants[row] = static_cast<int64_t>(instant);
    }
}

}  // namespace zk::date_forms
