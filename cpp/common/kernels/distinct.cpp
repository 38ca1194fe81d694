/*
 * Hashes a text of more than 16 bytes eight bytes at a time, for TextKey's long keys.
 */
#include "kernels/distinct.hpp"

namespace zk::kernels::distinct_detail {

std::uint64_t long_text_hash(const unsigned char *p, std::size_t n, std::uint64_t seed) {
    constexpr std::uint64_t k = 0xFF51AFD7ED558CCDull;
    std::uint64_t h = seed;
    const unsigned char *end = p + n;
    for (; p + 8 <= end; p += 8) {
        h = (h ^ load8(p)) * k;
        h ^= h >> 29;
    }
    // For n = 20 the loop reads bytes 0 to 15, and this line reads bytes 12 to 19; it needs n of
    // at least 8.
    if (p < end) h = (h ^ load8(end - 8)) * k;  // the last bytes, overlapping
    return finish(h);
}

}  // namespace zk::kernels::distinct_detail
