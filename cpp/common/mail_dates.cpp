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

// Past a comment at `at`: "(", then anything but unbalanced parentheses
// (a backslash quotes the next character), then ")". False where none
// closes.
bool comment(std::string_view s, size_t &at) {
    if (at >= s.size() || s[at] != '(') return false;
    int depth = 0;
    for (; at < s.size(); ++at) {
        if (s[at] == '\\') {
            ++at;
        } else if (s[at] == '(') {
            ++depth;
        } else if (s[at] == ')' && --depth == 0) {
            ++at;
            return true;
        }
    }
    return false;
}

// The parts of a date as mail headers write it, its numbers unchecked.
struct Parts {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    size_t year_digits = 0;
    std::string_view fraction, zone;
    size_t zone_end = 0;     // where the zone ends in the text
    bool commented = false;  // a comment follows the zone, which is an offset
};

// The parts of a text written "[Www[,]] D[D] Mmm YY[YY] HH:MM[:SS[.f]] zone"
// (white space at either end, none needed after the weekday's comma,
// comments after an offset); false for any other text.
bool parts_of(std::string_view s, Parts &p) {
    static const char *const weekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    size_t at = 0;
    spaces(s, at);
    auto letter = [&](size_t i) {
        return i < s.size() && (s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z';
    };
    if (name_at(s, at, weekdays, 7) >= 0 && !letter(at + 3)) {
        at += 3;
        // RFC 2822 lets the day follow the comma without a space ("Thu,17").
        const bool comma = at < s.size() && s[at] == ',';
        if (comma) ++at;
        if (!spaces(s, at) && !comma) return false;
    }
    const size_t day_start = at;
    while (digit_at(s, at) && at - day_start < 3) ++at;
    if (at == day_start || at - day_start > 2) return false;
    p.day = number(s, day_start, at - day_start);
    if (!spaces(s, at)) return false;
    p.month = name_at(s, at, months, 12) + 1;
    if (p.month == 0 || letter(at + 3)) return false;
    at += 3;
    if (!spaces(s, at)) return false;
    const size_t year_start = at;
    while (digit_at(s, at)) ++at;
    p.year_digits = at - year_start;
    if (p.year_digits != 2 && p.year_digits != 4) return false;
    p.year = number(s, year_start, p.year_digits);
    if (!spaces(s, at) || !digits(s, at, 2) || s.size() < at + 5 || s[at + 2] != ':' ||
        !digits(s, at + 3, 2))
        return false;
    p.hour = number(s, at, 2);
    p.minute = number(s, at + 3, 2);
    at += 5;
    if (at < s.size() && s[at] == ':') {
        if (!digits(s, at + 1, 2) || digit_at(s, at + 3)) return false;
        p.second = number(s, at + 1, 2);
        at += 3;
        if (at < s.size() && s[at] == '.') {
            const size_t start = ++at;
            while (digit_at(s, at)) ++at;
            if (at == start) return false;
            p.fraction = s.substr(start, at - start);
        }
    } else if (digit_at(s, at)) {
        return false;
    }
    if (!spaces(s, at)) return false;
    const size_t zone_start = at;
    while (at < s.size() && s[at] != ' ' && s[at] != '(') ++at;
    p.zone = s.substr(zone_start, at - zone_start);
    p.zone_end = at;
    // White space and comments to the end.
    for (spaces(s, at); at < s.size(); spaces(s, at)) {
        if (!comment(s, at)) return false;
        p.commented = true;
    }
    return !p.commented || text_scan::offset_shape(p.zone);
}

}  // namespace

std::string_view without_comment(std::string_view s) {
    if (s.find('(') == std::string_view::npos) return s;  // the common text: no comment
    Parts p;
    return parts_of(s, p) && p.commented ? s.substr(0, p.zone_end) : s;
}

bool iso_form(std::string_view s, std::string &iso) {
    Parts p;
    if (!parts_of(s, p) || p.year_digits != 4) return false;
    if (p.year < 1678 || p.year > 2261 || p.day < 1 || p.day > days_in_month(p.year, p.month))
        return false;
    if (p.hour > 23 || p.minute > 59 || p.second > 59) return false;
    int32_t offset = 0;
    if (p.zone != "GMT" && p.zone != "UTC" && !text_scan::utc_offset(p.zone, offset)) return false;

    iso.clear();
    iso += std::to_string(p.year);
    iso += '-';
    two_digits(iso, p.month);
    iso += '-';
    two_digits(iso, p.day);
    iso += 'T';
    two_digits(iso, p.hour);
    iso += ':';
    two_digits(iso, p.minute);
    iso += ':';
    two_digits(iso, p.second);
    if (!p.fraction.empty()) {
        // pandas' reader of such texts keeps six digits, and three more
        // where the fourth to sixth are zeros.
        const std::string_view micro = p.fraction.size() > 3 ? p.fraction.substr(3, 3) : "";
        const bool micro_zeros = micro.find_first_not_of('0') == std::string_view::npos;
        const size_t kept = micro_zeros ? 9 : 6;
        iso += '.';
        iso += p.fraction.substr(0, kept);
        iso.append(p.fraction.size() < kept ? kept - p.fraction.size() : 0, '0');
    }
    const int32_t east = offset < 0 ? -offset : offset;
    iso += offset < 0 ? '-' : '+';
    two_digits(iso, east / 3600);
    iso += ':';
    two_digits(iso, east % 3600 / 60);
    return true;
}

}  // namespace zk::mail_dates
