// The classes of the module, one register function per family in the
// module's order, and the small steps they share.
#pragma once

#include <pybind11/pybind11.h>

namespace forge_addons {
namespace py = pybind11;

// <prefix><text>_<uuid4>, the UUID drawn through the module's `uuid`.
py::str make_uid(const py::module_ &m, const char *prefix, py::handle text);

// X[:, index]: one column of a two-dimensional array.
py::object column(py::handle X, py::handle index);

// values[..., None]: a trailing axis of length 1.
py::object with_column_axis(py::handle values);

// pd.DataFrame(X), pandas' constructor read from the module: the frame whose
// group-by gives the reference results. An array holding objects is copied
// (pandas 2 wraps it), since their __hash__ or __eq__ may resize or rewrite
// the caller's array while pandas reads the frame; its unset cells hold None.
py::object frame_of(const py::module_ &m, py::handle X);

// X as the same table with numpy dtypes would give it: an object matrix of
// numbers (a nullable frame's to_numpy(), pd.NA in its gaps) as the number
// matrix pandas infers from it (whole numbers as int64, with a gap in their
// column as float64); any other X itself. Integer keys (column 0: Python
// ints or numpy integer scalars, missing in the gaps) are never merged:
// where that matrix is float64 and float64 does not hold them all, whole
// numbers none of them negative come as a uint64 matrix, and any others as
// a frame of that matrix's columns with the keys as they are held (NaN in
// the gaps).
py::object number_matrix(const py::module_ &m, py::handle X);

// frame_of(X) for reading labels and counts: a plain numeric array in native
// byte order is wrapped without a copy (no Python code runs on its values).
// Not for reductions over the values, whose last bits may depend on the
// memory layout.
py::object keys_frame_of(const py::module_ &m, py::handle X);

// series.loc[keys]: the label lookup behind Frequency, Pair and the group-by
// transforms; KeyError for a key that the series does not hold.
py::object lookup(py::handle series, py::handle keys);

// series.loc[keys] for a Series of numeric values under a unique index of
// whole numbers over a short span (NaN at most once) and a column of numeric
// keys, all found; None for any other series or keys, or a key not found.
py::object numeric_take(py::handle series, py::handle keys);

// numeric_take, but NaN (value and label) for a NaN key, the values as
// float64, for float64 keys into a float64 index without NaN and values of
// float64 or signed integers; None for any other series or keys, or another
// key not found.
py::object numeric_take_nan_for_missing(py::handle series, py::handle keys);

// The statistics that the group-by family and Frequency compute.
enum class Statistic { Count, Mean, Std, Median, Min, Max };

// The statistic's name as pandas' group-by aggregate ("mean", ...).
const char *pandas_name(Statistic statistic);

// For a plain two-dimensional int64 or float64 array X whose first column
// holds whole numbers over a short span (NaN allowed): pd.DataFrame(X)
// grouped by column 0, the statistic of column `value_column` per key, as
// pandas' group-by gives it (index: the keys in ascending order, named 0;
// name: `value_column`). None for any other X, and where pandas would add in
// another order.
py::object grouped_statistic(const py::module_ &m, py::handle X, py::ssize_t value_column,
                             Statistic statistic);

}  // namespace forge_addons

void register_imputer_wrapper(pybind11::module_ &m);
void register_string_labeler(pybind11::module_ &m);
void register_frequency(pybind11::module_ &m);
void register_pair(pybind11::module_ &m);
void register_group_by_family(pybind11::module_ &m);
void register_nxor(pybind11::module_ &m);
void register_cluster_dbscan(pybind11::module_ &m);
void register_isolation_forest_anomaly(pybind11::module_ &m);
void register_to_values(pybind11::module_ &m);
