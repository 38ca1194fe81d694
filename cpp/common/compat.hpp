// Today's numpy, pandas and scikit-learn in place of calls they removed or
// renamed; one place to change when a library moves again.
#pragma once

#include "class_builder.hpp"

#include <string>
#include <vector>

namespace zk::compat {

// Series.dt.week (removed in pandas 2): the ISO week of a datetime accessor.
py::object iso_week(py::handle dt_accessor);

// Series.bool() (deprecated in pandas 2.1): the single element of a
// one-element Series or frame as a Python bool; ValueError otherwise.
bool single_bool(py::handle value);

// np.min(frame) as a per-column minimum (pandas 2 reduces both axes).
py::object column_minimum(py::handle column);

// __sklearn_tags__ for a class with TransformerMixin but without
// BaseEstimator, which scikit-learn >= 1.6 asks of every estimator.
void add_transformer_tags(ClassBuilder &builder);

// check_array(..., force_all_finite=value): the keyword is ensure_all_finite
// since scikit-learn 1.6.
py::arg_v all_finite(py::object value);

// BaseEstimator._check_n_features(X, reset), a function of
// sklearn.utils.validation since the method's removal in scikit-learn 1.7;
// same errors.
void check_n_features(py::handle estimator, py::handle X, bool reset);

// SimpleImputer(strategy=..., missing_values=...) built from the given
// class; for the "constant" strategy all-missing columns are kept
// (keep_empty_features: scikit-learn >= 1.8 drops them otherwise).
py::object simple_imputer(py::handle imputer_class, py::handle strategy,
                          py::handle missing_values);

// OneHotEncoder(categories=, sparse=, dtype=, handle_unknown=) built from the
// given class: `sparse` is `sparse_output` today.
py::object one_hot_encoder(py::handle encoder_class, py::handle categories, bool sparse,
                           py::handle dtype, py::handle handle_unknown);

// Whether a dtype is that of an object column of texts, as the rules of this
// package ask it: numpy's object dtype, and pandas' text dtypes `str` (what
// pandas 3 builds text columns with, where pandas 2 used object) and
// `string`. Any other object (a dtype name included) is not.
bool is_text_dtype(py::handle dtype);

// is_text_dtype of the column's `dtype` (a Series, an Index or an array);
// an argument without `dtype` raises AttributeError.
bool is_text_column(py::handle column);

// Whether a dtype is one of pandas' masked dtypes: the nullable integer,
// float and boolean ones.
bool is_masked_dtype(py::handle dtype);

// The numpy dtype that a dtype counts as wherever a rule tests a dtype:
// pandas' nullable dtypes (Int8 ... UInt64, Float32, Float64, boolean) as
// their numpy kind (int64, float64, bool, ...), every text dtype as numpy's
// object dtype; any other object itself.
py::object numpy_kind(py::handle dtype);

// The text of a dtype that rules compare with names such as "object" or
// "int64": str(numpy_kind(dtype)), so "object" for every text dtype and
// "int64" for Int64.
std::string dtype_name(py::handle dtype);

// Whether the value is pd.NA, the missing cell of pandas' nullable columns;
// false while pandas is not loaded.
bool is_pandas_na(PyObject *value);

// An object ndarray with NaN in place of each pd.NA cell (and None in its
// unset cells), where numpy's float conversions and pandas' reductions read a
// plain missing value: a new array when it holds pd.NA, else the argument
// itself (anything but an object ndarray included).
py::object na_as_nan(py::handle array);

// The dtype that the values of a column (an array) declared with `dtype`
// have in the same table with numpy dtypes: the dtype's numpy kind (Int64 as
// int64, boolean as bool), where an integer or boolean column with a missing
// cell that the dtype allows (a nullable one) or that is pd.NA is float64.
py::object plain_kind(py::handle values, py::handle dtype);

// The values of a column cast to its plain_kind, pd.NA read as NaN.
py::object as_numpy_kind(py::handle values, py::handle dtype);

// The dtype of DataFrame.to_numpy() for a frame whose columns have these
// numpy dtypes: pandas' common type of them (numbers promoted as numpy
// promotes them; booleans beside numbers, texts and dates give object).
py::object matrix_dtype(const py::list &dtypes);

// The array itself when it can be written into; else a copy (pandas 3 hands
// out read-only views under copy-on-write), so a function that writes into
// its argument still gives its result.
py::object writable(py::handle array);

// Whether pandas' group-by computes the named aggregate with numpy's
// `reduceat` when the group keys come sorted (pandas >= 3.1 does for sum,
// prod, min, max and mean), which adds in another order than its own loops:
// a result that must equal pandas' bit for bit is then left to pandas.
bool sorted_groups_reduced_by_numpy(const std::string &aggregate);
// The scorer table that get_scorer and get_scorer_names read (the dict that
// was sklearn.metrics.SCORERS until scikit-learn 1.3).
py::dict scorer_table();

// Whether an error text of a stratified split says that a class has too few
// members: "The least populated class in y has only ..." (cross-validation
// splitters) or, from today's shuffle split behind train_test_split, "The
// least populated classes in y have only ...".
bool too_few_members_text(const std::string &text);

// Whether an error text is check_array's refusal of NaN in a target: today
// "Input y contains NaN", where it once said "... NaN, infinity ...".
bool nan_target_text(const std::string &text);

// Class-level defaults for the OrdinalEncoder settings that a subclass's
// own constructor does not set but today's OrdinalEncoder reads in fit and
// transform (unknown_value, encoded_missing_value, min_frequency,
// max_categories). Class attributes stay out of get_params.
void add_ordinal_encoder_defaults(ClassBuilder &builder);

// The keywords today's OrdinalEncoder.transform passes to _transform beyond
// handle_unknown (ensure_all_finite, ignore_category_indices), as
// parameters with their defaults.
std::vector<Param> ordinal_transform_keywords();

}  // namespace zk::compat
