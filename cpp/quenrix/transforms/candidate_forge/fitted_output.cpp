// Candidate choice, raw-result reading and new-column naming of the fitted
// transforms.
#include "fitted_output.hpp"

#include "dtype_names.hpp"
#include "host.hpp"

namespace candidate_forge {

// Columns are visited in position order. A column is kept when its dtype is listed in accepted and
// check returns true for its values and name. The result is a list of int positions.
py::list qualifying_columns(py::handle X, py::handle col_names, py::handle col_dtypes,
                            py::handle accepted,
                            const std::function<bool(py::handle, py::handle)> &check) {
    py::list out;
    ColumnReader read(X, col_dtypes);
    Py_ssize_t count = extent(X, 1);
    for (Py_ssize_t c = 0; c < count; ++c) {
        py::int_ index(c);
        if (!dtype_listed(accepted, col_dtypes[index])) continue;
        if (check(read(index), col_names[index])) out.append(index);
    }
    return out;
}

// The attribute holds None while sampled_candidates runs. get_candidates is used only when
// sampling returns None.
py::object choose_candidates(py::handle self, py::handle X, const char *attribute) {
    py::object names = self.attr("col_names_"), dtypes = self.attr("col_dtypes_");
    py::object descriptor = self.attr("get_candidates_space_descriptor")(X, names, dtypes);
    self.attr(attribute) = py::none();
    self.attr(attribute) = sampled_candidates(self, descriptor);
    if (self.attr(attribute).is_none())
        self.attr(attribute) = self.attr("get_candidates")(X, names, dtypes);
    return self.attr(attribute);
}

// tobjects_ is attached before the loop, so estimators already fitted stay there if a later fit
// raises. When fit returns None, the estimator itself is stored in its place.
void fit_estimators(py::handle self, py::handle candidates,
                    const std::function<py::object()> &make,
                    const std::function<py::object(py::handle, py::handle)> &fit) {
    py::list estimators;
    self.attr("tobjects_") = estimators;
    for (py::handle candidate : candidates) {
        py::object estimator = make();
        py::object returned = fit(estimator, candidate);
        estimators.append(returned.is_none() ? estimator : returned);
    }
}

namespace {

py::object as_single_column(py::handle array) { return array.attr("reshape")(-1, 1); }

// Read through the sequence protocol: the result is matched by its type's
// name only, so it need not be a real tuple.
py::object joined_side_by_side(py::module_ &m, py::handle parts) {
    // 1-D pieces become (n, 1) so all pieces can be joined along axis 1. For example, shapes (5,)
    // and (5, 2) give (5, 3).
    py::list pieces;
    for (py::handle part : py::iter(parts)) {
        py::object piece = py::reinterpret_borrow<py::object>(part);
        pieces.append(py::len(piece.attr("shape")) == 1 ? as_single_column(piece) : piece);
    }
    return m.attr("np").attr("concatenate")(pieces, py::arg("axis") = 1);
}

}  // namespace

// Results are dispatched by class name. A tuple whose first item is not a Series is joined side by
// side when arrays_in_tuples is set. Otherwise only its first two items are turned into a frame. A
// type that matches no name is converted with toarray().
py::object as_array(py::module_ &m, py::object raw, bool arrays_in_tuples) {
    if (class_named(raw, "csr_matrix")) return raw.attr("toarray")();
    if (class_named(raw, "tuple")) {
        if (arrays_in_tuples && !class_named(raw[py::int_(0)], "Series"))
            return joined_side_by_side(m, raw);
        py::list first_two;
        first_two.append(raw[py::int_(0)]);
        first_two.append(raw[py::int_(1)]);
        return m.attr("TGen").attr("get_df_from_tuple_of_series")(first_two).attr("values");
    }
    if (class_named(raw, "ndarray")) return raw;
    if (class_named(raw, "DataFrame")) return raw.attr("values");
    if (class_named(raw, "Series")) return as_single_column(raw.attr("values"));
    return raw.attr("toarray")();
}

// NaN, +inf and -inf: the values a frame result has replaced by 0.
py::list non_finite(py::module_ &m) {
    py::object np = m.attr("np");
    py::list out;
    out.append(np.attr("nan"));
    out.append(np.attr("inf"));
    out.append(np.attr("negative")(np.attr("inf")));
    return out;
}

// A frame or series is returned as is when it has no NaN and no infinity. Otherwise a copy with
// those values set to 0 is returned. Other result types go through cleaned.
py::object cleaned_result(py::module_ &m, py::object result, py::handle X) {
    if (!class_named(result, "DataFrame") && !class_named(result, "Series"))
        return cleaned(m, result, X);
    py::object np = m.attr("np"), values = result.attr("to_numpy")();
    if (!zk::truthy(np.attr("any")(np.attr("isnan")(values))) &&
        !zk::truthy(np.attr("any")(np.attr("isinf")(values))))
        return result;
    return result.attr("replace")(non_finite(m), 0);
}

void MadeColumns::emit(py::object outcol, py::handle name, const py::str &inner,
                       const py::list &inputs) {
    py::str text(name);
    outcol = cleaned_result(m_, outcol, X_);  // cleaning the whole cleans every column
    // A single output column is named name(inner). A result three columns wide gives
    // name_0(inner), name_1(inner) and name_2(inner). Each numbered column is described with its
    // index under OutputIndexRecord, and otherwise with its numbered name.
    if (py::len(outcol.attr("shape")) == 1 || one_wide(outcol)) {
        add(outcol, py::str(text + py::str("(") + inner + py::str(")")),
            function_description(m_, name, inputs));
        return;
    }
    Py_ssize_t count = extent(outcol, 1);
    for (Py_ssize_t j = 0; j < count; ++j) {
        py::int_ index(j);
        py::str numbered(text + py::str("_") + py::str(index));
        py::dict description =
            numbering_ == OutputIndexRecord
                ? function_description(m_, name, inputs, index)
                : function_description(m_, numbered, inputs);
        add(column_of(outcol, index), py::str(numbered + py::str("(") + inner + py::str(")")),
            description);
    }
}

void MadeColumns::add(py::object array, const py::str &proposed, py::dict description) {
    // The proposed name is made unique against the names already made and the input frame's column
    // names. Names, dtypes, descriptions and arrays are appended in step, so their positions
    // match.
    made_.names.append(unique_name(m_, proposed, made_.names, col_names_));
    made_.dtypes.append(array.attr("dtype"));
    made_.jsons.append(description);
    arrays_.append(py::len(array.attr("shape")) == 1 ? as_single_column(array) : array);
}

// Joins the collected arrays with X, or returns the new columns only, as return_new_cols_only
// asks.
py::object MadeColumns::finish(py::handle self, py::handle return_new_cols_only) {
    return made_.appended(m_, self, arrays_, X_, return_new_cols_only);
}

}  // namespace candidate_forge
