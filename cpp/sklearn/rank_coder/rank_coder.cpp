// RankCoder: OrdinalEncoder whose fit keeps a category-to-code table per
// column and whose per-column encoding looks object columns up in it.
#include "rank_coder.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

#include <vector>

namespace rank_coder {

using zk::arg;

namespace {

py::object full_slice() {
    return py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
}

// Column i of X with its unknown cells (false in valid_mask) set to the
// first category, in a new array wide enough to hold it: a text column
// takes the categories' wider text dtype, or object dtype where the
// categories are objects (as categories given to the constructor are).
py::object with_unknowns_replaced(py::handle Xi, py::handle categories, py::handle valid_mask) {
    py::object column;
    if (kind_in(categories, "US") && categories.attr("itemsize") > Xi.attr("itemsize"))
        column = Xi.attr("astype")(categories.attr("dtype"));
    else if (kind_in(categories, "O") && kind_in(Xi, "US"))
        column = Xi.attr("astype")(zk::builtin("object"));
    else
        column = Xi.attr("copy")();
    column[invert(valid_mask)] = categories[py::int_(0)];
    return column;
}

// Whether each category is at most the next one (false when two cannot be
// compared).
bool ascending(py::handle categories) {
    py::list items = categories.attr("tolist")();
    for (size_t i = 1; i < items.size(); ++i) {
        py::object previous = items[i - 1], current = items[i];
        const int r = PyObject_RichCompareBool(previous.ptr(), current.ptr(), Py_LE);
        if (r < 0) PyErr_Clear();
        if (r != 1) return false;
    }
    return true;
}

// Categories given by the caller for a string column may come in any order
// (scikit-learn requires ascending ones only for numbers), where a sorted
// search would give wrong codes: such a column is encoded through its table.
py::object searchable(py::handle Xi, py::handle categories) {
    if (kind_in(Xi, "US") && !ascending(categories))
        return Xi.attr("astype")(zk::builtin("object"));
    return py::reinterpret_borrow<py::object>(Xi);
}

// The columns of X checked and listed by the base class; missing values
// pass where `ensure_all_finite` lets them (the inherited transform allows
// NaN, as its fit does).
std::vector<py::object> checked_columns(py::handle self, py::handle X,
                                        py::handle ensure_all_finite) {
    if (PyObject_HasAttrString(self.ptr(), "n_features_in_"))
        zk::compat::check_n_features(self, X, false);
    return zk::unpack(self.attr("_check_X")(X, ensure_all_finite), 3);
}

py::object transform_columns(py::module_ &m, py::handle self, py::handle X,
                             py::handle ensure_all_finite) {
    std::vector<py::object> checked = checked_columns(self, X, ensure_all_finite);
    py::object columns = checked[0], n_samples = checked[1], n_features = checked[2];
    py::object np = m.attr("np");
    py::tuple shape = py::make_tuple(n_samples, n_features);
    py::object X_int = np.attr("zeros")(shape, py::arg("dtype") = zk::builtin("int"));
    py::object X_mask = np.attr("ones")(shape, py::arg("dtype") = zk::builtin("bool"));
    py::object fitted = py::int_(py::len(self.attr("categories_")));
    if (!zk::equals(n_features, fitted))
        zk::raise_with(PyExc_ValueError,
                       py::str("The number of features in X is different to the number of "
                               "features of the fitted data. The fitted data had {} features "
                               "and the X has {} features.")
                           .format(fitted, n_features));
    const py::ssize_t width = zk::as_count(n_features);
    for (py::ssize_t i = 0; i < width; ++i) {
        py::object Xi = columns[py::int_(i)];
        py::object column_categories = self.attr("categories_")[py::int_(i)];
        auto checked_unknown = zk::unpack(
            original_encode_check_unknown(m, Xi, column_categories, true), 2);
        py::object valid_mask = checked_unknown[1];
        py::object cell = py::make_tuple(full_slice(), py::int_(i));
        if (!zk::truthy(np.attr("all")(valid_mask))) {
            if (zk::equals(self.attr("handle_unknown"), py::str("error")))
                zk::raise_with(
                    PyExc_ValueError,
                    py::str("Found unknown categories {0} in column {1} during transform")
                        .format(checked_unknown[0], i));
            X_mask[cell] = valid_mask;
            Xi = with_unknowns_replaced(Xi, column_categories, valid_mask);
        }
        Xi = searchable(Xi, column_categories);
        py::object tables = self.attr("ordinalEncodingTables_");
        py::object table = tables.is_none() ? py::object(py::none()) : tables[py::int_(i)];
        X_int[cell] = fast_encode(m, Xi, column_categories, true, false, table)[py::int_(1)];
    }
    return py::make_tuple(X_int, X_mask);
}

// No encoded value for unknown categories when they raise, as scikit-learn
// requires of its encoder.
void settle_unknown_value(py::handle self) {
    if (zk::equals(self.attr("handle_unknown"), py::str("error")))
        self.attr("unknown_value") = py::none();
}

}  // namespace

void register_rank_coder(py::module_ &m) {
    zk::ClassBuilder cls(m, "RankCoder", py::make_tuple(m.attr("OrdinalEncoder")));
    zk::compat::add_ordinal_encoder_defaults(cls);
    cls.def("__init__",
            {arg("self"), arg("categories", py::str("auto")),
             arg("dtype", m.attr("np").attr("float64")), arg("handle_unknown", py::str("error"))},
            [](zk::Args &a) -> py::object {
                py::handle self = a["self"];
                self.attr("categories") = a["categories"];
                self.attr("dtype") = a["dtype"];
                self.attr("handle_unknown") = a["handle_unknown"];
                settle_unknown_value(self);
                return py::none();
            });
    zk::def_rebuilding_set_params(cls, {"handle_unknown"}, settle_unknown_value);
    // clone builds a new encoder from get_params, which has no place for the
    // encoder's other settings: those a caller set are carried over, so that
    // cross-validation and grid search fit encoders that keep them.
    cls.def("__sklearn_clone__", {arg("self")}, [m](zk::Args &a) -> py::object {
        py::handle self = a["self"];
        py::object twin = m.attr("OrdinalEncoder").attr("__sklearn_clone__")(self);
        py::dict state = self.attr("__dict__");
        for (const char *name : {"unknown_value", "encoded_missing_value"})
            if (state.contains(name)) twin.attr(name) = state[name];
        return twin;
    });
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                py::handle self = a["self"], X = a["X"];
                zk::compat::check_n_features(self, X, true);
                m.attr("OrdinalEncoder").attr("fit")(self, X);
                py::dict tables;
                py::ssize_t i = 0;
                for (py::handle categories : py::iter(self.attr("categories_")))
                    tables[py::int_(i++)] = category_table(categories);
                self.attr("ordinalEncodingTables_") = tables;
                return py::reinterpret_borrow<py::object>(self);
            });
    std::vector<zk::Param> transform_params{arg("self"), arg("X"),
                                            arg("handle_unknown", py::str("error")),
                                            arg("force_all_finite", py::bool_(true))};
    for (zk::Param &p : zk::compat::ordinal_transform_keywords()) transform_params.push_back(p);
    cls.def("_transform", std::move(transform_params), [m](zk::Args &a) -> py::object {
        py::module_ mod = m;
        return transform_columns(mod, a["self"], a["X"], a["ensure_all_finite"]);
    });
    cls.finish();
}

}  // namespace rank_coder
