// Whether a column read as dates holds any: a column of no cell, or whose
// every cell reads as a missing date (None, NaN, NaT, pd.NA, "" and texts
// such as "nan" or "NaT"), holds no date, and no date detection takes it
// for a date column.
#pragma once

#include "dates.hpp"

#include <cstdint>
#include <limits>

namespace zk::dates {

inline bool holds_a_date(const Reading &dates) {
    constexpr int64_t nat = std::numeric_limits<int64_t>::min();
    const int64_t *instants = dates.instants.data();
    for (Py_ssize_t i = 0; i < dates.instants.shape(0); ++i)
        if (instants[i] != nat) return true;
    return false;
}

}  // namespace zk::dates
