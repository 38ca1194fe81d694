// What TGen, TB1 and TB2 share beyond the module's transform support: the
// capped choice of candidates, the exact-type-name reading of raw results,
// and the naming of the columns TGen and TB1 make from them.
#pragma once

#include "class_builder.hpp"
#include "transform_support.hpp"

#include <functional>

namespace candidate_forge {

// The positions c of X's columns, ascending, whose dtype col_dtypes[c] is
// listed in `accepted` (dtype_listed) and then
// whose column X[:, c] (as ColumnReader reads it) and name col_names[c] pass
// `check`.
py::list qualifying_columns(py::handle X, py::handle col_names, py::handle col_dtypes,
                            py::handle accepted,
                            const std::function<bool(py::handle, py::handle)> &check);

// The candidates of a fit, stored under `attribute`: drawn from the
// candidate-space descriptor when the graph caps their count below the
// space's size, else all of them from get_candidates. Reads the fitted
// col_names_ and col_dtypes_.
py::object choose_candidates(py::handle self, py::handle X, const char *attribute);

// Sets self.tobjects_ to a new list and fills it, candidate by candidate,
// with a new estimator from `make` after `fit` (the estimator, the
// candidate) returned: what fit returned, or the estimator itself for None.
void fit_estimators(py::handle self, py::handle candidates,
                    const std::function<py::object()> &make,
                    const std::function<py::object(py::handle, py::handle)> &fit);

// A raw result as an array, by the exact name of its type: sparse matrices
// densified, DataFrame values, Series values as one column, a tuple of Series
// joined by TGen.get_df_from_tuple_of_series (its first two). With
// `arrays_in_tuples`, a tuple whose first element is not a Series is joined
// side by side instead, one-dimensional pieces as single columns.
py::object as_array(py::module_ &m, py::object raw, bool arrays_in_tuples);

// [NaN, +infinity, -infinity], the values a frame's replace sets to 0.
py::list non_finite(py::module_ &m);

// NaN and infinities of a result set to 0, never in the caller's X: a
// DataFrame or Series is tested with one scalar reduction and, when it holds
// any, replaced by a cleaned copy; anything else goes to cleaned().
py::object cleaned_result(py::module_ &m, py::object result, py::handle X);

// The new columns of one TGen or TB1 transform call, in output order.
class MadeColumns {
public:
    // How several columns made from one input are told apart: TGen puts an
    // {"output_index": j} record first in "parameter"; TB1 appends "_j" to
    // the function name.
    enum Numbering { OutputIndexRecord, FunctionNameSuffix };

    MadeColumns(py::module_ m, py::handle X, py::object col_names, Numbering numbering)
        : m_(std::move(m)), X_(py::reinterpret_borrow<py::object>(X)),
          col_names_(std::move(col_names)), numbering_(numbering) {}

    // The columns of one array result: one column when it is one-dimensional
    // or one column wide, named name(inner); else column j named
    // name_j(inner). `inputs` are the input columns' descriptions.
    void emit(py::object outcol, py::handle name, const py::str &inner, const py::list &inputs);

    // Stores the names, dtypes and descriptions on the transform and returns
    // safe_computed_columns of the new columns, X and return_new_cols_only.
    py::object finish(py::handle self, py::handle return_new_cols_only);

private:
    void add(py::object array, const py::str &proposed, py::dict description);

    py::module_ m_;
    py::object X_, col_names_;
    Numbering numbering_;
    NewColumns made_;
    py::list arrays_;
};

}  // namespace candidate_forge
