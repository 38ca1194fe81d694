// Dates as mail and web headers write them ("Sat, 01 Jan 2000 00:37:00
// +0000", "Sat, 01 Jan 2000 00:37:00 GMT"), read by the package itself.
// pandas reads such a text with its general reader, one text at a time,
// and a zone name or an offset would cost a second reading of it; its ISO
// form gives the same date and offset and reads as fast as ISO texts.
#pragma once

#include <string>
#include <string_view>

namespace zk::mail_dates {

// The ISO form "YYYY-MM-DDTHH:MM:SS[.ffffff]+HH:MM" of a text (white space
// written as ASCII spaces) "[Www[,]] D[D] Mmm YYYY HH:MM[:SS[.f]] zone",
// spaces between its parts, no other character; weekday and month as
// their first three letters in any case, the zone "GMT", "UTC" or an offset
// ("Z", "+HH", "+HHMM", "+HH:MM", "-..."). The date is the one pandas reads:
// the weekday is not checked, the fraction is cut to the microsecond (to
// the nanosecond where its fourth to sixth digits are zeros).
// False for any other text, a date that does not exist and a year outside
// 1678-2261 (whose instant may leave the nanosecond range), which the
// general reading takes.
bool iso_form(std::string_view text, std::string &iso);

}  // namespace zk::mail_dates
