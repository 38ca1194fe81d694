// The module body's own steps: the scikit-learn version family and the bases
// shared by its estimators.
#pragma once

#include <pybind11/pybind11.h>

#include "host.hpp"

namespace exportable {
namespace py = pybind11;

// Binds sklearn_version_list (scikit-learn's version text split at ".") and
// global_sklearn_version_family: its second field, or "1" for any major
// version of 1 or higher. IndexError for a version text without ".".
void bind_version_family(py::module_ &m);

// The bases of every estimator of the module: (BaseEstimator, TransformerMixin).
py::tuple estimator_bases(py::module_ &m);

// X[:, index] and X[index, :]; IndexError for a position past the int64
// range, which numpy would wrap round.
py::object take_columns(py::handle X, py::handle index);
py::object take_rows(py::handle X, py::handle index);

// Y[:, index] = values; the same IndexError.
void set_column(py::handle Y, py::handle index, py::handle values);

// self.imputer: the module's SimpleImputer for self's current strategy and
// missing_values.
void build_imputer(const py::module_ &m, py::handle self);

}  // namespace exportable
