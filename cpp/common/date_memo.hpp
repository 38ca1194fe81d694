// Parsed date columns remembered while a date step runs, so that the steps
// of one call (detection, aggregation, the fit and transform of one
// fit_transform) parse a column once. Shared by every module of the package.
#pragma once

#include <pybind11/pybind11.h>

namespace zk::date_memo {
namespace py = pybind11;

// While one lives, parsed columns are remembered; when the last one ends,
// they are forgotten.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// What was remembered for a column holding the very same value objects as
// `column` (a one-dimensional object array): the nanoseconds (an int64 array)
// of dates without time zone, the parsed index of zoned ones; or nothing.
py::object find(py::handle column);

// Whether a scope lives, so that remember() can keep something.
bool remembering();

// Remembers the parsed dates of `column` (as find() gives them) while a
// scope lives and the column holds only values that cannot change (texts,
// numbers, None): `immutable` where the caller has seen that already.
// `private_copy`: the column is the caller's own copy, which nothing else
// changes, so it is kept as it is rather than copied.
void remember(py::handle column, py::handle parsed, bool private_copy = false,
              bool immutable = false);

}  // namespace zk::date_memo
