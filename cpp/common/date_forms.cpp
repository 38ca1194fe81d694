#include "date_forms.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/distinct_texts.hpp"
#include "mail_dates.hpp"
#include "pandas_texts.hpp"
#include "text_scan.hpp"

#include <pybind11/numpy.h>

#include <datetime.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zk::date_forms {

namespace {

using text_scan::digit_at;
using text_scan::digits;
using text_scan::number;

// ASCII white space as Python's str.isspace() tells it.
bool white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

std::string two_digits(int n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

enum class Kind { Other, PlainTime, ClockTime };

size_t clock_prefix(std::string_view s, int &hour, int &minute);

// Whether s starts with a time of day, white space aside.
bool starts_with_clock(std::string_view s) {
    while (!s.empty() && white_space(s.front())) s.remove_prefix(1);
    int hour, minute;
    return clock_prefix(s, hour, minute) != 0;
}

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
// forms, "UTC", "GMT" or "z"), written "Z" or "+HH:MM"; false for anything
// else.
bool offset_form(std::string_view s, std::string &out) {
    if (s == "UTC" || s == "GMT" || s == "z") {  // the zone names read as UTC
        out = "Z";
        return true;
    }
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
    // pandas ignores white space at either end, as the form below does.
    while (!s.empty() && white_space(s.front())) s.remove_prefix(1);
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

// Whether s names the moment the code runs rather than a date.
bool names_the_clock(std::string_view s) {
    if (s.size() > 16) return false;  // "today" within white space, at most
    while (!s.empty() && white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && white_space(s.back())) s.remove_suffix(1);
    return s == "now" || s == "today";
}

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

// Whether a non-ASCII text holds white space other than one ASCII space
// (a tab, a no-break space, two spaces, ...). Runs no Python code.
bool holds_odd_space(PyObject *text) {
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    bool after_space = false;
    for (Py_ssize_t i = 0; i < PyUnicode_GET_LENGTH(text); ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        const bool space = Py_UNICODE_ISSPACE(c);
        if (space && (c != ' ' || after_space)) return true;
        after_space = space;
    }
    return false;
}

// The UTF-8 bytes of a text that UTF-8 can encode, each run of white space
// written as one ASCII space, so that the rules here read it as one (and
// pandas reads a date and its time apart by one space as ISO, to the
// nanosecond); each white space as one where `runs` is false. Runs no
// Python code.
std::string with_ascii_spaces(PyObject *text, bool runs = true) {
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    std::string out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (Py_UNICODE_ISSPACE(c)) {
            if (!runs || out.empty() || out.back() != ' ') out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a word may be read as a zone name by pandas' reader of texts that
// are not ISO (dateutil's): up to five upper-case letters that are no
// month, weekday or meridian, which it reads first.
bool may_name_a_zone(std::string_view word) {
    if (word.size() > 5) return false;
    for (char c : word)
        if (c < 'A' || c > 'Z') return false;
    static const char *const words[] = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "SEPT", "OCT", "NOV",
        "DEC", "MARCH", "APRIL", "JUNE", "JULY", "MON", "TUE", "WED", "THU", "FRI", "SAT",
        "SUN", "AM", "PM", "A", "P"};
    for (const char *w : words)
        if (word == w) return false;
    return true;
}

// What one walk over a text's bytes tells.
struct Traits {
    bool odd_space = false;     // white space other than one ASCII space
    bool comma = false;         // a comma (perhaps before a fraction)
    bool zone_letters = false;  // an upper-case letter that may start a zone name
    bool offset_marks = false;  // "+", "Z" or "z", or "-" after a time
};

// What each byte is to traits_of: most (digits, lower-case letters but
// "z", '.', '/', UTF-8's bytes) tell nothing, nor does a space that no white
// space follows; a word is read whole from its first capital or "z".
enum ByteKind : unsigned char { plain, odd_white, space, comma, colon, offset_mark, minus, letter };

struct ByteKinds {
    unsigned char of[256] = {};
    ByteKinds() {
        for (int c = 0; c < 256; ++c) {
            if (c != ' ' && white_space(static_cast<char>(c))) of[c] = odd_white;
            if (c >= 'A' && c <= 'Z') of[c] = letter;
        }
        of[static_cast<unsigned char>(' ')] = space;
        of[static_cast<unsigned char>(',')] = comma;
        of[static_cast<unsigned char>(':')] = colon;
        of[static_cast<unsigned char>('+')] = offset_mark;
        of[static_cast<unsigned char>('z')] = letter;
        of[static_cast<unsigned char>('-')] = minus;
    }
};

// Whether the 'T' at s[at, end) may be ISO's mark between a date and its
// time: digits after it, and before it, from the text's start, a date of
// numbers alone (apart by "-", "/", "." or white space) that writes at most
// a year, a month and a day ("YYYYMMDD" or "YYMMDD" writes all three).
// Before any other 'T' pandas' reader of texts that are not ISO (dateutil's)
// may have read an hour ("13:29:22T76", "20h59T88", "11 AM 89-10T14:04",
// "Jan 5 2020 10T14:04", "20200105 10T14:04"), after which it reads the 'T'
// as a zone name, as pandas 3 does.
bool iso_time_mark(std::string_view s, size_t at, size_t end) {
    if (at == 0 || !digit_at(s, at - 1) || !digit_at(s, end)) return false;
    size_t i = 0, parts = 0;
    while (i < at && white_space(s[i])) ++i;
    while (i < at) {
        const size_t start = i;
        while (digit_at(s, i)) ++i;
        const size_t size = i - start;
        if (size == 0 || (size > 4 && size != 6 && size != 8)) return false;
        parts += size > 4 ? 3 : 1;
        if (parts > 3) return false;
        if (i == at) return true;
        if (s[i] != '-' && s[i] != '/' && s[i] != '.' && !white_space(s[i])) return false;
        ++i;
    }
    return false;
}

Traits traits_of(std::string_view s) {
    static const ByteKinds kinds;
    Traits t;
    bool timed = false;  // past a ':' or an ISO 'T'
    for (size_t i = 0; i < s.size(); ++i) {
        switch (kinds.of[static_cast<unsigned char>(s[i])]) {
        case plain:
            break;
        case odd_white:
            t.odd_space = true;
            break;
        case space:  // one space is plain; a run of white space is not
            t.odd_space = t.odd_space || (i + 1 < s.size() && white_space(s[i + 1]));
            break;
        case comma:
            t.comma = true;
            break;
        case colon:
            timed = true;
            break;
        case offset_mark:
            t.offset_marks = true;
            break;
        case minus:
            t.offset_marks = t.offset_marks || timed;
            break;
        case letter: {
            size_t end = i + 1;
            while (end < s.size() && ascii_letter(s[end])) ++end;
            const std::string_view word = s.substr(i, end - i);
            // ISO's 'T' between the date and the time names no zone; "Z"
            // and "z" alone are UTC.
            if (word == "T" && !timed && iso_time_mark(s, i, end))
                timed = true;
            else if (word == "Z" || word == "z")
                t.offset_marks = true;
            else
                t.zone_letters = t.zone_letters || may_name_a_zone(word);
            i = end - 1;
            break;
        }
        }
    }
    return t;
}

// How a text's numeric date "A-B-YYYY" can be read (below).
enum class Written { other, either, day_first, month_first };

// A run of digits of a text.
struct Run {
    size_t at = 0, size = 0;
    size_t end() const { return at + size; }
};

// The run of digits that starts at `at` (empty where s[at] is no digit).
Run run_at(std::string_view s, size_t at) {
    size_t end = at;
    while (digit_at(s, end)) ++end;
    return {at, end - at};
}

// Whether a run of digits belongs to a time of day: it stands beside a
// ':', or after a point or comma that follows such a run (a fraction).
bool time_run(std::string_view s, const Run &r, const Run &before, bool before_timed) {
    if ((r.at > 0 && s[r.at - 1] == ':') || (r.end() < s.size() && s[r.end()] == ':')) return true;
    return before_timed && before.size > 0 && before.end() + 1 == r.at &&
           (s[before.end()] == '.' || s[before.end()] == ',');
}

// A text's date written with numbers, "A-B-Y" ("-", "/" or ".", the
// dots perhaps followed by spaces, a 2- or 4-digit year): the first
// numbers of the text that are not a time of day, whatever stands around
// them (a weekday, a time before or after, a comma, a semicolon, a final
// dot). How it can be read, and where its numbers stand.
struct NumericDate {
    Written written = Written::other;
    Run a, b, year;
};

NumericDate numeric_date(std::string_view s) {
    // The first run of digits that is no part of a time of day.
    Run before, a;
    bool before_timed = false;
    for (size_t at = 0; at < s.size(); ++at) {
        if (!digit_at(s, at)) continue;
        const Run r = run_at(s, at);
        const bool timed = time_run(s, r, before, before_timed);
        if (!timed) {
            a = r;
            break;
        }
        before = r;
        before_timed = timed;
        at = r.end();
    }
    NumericDate date;
    if (a.size == 0 || a.size > 2) return date;
    // Not the end of another number, nor an offset.
    if (a.at > 0) {
        const char c = s[a.at - 1];
        if (c == '+' || c == '-' || c == '/' || (c == '.' && !(a.at > 1 && ascii_letter(s[a.at - 2]))))
            return date;
    }
    size_t at = a.end();
    if (at >= s.size() || (s[at] != '-' && s[at] != '/' && s[at] != '.')) return date;
    const char separator = s[at];
    auto past_separator = [&] {
        if (at >= s.size() || s[at] != separator) return false;
        ++at;
        if (separator == '.')
            while (at < s.size() && s[at] == ' ') ++at;
        return true;
    };
    past_separator();
    const Run b = run_at(s, at);
    if (b.size == 0 || b.size > 2) return date;
    at = b.end();
    if (!past_separator()) return date;
    const Run year = run_at(s, at);
    if (year.size != 2 && year.size != 4) return date;
    at = year.end();
    const bool ends = at == s.size() || white_space(s[at]) || s[at] == ',' || s[at] == ';' ||
                      (s[at] == '.' && !digit_at(s, at + 1)) ||
                      (s[at] == 'T' && digit_at(s, at + 1));
    const int day_or_month = number(s, a.at, a.size), other = number(s, b.at, b.size);
    if (!ends || day_or_month < 1 || other < 1 || day_or_month > 31 || other > 31) return date;
    date.a = a;
    date.b = b;
    date.year = year;
    if (day_or_month <= 12 && other <= 12)
        date.written = Written::either;
    else if (other <= 12)
        date.written = Written::day_first;
    else if (day_or_month <= 12)
        date.written = Written::month_first;
    return date;
}

// The text with the first two numbers of its numeric date swapped.
std::string day_and_month_swapped(std::string_view s, const NumericDate &date) {
    std::string out(s.substr(0, date.a.at));
    out += s.substr(date.b.at, date.b.size);
    out += s.substr(date.a.end(), date.b.at - date.a.end());
    out += s.substr(date.a.at, date.a.size);
    out += s.substr(date.b.end());
    return out;
}

// Where a text's year stands when it has only two digits, which pandas
// and dateutil give the century of a window around the year they were
// imported in: `written`, no such year; `numeric_date`, the year of its
// numeric date, with nothing but times and offsets beside; `ask`, somewhere
// only dateutil's reading tells.
enum class Century { written, numeric_date, ask };

// Whether a run of digits after a '+', or after a '-' that follows a time,
// writes a UTC offset.
bool offset_run(std::string_view s, const Run &r, bool before_timed) {
    return r.at > 0 && (s[r.at - 1] == '+' || (s[r.at - 1] == '-' && before_timed));
}

// Calls f(run, timed, offset) for each run of digits of s.
template <class F>
void for_each_run(std::string_view s, F f) {
    Run before;
    bool before_timed = false;
    for (size_t at = 0; at < s.size(); ++at) {
        if (!digit_at(s, at)) continue;
        const Run r = run_at(s, at);
        const bool timed = time_run(s, r, before, before_timed);
        f(r, timed, offset_run(s, r, before_timed));
        before = r;
        before_timed = timed;
        at = r.end();
    }
}

Century century_of(std::string_view s, const NumericDate &date) {
    // A bare number ("99", "47.29") holds no date: pandas refuses it.
    if (pandas_texts::not_likely_a_date(s)) return Century::written;
    if (date.written != Written::other) {
        if (date.year.size == 4) return Century::written;
        bool alone = true;
        for_each_run(s, [&](const Run &r, bool timed, bool offset) {
            const bool dated = r.at == date.a.at || r.at == date.b.at || r.at == date.year.at;
            alone = alone && (dated || timed || offset);
        });
        return alone ? Century::numeric_date : Century::ask;
    }
    // dateutil reads a year, day or month of one, two or six digits
    // ("YYMMDD") with a century to settle, unless a number of more digits
    // among its first three (a year such as 2020) writes it.
    bool short_number = false, century = false;
    int numbers = 0;
    for_each_run(s, [&](const Run &r, bool timed, bool offset) {
        if (timed || offset) return;
        if (r.size <= 2 || r.size == 6)
            short_number = true;
        else if (numbers < 3)
            century = true;
        numbers += r.size == 6 ? 3 : 1;
    });
    return short_number && !century ? Century::ask : Century::written;
}

std::string four_digits(int year) { return std::to_string(year); }

// The year that a two-digit year names on any day, as strptime's "%y".
int with_century(int two_digits) { return two_digits + (two_digits <= 68 ? 2000 : 1900); }

// The fields of a dateutil reading (year, month, day, hour, minute, second,
// microsecond), those it lacks as pandas completes them (month and day 1,
// the others 0); false where they make no date.
bool date_fields(py::handle read, long (&fields)[7]) {
    static const char *const names[] = {"year",   "month",  "day",        "hour",
                                        "minute", "second", "microsecond"};
    static const long highest[] = {9999, 12, 31, 23, 59, 59, 999999};
    for (size_t i = 0; i < std::size(names); ++i) {
        py::object value = read.attr(names[i]);
        fields[i] = i == 1 || i == 2 ? 1 : 0;
        if (value.is_none()) continue;
        int overflow = 0;
        fields[i] = PyLong_AsLongAndOverflow(value.ptr(), &overflow);
        if (fields[i] == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow || fields[i] < (i == 1 || i == 2 ? 1 : 0) || fields[i] > highest[i])
            return false;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const long year = fields[0], month = fields[1];
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return fields[2] <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Two-digit years written with their century, so that a text names one
// date on any day: 00-68 are 2000-2068, 69-99 1969-1999. Only a text that
// holds a date gets one: a text pandas refuses stays as it is.
class Centuries {
public:
    // The text `text` (the form of `original`) with its two-digit year, if
    // any, written with four digits. ValueError where dateutil reads a
    // two-digit year that no number of the text gives back.
    std::string settled(py::handle original, const std::string &text) {
        const NumericDate date = numeric_date(text);
        switch (century_of(text, date)) {
        case Century::written:
            return text;
        case Century::numeric_date:
            return text.substr(0, date.year.at) +
                   four_digits(with_century(number(text, date.year.at, 2))) +
                   text.substr(date.year.at + 2);
        case Century::ask:
            break;
        }
        py::object read = dateutil_.read(text);
        // Only fields that make a date, as pandas builds one of them: it
        // refuses a text whose fields do not ("15.01 60", its month 15).
        long read_fields[7];
        if (read.is_none() || read.attr("year").is_none() ||
            truthy(read.attr("century_specified")) || !date_fields(read, read_fields))
            return text;
        // dateutil's century comes in hundreds: the two digits are the rest.
        const int two = static_cast<int>(read_fields[0] % 100);
        const int year = with_century(two);
        // The number that dateutil read as the year: the only one that can
        // be, else the one whose four digits give the same reading, with
        // that year.
        std::vector<std::string> candidates;
        for_each_run(text, [&](const Run &r, bool timed, bool offset) {
            if (timed || offset) return;
            const size_t size = r.size == 6 ? 2 : r.size;  // "YYMMDD"'s "YY"
            if ((r.size > 2 && r.size != 6) || number(text, r.at, size) != two) return;
            candidates.push_back(text.substr(0, r.at) + four_digits(year) +
                                 text.substr(r.at + size));
        });
        if (candidates.size() == 1) return candidates.front();
        std::string found;
        for (std::string &candidate : candidates) {
            py::object again = dateutil_.read(candidate);
            if (!again.is_none() && equals(again.attr("year"), py::int_(year)) &&
                fields(again).equal(fields(read))) {
                found = std::move(candidate);
                break;
            }
        }
        if (found.empty())
            raise_with(PyExc_ValueError,
                       py::str("{!r} has a two-digit year that its other numbers hide: its century "
                               "cannot be settled.")
                           .attr("format")(original));
        return found;
    }

private:
    // What a reading gives besides its year.
    static py::tuple fields(py::handle read) {
        static const char *const names[] = {"month", "day",         "weekday", "hour",
                                            "minute", "second", "microsecond", "ampm",
                                            "tzname", "tzoffset"};
        py::tuple out(std::size(names));
        for (size_t i = 0; i < std::size(names); ++i) out[i] = read.attr(names[i]);
        return out;
    }

    pandas_texts::DateutilReader dateutil_;
};

[[noreturn]] void refuse(const char *format, py::handle text) {
    raise_with(PyExc_ValueError, py::str(format).attr("format")(text));
}

// What pandas' reader of texts that are not ISO (dateutil's) makes of a
// text: the zone it names and whether it names a full date. Asked only of
// texts that may name a zone or start with a time of day.
class Dateutil {
public:
    // The text's new form: a UTC zone name (UTC, GMT, Z) written "+00:00",
    // which pandas reads as UTC on every machine (it reads the machine's own
    // zone name as the machine's zone); a time of day followed by no date
    // (other words, a meridian) read on 1970-01-01. ValueError for any
    // other zone name, for a UTC name beside another offset, and for a time
    // of day followed by less than a full date (pandas completes it from
    // today). `offset` receives the text's UTC offset in seconds, or None.
    std::string checked(py::handle original, const std::string &text, bool starts_with_time,
                        py::object &offset) {
        // A text it cannot read: pandas refuses it as well.
        py::object read = dateutil_.read(text);
        if (read.is_none()) return text;
        py::object zone = read.attr("tzname");
        std::string out = text;
        if (!zone.is_none()) {
            const std::string name =
                PyUnicode_Check(zone.ptr()) ? zone.cast<std::string>() : std::string();
            if (name != "UTC" && name != "GMT" && name != "Z" && name != "z")
                raise_with(PyExc_ValueError,
                           py::str(std::string("Parsed string \"{}") + unknown_zone_refusal +
                                   "{}\".")
                               .attr("format")(original, zone));
            out = with_utc_offset(original, text, name);
        }
        offset = read.attr("tzoffset");
        if (!starts_with_time) return out;
        const bool year = !read.attr("year").is_none(), month = !read.attr("month").is_none(),
                   day = !read.attr("day").is_none();
        if (!year && !month && !day && read.attr("weekday").is_none())
            return "1970-01-01 " + out;
        if (!year || !month || !day)
            refuse("{!r} starts with a time of day and names no full date: its features would "
                   "change with the day.",
                   original);
        return out;
    }

    // dateutil's reading of a text, None where it reads none.
    py::object reading(const std::string &text) { return dateutil_.read(text); }

private:
    // The text with the word `name` (the last one, letters around it aside)
    // written "+00:00"; ValueError where it stands in parentheses, after
    // another offset ("-0300 (UTC)"), which pandas would drop.
    static std::string with_utc_offset(py::handle original, const std::string &text,
                                       const std::string &name) {
        auto letter = [&](size_t i) { return std::isalpha(static_cast<unsigned char>(text[i])); };
        for (size_t at = text.rfind(name); at != std::string::npos;
             at = at == 0 ? std::string::npos : text.rfind(name, at - 1)) {
            const size_t end = at + name.size();
            if ((at > 0 && letter(at - 1)) || (end < text.size() && letter(end))) continue;
            if (at > 0 && text[at - 1] == '(')
                raise_with(PyExc_ValueError,
                           py::str(std::string("{!r}") + utc_name_beside_offset_refusal +
                                   "{}: its instant is unknown.")
                               .attr("format")(original, name));
            return text.substr(0, at) + "+00:00" + text.substr(end);
        }
        return text;
    }

    pandas_texts::DateutilReader dateutil_;
};

// A text's new form, and whether it may carry a UTC offset.
struct Form {
    py::object text;  // the text itself where it does not change
    bool offset = false;
    py::object seconds;  // the UTC offset read as pandas reads it (None for none), if read
    bool refused = false;  // pandas refuses the text: no rule gives it a date
};

[[noreturn]] void refuse_odd_quarter(py::handle text) {
    refuse("{!r} writes a quarter whose year is not written with digits alone: its date is "
           "unclear.",
           text);
}

// Whether s starts with a minus sign followed by more, white space aside:
// pandas 3 reads such a text as a year before year 1 or not at all, where
// pandas 2 drops the sign ("-3 Apr 2073", "-,56"). A lone minus sign (a
// marker of a missing value) is left to pandas, which refuses it as it
// refuses any text it cannot parse.
bool starts_with_minus(std::string_view s) {
    while (!s.empty() && white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && white_space(s.back())) s.remove_suffix(1);
    return s.size() > 1 && s[0] == '-';
}

// Whether a run of white space stands within s (not at either end).
bool inner_space_run(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s.find("  ") != std::string_view::npos;
}

// The form of the text `original`, whose characters (white space as ASCII
// spaces) are `text`; `rewritten`: they differ from the original's.
Form form_of(py::handle original, std::string_view text, const Traits &traits, bool rewritten,
             Dateutil &dateutil) {
    if (names_the_clock(text))
        refuse("{!r} names the moment the code runs, not a date: its features would change "
               "with the day.",
               original);
    if (starts_with_minus(text) && !pandas_texts::not_likely_a_date(text))
        refuse("{!r} starts with a minus sign: it holds no date of the nanosecond range.",
               original);
    std::string out;
    // A date as mail and web headers write it: its ISO form, which needs no
    // reading by dateutil.
    if (mail_dates::iso_form(text, out)) return {py::str(out), true};
    // A quarter: its first day, which pandas reads without a warning.
    switch (pandas_texts::quarter_of(text, out, with_century)) {
    case pandas_texts::Quarter::plain:
        return {py::str(out), false};
    case pandas_texts::Quarter::odd:
        refuse_odd_quarter(original);
    case pandas_texts::Quarter::none:
        break;
    }
    const Kind kind = time_of_day(text, out);
    if (kind == Kind::PlainTime) return {py::str(out), traits_of(out).offset_marks};
    Form form{py::reinterpret_borrow<py::object>(original), traits.offset_marks};
    bool changed = rewritten;
    if (comma_fractions(text, out)) {
        // A text that pandas refuses with its comma ("09:20:16,11.87 Oct")
        // is not made a date by a point.
        const std::string with_comma(text);
        if (dateutil.reading(with_comma).is_none())
            return {py::str(with_comma), traits.offset_marks, py::object(), true};
        changed = true;
    } else {
        out = std::string(text);
    }
    if (traits.zone_letters || kind == Kind::ClockTime) {
        py::object seconds;
        std::string checked = dateutil.checked(original, out, kind == Kind::ClockTime, seconds);
        form.offset = form.offset || !seconds.is_none();
        form.seconds = seconds;
        if (checked != out) {
            out = std::move(checked);
            changed = true;
        }
    }
    // A run of white space within a text that pandas' reader of other texts
    // (dateutil's) reads apart from one space, so that it refuses the text
    // ("20:16 08  AM" holds no meridian there): the text with each white
    // space as a space, which pandas refuses as well.
    if (traits.odd_space) {
        std::string each = with_ascii_spaces(original.ptr(), false), iso;
        if (inner_space_run(each)) {
            if (pandas_texts::quarter_of(each, iso, with_century) != pandas_texts::Quarter::none)
                refuse_odd_quarter(original);  // its year holds white space
            if (dateutil.reading(each).is_none())
                return {py::str(each), traits.offset_marks, py::object(), true};
        }
    }
    if (changed) form.text = py::str(out);
    return form;
}

// Whether s may hold a fraction of a second that pandas' reader of texts
// that are not ISO (dateutil's) reads in another form than "H:MM:SS.f"
// ("103415.5", "10:4:15.5", "34m15.5", "15.5s", "10:4:15,5"), which pandas
// 2 drops where it is a whole number of milliseconds. A quick look that
// may say yes of other texts.
bool may_hold_odd_fraction(std::string_view s) {
    for (size_t at = s.find_first_of(".,"); at != std::string_view::npos;
         at = s.find_first_of(".,", at + 1)) {
        if (at == 0 || !digit_at(s, at - 1) || !digit_at(s, at + 1)) continue;
        size_t start = at - 1;
        while (start > 0 && digit_at(s, start - 1)) --start;
        const char before = start > 0 ? s[start - 1] : ' ';
        // "H:MM:SS.f", whose fraction pandas 2 reads itself.
        if (s[at] == '.' && at - start == 2 && start >= 5 && before == ':' &&
            digits(s, start - 3, 2) && s[start - 4] == ':' && digit_at(s, start - 5))
            continue;
        size_t end = at + 1;
        while (digit_at(s, end)) ++end;
        // A seconds' label after the number ("s", "sec"), a minutes' one
        // before it ("m", "minutes"), perhaps a space apart.
        const size_t after = end < s.size() && s[end] == ' ' ? end + 1 : end;
        const size_t label = before == ' ' && start >= 2 ? start - 2 : start - 1;
        const bool seconds_label = after < s.size() && (s[after] | 0x20) == 's';
        const bool minutes_label =
            start > 0 && ((s[label] | 0x20) == 'm' || (s[label] | 0x20) == 's');
        if (at - start == 6 || before == ':' || seconds_label || minutes_label) return true;
    }
    return false;
}

// Whether pandas reads a text by its ISO reader (pandas 2 as pandas 3, to
// the nanosecond): "20200105T103415.123456789".
bool read_as_iso(const std::string &text) {
    try {
        import("pandas").attr("to_datetime")(py::make_tuple(text), py::arg("format") = "ISO8601");
        return true;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError)) throw;
        return false;
    }
}

// The ISO form of a text with a fraction of a second that may_hold_odd_fraction
// tells, as pandas 3 reads it: dateutil's reading, completed as pandas
// completes it (month and day 1, the time 0), with its UTC offset, which
// `offset` receives (seconds, or None). False where dateutil reads no
// fraction, no date (a weekday without a day among them) or a zone name
// other than UTC's: pandas 2 and 3 read such a text alike, or refuse it
// alike; a text that pandas' ISO reader reads is left as it is too.
bool with_kept_fraction(const std::string &text, Dateutil &dateutil, std::string &iso,
                        py::object &offset) {
    py::object read = dateutil.reading(text);
    long f[7];
    if (read.is_none() || read.attr("year").is_none() ||
        (!read.attr("weekday").is_none() && read.attr("day").is_none()) || !date_fields(read, f) ||
        f[0] < 1 || f[6] == 0 || read_as_iso(text))
        return false;
    py::object zone = read.attr("tzname"), seconds = read.attr("tzoffset");
    long east = 0;
    if (!seconds.is_none()) {
        int overflow = 0;
        east = PyLong_AsLongAndOverflow(seconds.ptr(), &overflow);
        if (east == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow || east <= -86400 || east >= 86400 || east % 60 != 0) return false;
    }
    if (!zone.is_none()) {
        const std::string name =
            PyUnicode_Check(zone.ptr()) ? zone.cast<std::string>() : std::string();
        if ((name != "UTC" && name != "GMT" && name != "Z" && name != "z") || east != 0)
            return false;
        east = 0;
        seconds = py::int_(0);
    }
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld.%06ld", f[0], f[1],
                  f[2], f[3], f[4], f[5], f[6]);
    iso = buffer;
    if (!seconds.is_none()) {
        const long minutes = (east < 0 ? -east : east) / 60;
        iso += std::string(east < 0 ? "-" : "+") + two_digits(static_cast<int>(minutes / 60)) +
               ":" + two_digits(static_cast<int>(minutes % 60));
    }
    offset = seconds;
    return true;
}

// Whether a text that numeric_date does not place may still write its day
// and month as numbers ("17 08 1984"): two numbers of one or two digits
// that are no time of day nor offset, the first of its numbers (a year
// first, as ISO writes it, is read as it stands).
bool may_write_numeric_day_and_month(std::string_view s) {
    int short_numbers = 0;
    bool year_first = false;
    for_each_run(s, [&](const Run &r, bool timed, bool offset) {
        if (timed || offset) return;
        year_first = year_first || (short_numbers == 0 && r.size > 2);
        if (r.size <= 2) ++short_numbers;
    });
    return short_numbers >= 2 && !year_first;
}

// Whether a word of s names a month ("Jan", "june", ...).
bool names_a_month(std::string_view s) {
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t at = 0; at < s.size(); ++at) {
        if (!ascii_letter(s[at]) || (at > 0 && ascii_letter(s[at - 1]))) continue;
        if (at + 3 > s.size()) return false;
        const char word[3] = {static_cast<char>(s[at] | 0x20), static_cast<char>(s[at + 1] | 0x20),
                              static_cast<char>(s[at + 2] | 0x20)};
        for (const char *m : months)
            if (std::string_view(word, 3) == m) return true;
    }
    return false;
}

// How pandas' reader (dateutil's) reads the day and month of a text that
// numeric_date does not place, told by the numbers its readings take as
// day and month: day_first or month_first where its numbers fit that
// order only, either where day first reads it otherwise than month first
// (it cannot be written the other way round: only a month-first column may
// hold it), other where its order does not matter.
class UnplacedDates {
public:
    Written written(const std::string &text) {
        auto found = memo_.find(text);
        if (found != memo_.end()) return found->second;
        const Written w = read(text);
        memo_.emplace(text, w);
        return w;
    }

private:
    Written read(const std::string &text) {
        if (names_a_month(text)) return Written::other;
        py::object month_first = dateutil_.read(text), day_first = dateutil_.read(text, true);
        if (month_first.is_none() || day_first.is_none()) return Written::other;
        py::object month = month_first.attr("month"), day = month_first.attr("day");
        if (month.is_none() || day.is_none()) return Written::other;
        if (!equals(month, day_first.attr("month")) || !equals(day, day_first.attr("day")))
            return Written::either;
        // One reading: the order its first number shows, where the day is
        // no month.
        // A day or month of many digits is none: pandas refuses its text.
        long d, m;
        if (!as_long(day, d) || !as_long(month, m) || d <= 12) return Written::other;
        long first = -1;
        for_each_run(text, [&](const Run &r, bool timed, bool offset) {
            if (first < 0 && !timed && !offset) first = number(text, r.at, r.size);
        });
        return first == d ? Written::day_first : first == m ? Written::month_first : Written::other;
    }

    static bool as_long(py::handle number, long &out) {
        int overflow = 0;
        out = PyLong_AsLongAndOverflow(number.ptr(), &overflow);
        if (out == -1 && PyErr_Occurred()) throw py::error_already_set();
        return overflow == 0;
    }

    std::unordered_map<std::string, Written> memo_;
    pandas_texts::DateutilReader dateutil_;
};

// The form's two-digit year, if any, written with its century.
void settle_century(py::handle original, Form &form, Centuries &centuries) {
    Py_ssize_t size;
    const char *utf8 = PyUnicode_AsUTF8AndSize(form.text.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    const std::string text(utf8, static_cast<size_t>(size));
    std::string settled = centuries.settled(original, text);
    if (settled != text) form.text = py::str(settled);
}

// Whether an ASCII text is a plain ISO date or date-time
// ("YYYY-MM-DD[T| ]HH:MM:SS.f", then perhaps a UTC offset "Z", "+HH",
// "+HHMM" or "+HH:MM", which sets `offset`): the common text, which needs
// no rule here and is told in one short walk.
bool plain_iso(PyObject *v, bool &offset) {
    if (!PyUnicode_CheckExact(v) || !PyUnicode_IS_ASCII(v)) return false;
    const std::string_view s(static_cast<const char *>(PyUnicode_DATA(v)),
                             static_cast<size_t>(PyUnicode_GET_LENGTH(v)));
    if (s.size() < 10 || !digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
        !digits(s, 8, 2))
        return false;
    if (s.size() == 10) return true;
    if (s[10] != 'T' && s[10] != ' ') return false;
    // The time: digits, ':' and '.' alone, then perhaps an offset: "Z", or
    // '+' or '-' and digits and ':' (a text that no rule here changes,
    // whatever pandas then makes of it).
    static const auto time_byte = [] {
        std::array<bool, 256> ok{};
        for (unsigned char c : std::string_view("0123456789:.")) ok[c] = true;
        return ok;
    }();
    size_t end = 11;
    while (end < s.size() && time_byte[static_cast<unsigned char>(s[end])]) ++end;
    if (end == s.size()) return true;
    if (end == 11) return false;
    if (s[end] == 'Z') return offset = end + 1 == s.size();
    if (s[end] != '+' && s[end] != '-') return false;
    for (size_t i = end + 1; i < s.size(); ++i)
        if (!digit_at(s, i) && s[i] != ':') return false;
    return offset = true;
}

// A text's characters as UTF-8, white space as ASCII spaces (a copy in
// `spaced` where that changes them); false where UTF-8 cannot encode it.
// Runs no Python code.
bool characters(PyObject *v, std::string &spaced, std::string_view &text, Traits &traits) {
    if (PyUnicode_IS_ASCII(v)) {
        text = std::string_view(static_cast<const char *>(PyUnicode_DATA(v)),
                                static_cast<size_t>(PyUnicode_GET_LENGTH(v)));
        traits = traits_of(text);
        if (traits.odd_space) {
            spaced = with_ascii_spaces(v);
            text = spaced;
        }
        return true;
    }
    Py_ssize_t size;
    // The text's own UTF-8 bytes, kept by it.
    const char *utf8 = PyUnicode_AsUTF8AndSize(v, &size);
    if (!utf8) {
        PyErr_Clear();
        return false;
    }
    text = std::string_view(utf8, static_cast<size_t>(size));
    if (holds_odd_space(v)) {
        spaced = with_ascii_spaces(v);
        text = spaced;
    }
    traits = traits_of(text);
    traits.odd_space = traits.odd_space || !spaced.empty();
    return true;
}

// Whether v is a number (numpy's scalars included) other than a float NaN,
// which pandas reads as nanoseconds since 1970. Runs no Python code.
bool is_number(PyObject *v) {
    if (PyFloat_Check(v)) return !std::isnan(PyFloat_AS_DOUBLE(v));
    return PyNumber_Check(v);
}

// The zone of a datetime object (a Timestamp included), or null.
PyObject *zone_of_datetime(PyObject *v) {
    if (!PyDateTimeAPI) PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
    if (!PyDateTime_Check(v) || PyDateTime_DATE_GET_TZINFO(v) == Py_None) return nullptr;
    return PyDateTime_DATE_GET_TZINFO(v);
}

const char *order_name(DayOrder order) {
    return order == DayOrder::day_first ? "day first" : "month first";
}

}  // namespace

Forms normalize(py::handle values, std::optional<DayOrder> order) {
    Forms forms{py::reinterpret_borrow<py::object>(values)};
    py::object dtype = py::getattr(values, "dtype", py::none());
    const char kind = py::isinstance<py::dtype>(dtype) ? dtype.cast<py::dtype>().kind() : 'O';
    forms.holds_number = kind == 'i' || kind == 'u' || kind == 'f' || kind == 'b';
    if (!py::isinstance<py::array>(values)) return forms;
    py::array a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || kind != 'O') return forms;
    const Py_ssize_t n = a.shape(0);
    zk::kernels::DistinctTexts<Form> seen;  // per distinct text that needs work: its form
    Dateutil dateutil;
    Centuries centuries;
    py::object copy;  // made at the first text that changes
    auto cells = [&]() -> char * {
        if (!copy) copy = zk::kernels::owned_copy(a);
        return static_cast<char *>(copy.cast<py::array>().mutable_data());
    };
    // Rows of numeric dates that day first would swap, and the first text
    // that can only be read day first, and month first.
    std::vector<Py_ssize_t> swappable;
    py::object only_day_first, only_month_first;
    // The first text that only month first reads as its column would,
    // though either order fits its numbers.
    py::object fixed_month_first;
    UnplacedDates unplaced;
    // Rows of texts that may hold a fraction pandas 2 drops.
    std::vector<Py_ssize_t> odd_fractions;
    // Datetime objects' zones: pandas reads those of one zone object alone
    // as that zone, anything else as several.
    py::object zone;
    bool several_zones = false, beside_others = false;
    forms.immutable = true;
    auto stride = [&] { return py::detail::array_proxy(a.ptr())->strides[0]; };
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Read as the array is now: making a new text may run the garbage
        // collector's finalizers.
        PyObject *v = zk::kernels::object_at(zk::kernels::live_data(a, n) + i * stride());
        // The common cell first: a plain ISO text, which no rule changes.
        bool offset = false;
        if (plain_iso(v, offset)) {
            beside_others = true;
            forms.may_hold_offsets = forms.may_hold_offsets || offset;
            continue;
        }
        forms.immutable = forms.immutable && zk::kernels::is_immutable_scalar(v);
        if (!PyUnicode_Check(v)) {
            forms.holds_number = forms.holds_number || is_number(v);
            if (PyObject *z = zone_of_datetime(v)) {
                several_zones = several_zones || (zone && zone.ptr() != z);
                if (!zone) zone = py::reinterpret_borrow<py::object>(z);
            } else {
                beside_others = beside_others || !zk::kernels::none_or_nan(v);
            }
            continue;
        }
        beside_others = true;
        std::string spaced;
        std::string_view text;
        Traits traits;
        if (!characters(v, spaced, text, traits)) {
            forms.unencodable = true;
            continue;
        }
        if (!PyUnicode_CheckExact(v)) continue;
        // A comment after a mail date's UTC offset is ignored: the text
        // reads as it would without it.
        const std::string_view uncommented = mail_dates::without_comment(text);
        const bool rewritten = traits.odd_space || uncommented.size() != text.size();
        if (uncommented.size() != text.size()) {
            text = uncommented;
            traits = traits_of(text);
        }
        if (may_hold_odd_fraction(text)) odd_fractions.push_back(i);
        // A bare number is no date, whatever its day and month would be.
        const bool bare_number = pandas_texts::not_likely_a_date(text);
        const NumericDate date = bare_number ? NumericDate() : numeric_date(text);
        py::object kept;
        switch (date.written) {
        case Written::day_first:
            if (!only_day_first) only_day_first = py::reinterpret_borrow<py::object>(v);
            [[fallthrough]];
        case Written::either:
            swappable.push_back(i);
            break;
        case Written::month_first:
            if (!only_month_first) only_month_first = py::reinterpret_borrow<py::object>(v);
            break;
        case Written::other:
            if (!bare_number && may_write_numeric_day_and_month(text)) {
                // Held, with its characters: dateutil runs Python code.
                kept = py::reinterpret_borrow<py::object>(v);
                switch (unplaced.written(std::string(text))) {
                case Written::day_first:
                    if (!only_day_first) only_day_first = kept;
                    break;
                case Written::month_first:
                    if (!only_month_first) only_month_first = kept;
                    break;
                case Written::either:
                    if (!fixed_month_first) fixed_month_first = kept;
                    break;
                case Written::other:
                    break;
                }
            }
            break;
        }
        std::string mail_form, quarter;
        const bool two_digit_year = !bare_number && century_of(text, date) != Century::written;
        const bool needs_work = rewritten || traits.comma || traits.zone_letters ||
                                (starts_with_minus(text) && !bare_number) ||
                                starts_with_clock(text) || names_the_clock(text) ||
                                two_digit_year || mail_dates::iso_form(text, mail_form) ||
                                pandas_texts::quarter_of(text, quarter, with_century) !=
                                    pandas_texts::Quarter::none;
        if (!needs_work) {
            forms.may_hold_offsets = forms.may_hold_offsets || traits.offset_marks;
            continue;
        }
        const Py_hash_t hash = PyObject_Hash(v);
        if (hash == -1) throw py::error_already_set();
        auto *found = seen.find(v, hash);
        if (!found) {
            // Held: making the new text may run Python code.
            py::object held = py::reinterpret_borrow<py::object>(v);
            Form form = form_of(held, text, traits, rewritten, dateutil);
            if (two_digit_year && !form.refused) settle_century(held, form, centuries);
            if (form.seconds)  // nanoseconds, as the offset reading keeps them
                forms.offsets[form.text] =
                    form.seconds.is_none() ? py::none() : form.seconds * py::int_(1000000000);
            found = &seen.add(std::move(held), hash, std::move(form));
        }
        forms.may_hold_offsets = forms.may_hold_offsets || found->payload.offset;
        PyObject *form = found->payload.text.ptr();
        if (form != found->text.ptr())
            zk::kernels::store_object(cells() + i * static_cast<Py_ssize_t>(sizeof(PyObject *)),
                                      form);
    }

    forms.may_hold_offsets = forms.may_hold_offsets || (zone && (several_zones || beside_others));
    if (!(only_day_first && only_month_first))
        forms.own = only_day_first ? DayOrder::day_first : DayOrder::month_first;
    if (order == DayOrder::each_text) {
        forms.order = *order;
    } else if (order) {
        py::object other = *order == DayOrder::day_first ? only_month_first : only_day_first;
        if (other)
            raise_with(PyExc_ValueError,
                       py::str("{!r} can only be read {}, while its column is read {}, as at fit.")
                           .attr("format")(other,
                                           order_name(*order == DayOrder::day_first
                                                          ? DayOrder::month_first
                                                          : DayOrder::day_first),
                                           order_name(*order)));
        forms.order = *order;
    } else if (only_day_first && only_month_first) {
        raise_with(PyExc_ValueError,
                   py::str(std::string("the dates of this column are written day first (as {!r}) "
                                       "and month first (as {!r})") +
                           both_orders_refusal)
                       .attr("format")(only_day_first, only_month_first));
    } else {
        forms.order = *forms.own;
    }
    if (forms.order == DayOrder::day_first && fixed_month_first)
        raise_with(PyExc_ValueError,
                   py::str(std::string("{!r} writes its day and month as numbers in a form read "
                                       "month first alone, while its column is read day first") +
                           both_orders_refusal)
                       .attr("format")(fixed_month_first));
    // The text now in row i.
    auto text_at = [&](Py_ssize_t i) {
        return copy ? zk::kernels::object_at(cells() +
                                             i * static_cast<Py_ssize_t>(sizeof(PyObject *)))
                    : zk::kernels::object_at(zk::kernels::live_data(a, n) + i * stride());
    };
    // Each row of `rows` whose text is still an exact str gets the form
    // that `form_of_text` makes of it (the text itself where none), once
    // per distinct text. The text is held while its form is made, which may
    // run Python code.
    auto rewrite_rows = [&](const std::vector<Py_ssize_t> &rows, auto form_of_text) {
        zk::kernels::DistinctTexts<py::object> done;
        for (Py_ssize_t i : rows) {
            PyObject *v = text_at(i);
            if (!PyUnicode_CheckExact(v)) continue;  // changed by Python code since
            const Py_hash_t hash = PyObject_Hash(v);
            if (hash == -1) throw py::error_already_set();
            auto *found = done.find(v, hash);
            if (!found) {
                py::object held = py::reinterpret_borrow<py::object>(v);
                Py_ssize_t size;
                const char *utf8 = PyUnicode_AsUTF8AndSize(held.ptr(), &size);
                if (!utf8) throw py::error_already_set();
                py::object form = form_of_text(held, std::string(utf8, static_cast<size_t>(size)));
                found = &done.add(std::move(held), hash, std::move(form));
            }
            PyObject *form = found->payload.ptr();
            if (form != found->text.ptr())
                zk::kernels::store_object(
                    cells() + i * static_cast<Py_ssize_t>(sizeof(PyObject *)), form);
        }
    };
    // Day first: each such text (in its form above) with its day and month
    // swapped; each text by itself: those that can only be read day first.
    if (forms.order != DayOrder::month_first)
        rewrite_rows(swappable, [&](const py::object &held, const std::string &text) {
            const NumericDate date = numeric_date(text);
            if (date.written == Written::other ||
                (forms.order == DayOrder::each_text && date.written != Written::day_first))
                return held;
            return py::object(py::str(day_and_month_swapped(text, date)));
        });
    // A fraction of a second in another form than "H:MM:SS.f", as the text
    // stands now (read month first, as pandas reads it): the text's ISO
    // form, which pandas 2 reads with its fraction, as pandas 3 reads the
    // text itself.
    rewrite_rows(odd_fractions, [&](const py::object &held, const std::string &text) {
        std::string iso;
        py::object offset;
        if (!may_hold_odd_fraction(text) || !with_kept_fraction(text, dateutil, iso, offset))
            return held;
        py::object form = py::str(iso);
        forms.offsets[form] = offset.is_none() ? py::none() : offset * py::int_(1000000000);
        forms.may_hold_offsets = forms.may_hold_offsets || !offset.is_none();
        return form;
    });
    if (copy) forms.texts = std::move(copy);
    return forms;
}

}  // namespace zk::date_forms
