// zelkor_libs.utils.array_kit: what the module's files share.
#pragma once

#include "function.hpp"
#include "host.hpp"
#include "kernels/unique.hpp"

#include <pybind11/numpy.h>

#include <functional>
#include <optional>
#include <vector>

namespace array_kit {
namespace py = pybind11;

// One definition per module-level function; module.cpp calls them in the
// module's order.
void def_numpy_select_columns(py::module_ &m);
void def_numpy_flatten_column(py::module_ &m);
void def_numpy_replace_values(py::module_ &m);
void def_numpy_permute_array(py::module_ &m);
void def_numpy_floatstr2float(py::module_ &m);
void def_setValueOrDefault(py::module_ &m);
void def_numpy_boolean2float(py::module_ &m);
void def_compress_string(py::module_ &m);
void def_compress_str_column(py::module_ &m);
void def_convert_float32(py::module_ &m);
void def_numpy_whatis(py::module_ &m);
void def_numpy_get_categories(py::module_ &m);
void def_numpy_remove_second_dim(py::module_ &m);
void def_isint(py::module_ &m);
void def_numpy_is_column_monotonic_increasing(py::module_ &m);
void def_numpy_is_column_monotonic_decreasing(py::module_ &m);
void def_numpy_isintstr(py::module_ &m);
void def_numpy_compute_missing_indicator(py::module_ &m);
void def_numpy_isin(py::module_ &m);
void def_indicator_mask(py::module_ &m);
void def_get_unique_values(py::module_ &m);
void def_isfloat(py::module_ &m);
void def_numpy_column_float2str(py::module_ &m);
void def_ORX_raise_exception(py::module_ &m);
void def_numpy_putmask(py::module_ &m);
void def_numpy_is_column_datetime(py::module_ &m);
void def_get_constant_column_indices_missingvalues(py::module_ &m);
void def_transform_row(py::module_ &m);

// Gives parameter `name` of f the annotation (in __annotations__ and in its
// signature).
void annotate(py::module_ &m, py::object f, const char *name, py::object annotation);

// Defines a module function and remembers it as the module's own.
py::object define(py::module_ &m, const char *name, std::vector<zk::Param> params,
                  zk::Body body, const char *doc = nullptr);

// The functions call each other through the module, so that a caller who
// rebinds one of them is heard. When the module attribute is still the
// module's own function, its C++ body is run directly instead.
bool is_own(py::handle function, const char *name);

// The C++ bodies other functions run directly.
py::object flatten_column(py::module_ &m, py::handle X, py::handle remove_second_dim);
py::object isin(py::module_ &m, py::handle X, py::handle refs, bool debug);

// What numpy_isin makes of its references: whether null elements match
// (a null among them), and the set the other elements are looked up in
// (empty when the references were all null).
struct IsinPlan {
    bool nulls = false;
    py::object set;
};
IsinPlan isin_plan(py::module_ &m, py::handle refs);
py::object putmask(py::handle X, py::handle mask, py::handle filling_value);
// The masks of the markers (a list or tuple of plain scalars) over a column
// in one pass, the way numpy_compute_missing_indicator tests them one by
// one, followed by the mask of the elements any marker matched; with `kept`, the elements of a one-dimensional object column that no
// marker matches are collected there. False, with nothing done, when the
// markers or the column need Python's own comparisons.
bool marker_masks(py::module_ &m, py::handle X, py::handle markers,
                  std::vector<py::object> &masks, zk::kernels::Elements *kept);
// numpy_compute_missing_indicator's result from every marker's mask.
py::object indicator_of_masks(py::module_ &m, py::handle X, py::handle markers,
                              const std::vector<py::object> &all_masks, bool stop_at_one);
py::object compute_missing_indicator(py::module_ &m, py::handle X, py::handle markers,
                                     bool stop_at_one, bool debug);
// What a caller of get_unique_values' body makes of values that numpy's sort
// cannot order (a TypeError other than texts beside numbers, which the body
// handles itself), in place of the documented error: the result to return
// (the pair of values and counts when `counts`), or nothing to raise that
// error after all. `values`: a flat object array of the values, owned by
// the caller, unset cells holding None.
using Unorderable = std::function<std::optional<py::object>(py::array values, bool counts)>;
// The first value of `values` and the first one != to it (numpy's test of
// neighbours), in column order: for a caller that reads only whether there
// is one distinct value (nothing when counts are asked for). No comparison
// orders two values.
std::optional<py::object> first_two_distinct(py::array values, bool counts);
// For datetime objects (pandas' Timestamps too) with and without a UTC
// offset, which order only among themselves: numpy's unique of those without
// an offset followed by numpy's unique of those with one. Nothing for any
// other values, or when one of the two sorts fails too.
std::optional<py::object> unique_of_datetimes_apart(py::module_ &m, py::array values, bool counts);

py::object unique_values(py::module_ &m, py::handle y, py::handle exclusion_list,
                         py::handle return_index, py::handle return_inverse,
                         py::handle return_counts, py::handle fast_str_conversion_flag,
                         const Unorderable *unorderable = nullptr);
// get_unique_values(values, return_counts=counts) for the elements of a
// one-dimensional object array already collected (`values` makes the array
// itself when numpy must be asked).
py::object unique_of_elements(py::module_ &m, zk::kernels::Elements &elements,
                              const std::function<py::object()> &values, bool counts,
                              const Unorderable *unorderable = nullptr);
bool isint(py::handle value);
bool isfloat(py::handle value);

// Calls the module attribute `name`, or runs `own` when it is the module's.
template <typename Own, typename... Args>
py::object through(py::module_ &m, const char *name, Own own, Args &&...args) {
    py::object f = m.attr(name);
    if (is_own(f, name)) return own();
    return f(std::forward<Args>(args)...);
}

// Python's truth value and str().
bool truth(py::handle value);
py::str text(py::handle value);

// The current wall-clock time in seconds, from the module's time module.
py::object now(py::module_ &m);

// `a, b, ... = value` for `count` names: the items, or Python's ValueError.
using zk::unpack;

// min(X.shape[0], 50): how many rows a debug message shows.
py::object debug_limit(py::handle X);
// X[[0, 1, ..., limit - 1]].
py::object rows(py::handle X, py::handle limit);

}  // namespace array_kit
