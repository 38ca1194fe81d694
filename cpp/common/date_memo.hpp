// Parsed date columns remembered while a date step runs, so that the steps
// of one call (detection, aggregation, the fit and transform of one
// fit_transform) parse a column once. Shared by every module of the package.
#pragma once

#include "date_forms.hpp"

#include <pybind11/pybind11.h>

#include <optional>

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
// `column` (a one-dimensional object array), read in `order` (or in the
// order it shows itself, where nothing is given); or nothing.
py::object find(py::handle column, std::optional<date_forms::DayOrder> order);

// Whether a scope lives, so that remember() can keep something.
bool remembering();

// Remembers the parsed dates of `column` (as find() gives them), read in
// `order` where it shows `own` itself (nothing for both), while a scope lives
// and the column holds only values that cannot change (texts, numbers,
// None): `immutable` where the caller has seen that already.
// `private_copy`: the column is the caller's own copy, which nothing else
// changes, so it is kept as it is rather than copied.
void remember(py::handle column, py::handle parsed, date_forms::DayOrder order,
              std::optional<date_forms::DayOrder> own, bool private_copy = false,
              bool immutable = false);

// While one lives, a column of this thread given as the very cells of a
// column fixed here (an object or text array viewing the same memory, holding
// the same values), or as the column at its position of a table grown from
// its own by new columns on the right (holding the same values), is read in
// that column's day-month order (a fitted transform's order, whatever its
// batch shows).
class FixedOrders {
public:
    FixedOrders();
    ~FixedOrders();
    FixedOrders(const FixedOrders &) = delete;
    FixedOrders &operator=(const FixedOrders &) = delete;
    // `position`: the column's position among the columns of its table.
    void fix(py::handle column, date_forms::DayOrder order, Py_ssize_t position);

private:
    size_t first_;  // where this one's columns start in the thread's list
};

// The order a FixedOrders of this thread gives `column`, if any.
std::optional<date_forms::DayOrder> fixed_order(py::handle column);

}  // namespace zk::date_memo
