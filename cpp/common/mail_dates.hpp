// Dates as mail and web headers write them ("Sat, 01 Jan 2000 00:37:00
// +0000", "Sat, 01 Jan 2000 00:37:00 GMT"), read by the package itself.
// pandas reads such a text with its general reader, one text at a time,
// and a zone name or an offset would cost a second reading of it; its ISO
// form gives the same date and offset and reads as fast as ISO texts.
//
// A comment in parentheses after a numeric offset ("-0700 (PDT)"), which
// mail archives write, is ignored as RFC 2822 says: the text reads as it
// would without it, and is refused as it would be where its offset is not
// one pandas takes ("-3000 (CST)", "+1:30 (x)" reads as "+01:30"). Its
// parentheses must balance (comments may nest, a
// backslash quotes the next character); anything may stand inside, and
// white space or further comments after it. A comment after a zone name
// ("GMT (x)") or after "Z" is no part of such a date.
#pragma once

#include <string>
#include <string_view>

namespace zk::mail_dates {

// The ISO form "YYYY-MM-DDTHH:MM:SS[.ffffff]+HH:MM" of a text (white space
// written as ASCII spaces) "[Www[,]] D[D] Mmm YYYY HH:MM[:SS[.f]] zone",
// spaces between its parts, white space at either end, no other character
// but a comment as above; weekday and month as their first three letters
// in any case, the zone "GMT", "UTC" or an offset ("Z", "+HH", "+HHMM",
// "+HH:MM", "-..."). The date is the one pandas reads of the text without
// its comment: the weekday is not checked, the fraction is cut to the
// microsecond (to the nanosecond where its fourth to sixth digits are
// zeros). False for any other text, a date that does not exist and a year
// outside 1678-2261 (whose instant may leave the nanosecond range), which
// the general reading takes.
bool iso_form(std::string_view text, std::string &iso);

// The text up to the end of its numeric offset where it is written as
// above (a two-digit year allowed, its numbers and those of its offset not
// checked) with a comment after the offset; the text itself otherwise.
std::string_view without_comment(std::string_view text);

}  // namespace zk::mail_dates
