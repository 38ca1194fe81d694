/*
 * Gives the module its shared steps. It derives version facts from scikit-learn's version text,
 * supplies the pair of estimator bases, and does 2-D indexing with a full slice on the other axis.
 * It also rebuilds an estimator's imputer from its current settings. Every column or row access
 * first passes the position through refuse_positions_past_int64, with the axis it applies to,
 * before numpy indexes.
 */
#include "frame.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "position_range.hpp"

#include <cctype>
#include <string>

namespace exportable {
namespace {

// PySlice_New with three nulls makes slice(None), the ":" of X[:, j]; the new reference is stolen,
// not borrowed.
py::object full_slice() {
    return py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
}

}  // namespace

void bind_version_family(py::module_ &m) {
    // Example: "1.3.2" gives ["1", "3", "2"], so family starts as "3", and the leading "1" then
    // turns it into "1"; "0.24.2" keeps family "24".
    py::list fields = m.attr("sklearn").attr("__version__").attr("split")(".");
    m.attr("sklearn_version_list") = fields;
    py::object family = fields.attr("__getitem__")(1);
    // The major number (the leading digits of the first field) is 1 or
    // higher when one of its digits is not 0.
    std::string first = py::str(fields[0]).cast<std::string>();
    size_t digits = 0;
    while (digits < first.size() && std::isdigit(static_cast<unsigned char>(first[digits])))
        ++digits;
    // Only the leading digits count: "007rc" keeps "007", which has a non-zero digit; a first
    // field with no leading digit, or only zeros, keeps the second field.
    if (first.substr(0, digits).find_first_not_of('0') != std::string::npos)
        family = py::str("1");
    m.attr("global_sklearn_version_family") = family;
}

py::tuple estimator_bases(py::module_ &m) {
    return py::make_tuple(m.attr("BaseEstimator"), m.attr("TransformerMixin"));
}

py::object take_columns(py::handle X, py::handle index) {
    // The range check runs before numpy sees the position, with axis 1 for columns, 0 for rows.
    refuse_positions_past_int64(X, index, 1);
    return X[py::make_tuple(full_slice(), index)];
}

py::object take_rows(py::handle X, py::handle index) {
    refuse_positions_past_int64(X, index, 0);
    return X[py::make_tuple(index, full_slice())];
}

void set_column(py::handle Y, py::handle index, py::handle values) {
    refuse_positions_past_int64(Y, index, 1);
    Y[py::make_tuple(full_slice(), index)] = values;
}

void build_imputer(const py::module_ &m, py::handle self) {
    // Reads strategy and missing_values as they stand now, so it must run after both are set.
    self.attr("imputer") = zk::compat::simple_imputer(
        m.attr("SimpleImputer"), self.attr("strategy"), self.attr("missing_values"));
}

}  // namespace exportable
