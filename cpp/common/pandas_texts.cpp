/*
 * Reproduces, with plain ASCII scans, three readings from pandas' path for date texts that are not
 * ISO: whether a text is a small bare number that pandas refuses, whether it is a quarter such as
 * "1976Q2" (rewritten as the ISO first day of that quarter), and dateutil's parse. The two scans
 * share text_scan's digit helpers. The reader imports dateutil and decimal on its first call and
 * keeps them in its members for later calls.
 */
#include "pandas_texts.hpp"

#include "host.hpp"
#include "text_scan.hpp"

#include <cmath>

namespace zk::pandas_texts {

namespace {

using text_scan::digit_at;

// ASCII white space as pandas' number reader skips it.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool not_likely_a_date(std::string_view s) {
    // Empty text, or text starting with "0", is never refused, so "007" and "0.5" go on to the
    // later readers.
    if (s.empty() || s[0] == '0') return false;
    if (s.size() == 1 && std::string_view("aAmMpPtT").find(s[0]) != std::string_view::npos)
        return true;
    size_t at = 0;
    while (at < s.size() && ascii_space(s[at])) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    double value = 0;
    int digits = 0, exponent = 0;
    // Every digit of the whole and fractional parts goes into value, and exponent drops by one per
    // fractional digit: "12.5" gives value 125 with exponent -1.
    for (; digit_at(s, at); ++at, ++digits) value = value * 10 + (s[at] - '0');
    if (at < s.size() && s[at] == '.')
        for (++at; digit_at(s, at); ++at, ++digits) {
            value = value * 10 + (s[at] - '0');
            --exponent;
        }
    // A sign or a dot with no digit, such as "+" or ".", is not a number.
    if (digits == 0) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        size_t e = at + 1;
        bool minus = false;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) minus = s[e++] == '-';
        // An "e" with no digits after it, as in "5e", makes the text no number, so it is not
        // refused.
        if (!digit_at(s, e)) return false;
        int power = 0;
        // The power stops growing past 10000, which keeps the int from overflowing; such a power
        // already takes the double to zero or infinity.
        for (; digit_at(s, e); ++e) power = power < 10000 ? power * 10 + (s[e] - '0') : power;
        exponent += minus ? -power : power;
        at = e;
    }
    while (at < s.size() && ascii_space(s[at])) ++at;
    if (at != s.size()) return false;
    // Every negative number is refused. "9.99e2" gives 999 * 10^0 = 999, which is refused; "1e3"
    // gives 1000, which is not.
    return negative || value * std::pow(10.0, exponent) < 1000;
}

namespace {

// Whether Python's int() reads s: white space around, a sign, digits with
// single underscores between them.
bool python_int(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (s.empty() || !digit_at(s, 0) || !digit_at(s, s.size() - 1)) return false;
    for (size_t i = 1; i < s.size(); ++i)
        if (!digit_at(s, i) && !(s[i] == '_' && digit_at(s, i - 1))) return false;
    return true;
}

}  // namespace

Quarter quarter_of(std::string_view s, std::string &iso, int (*century)(int)) {
    const size_t n = s.size();
    if (n < 4 || n > 7) return Quarter::none;
    size_t i = 1;
    while (i < 6 && i < n && s[i] != 'Q' && s[i] != 'q') ++i;
    if (i >= 6 || i >= n) return Quarter::none;
    // By default the quarter digit is the last character and the year starts at 0, which fits the
    // year-first forms.
    size_t quarter_at = n - 1, year_at = 0, year_size;
    if (i == 1 && (n == 4 || (n == 5 && s[2] == '-'))) {  // "2Q76", "2Q-76"
        quarter_at = 0, year_at = n - 2, year_size = 2;
    } else if (i == 1 && (n == 6 || (n == 7 && s[2] == '-'))) {  // "2Q1976", "2Q-1976"
        quarter_at = 0, year_at = n - 4, year_size = 4;
    } else if ((i == 2 || i == 3) && (n == 4 || (n == 5 && s[i - 1] == '-'))) {  // "76Q2"
        year_size = 2;
    } else if ((i == 4 || i == 5) && (n == 6 || (n == 7 && s[i - 1] == '-'))) {  // "1976Q2"
        year_size = 4;
    } else {
        return Quarter::none;
    }
    if (s[quarter_at] < '1' || s[quarter_at] > '4') return Quarter::none;
    const std::string_view year_text = s.substr(year_at, year_size);
    // A year that is not all digits, such as " 7", is odd only when Python's int() would still
    // read it.
    if (!text_scan::digits(year_text, 0, year_size))
        return python_int(year_text) ? Quarter::odd : Quarter::none;
    int year = text_scan::number(year_text, 0, year_size);
    if (year_size == 2) year = century(year);
    // The quarter's first month is quarter * 3 - 2: "1976Q2" gives month 4, so iso becomes
    // "1976-04-01".
    const int month = (s[quarter_at] - '0') * 3 - 2;
    iso = std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month) + "-01";
    return Quarter::plain;
}

py::object DateutilReader::read(const std::string &text, bool day_first) {
    if (!parse_) {
        parse_ = import("dateutil.parser").attr("parser")().attr("_parse");
        invalid_operation_ = import_from("decimal", "InvalidOperation");
    }
    try {
        // Only item 0 of _parse's result is returned.
        return parse_(py::str(text), py::arg("dayfirst") = day_first)[py::int_(0)];
    } catch (py::error_already_set &e) {
        // Any other exception propagates to the caller unchanged.
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError) &&
            !e.matches(invalid_operation_))
            throw;
        return py::none();
    }
}

}  // namespace zk::pandas_texts
