// Calendar fields of nanoseconds since 1970-01-01 00:00:00 in the proleptic
// Gregorian calendar, as pandas computes them for dates without time zone.
#pragma once

#include <cstdint>

namespace zk {

struct CivilFields {
    int64_t year;
    int month, day, hour, minute, second, day_of_week, day_of_year, iso_week;
};

// Days from 1970-01-01 to the given date.
inline int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline void civil_from_days(int64_t z, int64_t &y, int &m, int &d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

enum class CalendarField { year, month, iso_week, day_of_year, day, day_of_week, hour, minute, second };

// The fields of one instant (not NaT).
inline CivilFields civil_fields(int64_t nanoseconds) {
    constexpr int64_t second = 1000000000, day = 86400 * second;
    // Floor division without forming days * day, which leaves int64 for the
    // first day of the range.
    int64_t days = nanoseconds / day, in_day = nanoseconds % day;
    if (in_day < 0) {
        in_day += day;
        days -= 1;
    }
    CivilFields f;
    civil_from_days(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(in_day / (3600 * second));
    f.minute = static_cast<int>(in_day / (60 * second) % 60);
    f.second = static_cast<int>(in_day / second % 60);
    f.day_of_week = static_cast<int>(((days + 3) % 7 + 7) % 7);  // 1970-01-01: Thursday, 3
    f.day_of_year = static_cast<int>(days - days_from_civil(f.year, 1, 1) + 1);
    // ISO week: the week's Thursday decides its year.
    const int64_t thursday = days - f.day_of_week + 3;
    int64_t iso_year;
    int month, mday;
    civil_from_days(thursday, iso_year, month, mday);
    f.iso_week = static_cast<int>((thursday - days_from_civil(iso_year, 1, 1)) / 7 + 1);
    return f;
}

inline int64_t field_of(const CivilFields &f, CalendarField which) {
    switch (which) {
    case CalendarField::year: return f.year;
    case CalendarField::month: return f.month;
    case CalendarField::iso_week: return f.iso_week;
    case CalendarField::day_of_year: return f.day_of_year;
    case CalendarField::day: return f.day;
    case CalendarField::day_of_week: return f.day_of_week;
    case CalendarField::hour: return f.hour;
    case CalendarField::minute: return f.minute;
    default: return f.second;
    }
}

}  // namespace zk
