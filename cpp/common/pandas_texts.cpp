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
    if (s.empty() || s[0] == '0') return false;
    if (s.size() == 1 && std::string_view("aAmMpPtT").find(s[0]) != std::string_view::npos)
        return true;
    size_t at = 0;
    while (at < s.size() && ascii_space(s[at])) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    double value = 0;
    int digits = 0, exponent = 0;
    for (; digit_at(s, at); ++at, ++digits) value = value * 10 + (s[at] - '0');
    if (at < s.size() && s[at] == '.')
        for (++at; digit_at(s, at); ++at, ++digits) {
            value = value * 10 + (s[at] - '0');
            --exponent;
        }
    if (digits == 0) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        size_t e = at + 1;
        bool minus = false;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) minus = s[e++] == '-';
        if (!digit_at(s, e)) return false;
        int power = 0;
        for (; digit_at(s, e); ++e) power = power < 10000 ? power * 10 + (s[e] - '0') : power;
        exponent += minus ? -power : power;
        at = e;
    }
    while (at < s.size() && ascii_space(s[at])) ++at;
    if (at != s.size()) return false;
    return negative || value * std::pow(10.0, exponent) < 1000;
}

bool quarter_date(std::string_view s, std::string &iso, int (*century)(int)) {
    using text_scan::digits;
    using text_scan::number;
    auto quarter = [&](size_t at) { return digit_at(s, at) && s[at] >= '1' && s[at] <= '4'; };
    auto q = [&](size_t at) { return at < s.size() && (s[at] == 'Q' || s[at] == 'q'); };
    size_t year_at = 0, year_size = 0, quarter_at = 0;
    if (quarter(0) && q(1)) {  // "2Q76", "2Q-76", "2Q1976", "2Q-1976"
        const size_t at = s.size() > 2 && s[2] == '-' ? 3 : 2;
        year_at = at;
        year_size = s.size() - at;
    } else {  // "76Q2", "76-Q2", "1976Q2", "1976-Q2"
        const size_t at = s.size() > 2 && q(s.size() - 2) ? s.size() - 2 : 0;
        year_size = at > 0 && s[at - 1] == '-' ? at - 1 : at;
        quarter_at = s.size() - 1;
        if (at == 0 || !quarter(quarter_at)) return false;
    }
    if ((year_size != 2 && year_size != 4) || !digits(s, year_at, year_size)) return false;
    int year = number(s, year_at, year_size);
    if (year_size == 2) year = century(year);
    const int month = (s[quarter_at] - '0') * 3 - 2;
    iso = std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month) + "-01";
    return true;
}

bool pandas_reads(const std::string &text) {
    try {
        import("pandas").attr("Timestamp")(py::str(text));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError)) throw;
        return false;
    }
    return true;
}

py::object DateutilReader::read(const std::string &text, bool day_first) {
    if (!parse_) {
        parse_ = import("dateutil.parser").attr("parser")().attr("_parse");
        invalid_operation_ = import_from("decimal", "InvalidOperation");
    }
    try {
        return parse_(py::str(text), py::arg("dayfirst") = day_first)[py::int_(0)];
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError) &&
            !e.matches(invalid_operation_))
            throw;
        return py::none();
    }
}

}  // namespace zk::pandas_texts
