#include "mail_dates.hpp"

#include "text_scan.hpp"

#include <cstdint>

namespace zk::mail_dates {

namespace {

using text_scan::digit_at;
using text_scan::digits;
using text_scan::number;

// The position of the three-letter name at `at` in `names` (any case), or -1.
int name_at(std::string_view s, size_t at, const char *const *names, int count) {
    if (at + 3 > s.size()) return -1;
    for (int k = 0; k < count; ++k) {
        bool same = true;
        for (size_t i = 0; i < 3 && same; ++i) same = (s[at + i] | 0x20) == names[k][i];
        if (same) return k;
    }
    return -1;
}

// Past one or more spaces at `at`; false where there is none.
bool spaces(std::string_view s, size_t &at) {
    const size_t start = at;
    while (at < s.size() && s[at] == ' ') ++at;
    return at > start;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

void two_digits(std::string &out, int n) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

}  // namespace

bool iso_form(std::string_view s, std::string &iso) {
    static const char *const weekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    size_t at = 0;
    auto letter = [&](size_t i) {
        return i < s.size() && (s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z';
    };
    if (name_at(s, 0, weekdays, 7) >= 0 && !letter(3)) {
        at = 3;
        if (at < s.size() && s[at] == ',') ++at;
        if (!spaces(s, at)) return false;
    }
    const size_t day_start = at;
    while (digit_at(s, at) && at - day_start < 3) ++at;
    if (at == day_start || at - day_start > 2) return false;
    const int day = number(s, day_start, at - day_start);
    if (!spaces(s, at)) return false;
    const int month = name_at(s, at, months, 12) + 1;
    if (month == 0 || letter(at + 3)) return false;
    at += 3;
    if (!spaces(s, at) || !digits(s, at, 4) || digit_at(s, at + 4)) return false;
    const int year = number(s, at, 4);
    at += 4;
    if (year < 1678 || year > 2261 || day < 1 || day > days_in_month(year, month)) return false;
    if (!spaces(s, at) || !digits(s, at, 2) || s.size() < at + 5 || s[at + 2] != ':' ||
        !digits(s, at + 3, 2))
        return false;
    const int hour = number(s, at, 2), minute = number(s, at + 3, 2);
    at += 5;
    int second = 0;
    std::string_view fraction;
    if (at < s.size() && s[at] == ':') {
        if (!digits(s, at + 1, 2) || digit_at(s, at + 3)) return false;
        second = number(s, at + 1, 2);
        at += 3;
        if (at < s.size() && s[at] == '.') {
            const size_t start = ++at;
            while (digit_at(s, at)) ++at;
            if (at == start) return false;
            fraction = s.substr(start, at - start);
        }
    } else if (digit_at(s, at)) {
        return false;
    }
    if (hour > 23 || minute > 59 || second > 59 || !spaces(s, at)) return false;
    const std::string_view zone = s.substr(at);
    int32_t offset = 0;
    if (zone != "GMT" && zone != "UTC" && !text_scan::utc_offset(zone, offset)) return false;

    iso.clear();
    iso += std::to_string(year);
    iso += '-';
    two_digits(iso, month);
    iso += '-';
    two_digits(iso, day);
    iso += 'T';
    two_digits(iso, hour);
    iso += ':';
    two_digits(iso, minute);
    iso += ':';
    two_digits(iso, second);
    if (!fraction.empty()) {
        // pandas' reader of such texts keeps six digits, and three more
        // where the fourth to sixth are zeros.
        const std::string_view micro = fraction.size() > 3 ? fraction.substr(3, 3) : "";
        const bool micro_zeros = micro.find_first_not_of('0') == std::string_view::npos;
        const size_t kept = micro_zeros ? 9 : 6;
        iso += '.';
        iso += fraction.substr(0, kept);
        iso.append(fraction.size() < kept ? kept - fraction.size() : 0, '0');
    }
    const int32_t east = offset < 0 ? -offset : offset;
    iso += offset < 0 ? '-' : '+';
    two_digits(iso, east / 3600);
    iso += ':';
    two_digits(iso, east % 3600 / 60);
    return true;
}

}  // namespace zk::mail_dates
