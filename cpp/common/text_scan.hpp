// Reading the digits and UTC offsets of ASCII date texts, shared by the
// package's own date readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace zk::text_scan {

inline bool digit_at(std::string_view s, size_t at) {
    return at < s.size() && s[at] >= '0' && s[at] <= '9';
}

// Whether s holds `count` digits from `at`.
inline bool digits(std::string_view s, size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i)
        if (!digit_at(s, i)) return false;
    return true;
}

// The number the digits s[at, at + count) write.
inline int number(std::string_view s, size_t at, size_t count) {
    int n = 0;
    for (size_t i = at; i < at + count; ++i) n = n * 10 + (s[i] - '0');
    return n;
}

// Whether the whole of s is written as a numeric UTC offset, its numbers
// unchecked: a sign, digits, then ":" and digits or not ("-3000",
// "+1:30", "+24:00").
inline bool offset_shape(std::string_view s) {
    auto past_digits = [&](size_t at) {
        while (digit_at(s, at)) ++at;
        return at;
    };
    if (s.empty() || (s[0] != '+' && s[0] != '-') || !digit_at(s, 1)) return false;
    size_t at = past_digits(1);
    if (at < s.size() && s[at] == ':' && digit_at(s, at + 1)) at = past_digits(at + 1);
    return at == s.size();
}

// The offset in seconds east of UTC that the whole of s writes: "Z",
// "+HH", "+HHMM" or "+HH:MM" (or "-"), hours to 23 and minutes to 59.
inline bool utc_offset(std::string_view s, int32_t &seconds) {
    if (s == "Z") {
        seconds = 0;
        return true;
    }
    if (s.empty() || (s[0] != '+' && s[0] != '-') || !digits(s, 1, 2)) return false;
    int minutes = 0;
    if (s.size() == 5 && digits(s, 3, 2))
        minutes = number(s, 3, 2);
    else if (s.size() == 6 && s[3] == ':' && digits(s, 4, 2))
        minutes = number(s, 4, 2);
    else if (s.size() != 3)
        return false;
    const int hours = number(s, 1, 2);
    if (hours > 23 || minutes > 59) return false;
    seconds = (hours * 3600 + minutes * 60) * (s[0] == '-' ? -1 : 1);
    return true;
}

}  // namespace zk::text_scan
