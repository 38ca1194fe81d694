// Indicators of the rows whose target is a reference value or a missing-value
// marker, and filter_list, which the splits use for the complement.
#include "reserve_split.hpp"

#include "annotations.hpp"
#include "function.hpp"
#include "host.hpp"

namespace reserve_split {

using zk::arg;

namespace {

// The positions where a mask is true, as a Python list.
py::object true_positions(py::module_ &m, py::handle mask) {
    // np.where returns a tuple of index arrays, and item 0 holds the positions along the first
    // axis. For a 2-D mask these are row positions, repeated once for each true cell.
    return m.attr("np").attr("where")(mask)[py::int_(0)].attr("tolist")();
}

}  // namespace

void def_ref_values_indicator(py::module_ &m) {
    py::object f = zk::def(
        m, "ref_values_indicator",
        {arg("y"), arg("ref_values", py::none()),
         arg("output_non_reference_indicator_flag", py::bool_(false)),
         arg("output_type", py::str("list"))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::handle y = a["y"], ref_values = a["ref_values"], output_type = a["output_type"];
            // output_type must be a str. Values other than "int" and "bool" fall through to the
            // list of positions.
            zk::check_argument_type(output_type, &PyUnicode_Type, "output_type");
            py::object pd = mod.attr("pd"), np = mod.attr("np");
            // Only a DataFrame, an ndarray or a Series is accepted. Anything else raises
            // ValueError naming its type.
            if (!py::isinstance(y, pd.attr("DataFrame")) && !py::isinstance(y, np.attr("ndarray")) &&
                !py::isinstance(y, pd.attr("Series")))
                zk::raise_with(PyExc_ValueError,
                               py::str("y is not of type: pd.DataFrame or np.array. y type: ") +
                                   py::str(py::type::of(y)));
            // When ref_values is None or empty after list(), the result is an empty list whatever
            // output_type asks for.
            if (ref_values.is_none() || py::len(zk::builtin("list")(ref_values)) == 0) return py::list();
            // The flag is passed as invert, so when it is set the mask marks the values that are
            // not reference values.
            py::object mask = np.attr("isin")(
                y, ref_values, py::arg("invert") = a["output_non_reference_indicator_flag"]);
            py::object indicator;
            if (zk::equals(output_type, py::str("int"))) {
                // The int form is sized by y's first dimension: y [3, 5, 3] with ref_values [3]
                // gives [1, 0, 1].
                indicator = np.attr("zeros")(y.attr("shape")[py::int_(0)],
                                             py::arg("dtype") = zk::builtin("int"));
                indicator[mask] = py::int_(1);
            } else if (zk::equals(output_type, py::str("bool"))) {
                indicator = mask;
            } else {
                // Any other output_type, the default "list" included, gives the true positions,
                // which for the example are [0, 2].
                return true_positions(mod, mask);
            }
            return indicator.attr("tolist")();
        });
    py::dict annotations;
    // frame_or builds Union[DataFrame, array] for the annotation.
    annotations["y"] = frame_or(m, m.attr("array"));
    annotations["ref_values"] = m.attr("Union")[py::make_tuple(zk::builtin("list"), zk::builtin("set"))];
    annotations["output_non_reference_indicator_flag"] = zk::builtin("bool");
    annotations["output_type"] = zk::builtin("str");
    annotations["return"] = m.attr("array");
    zk::annotate(f, annotations);
}

void def_filter_list(py::module_ &m) {
    py::object f = zk::def(
        m, "filter_list", {arg("full_list"), arg("exclude_list")},
        [](zk::Args &a) -> py::object {
            py::handle full = a["full_list"], exclude = a["exclude_list"];
            zk::check_argument_type(full, &PyList_Type, "full_list");
            zk::check_argument_type(exclude, &PyList_Type, "exclude_list");
            // The None check comes after both type checks. A None for either list raises the same
            // TypeError that iterating None gives.
            if (exclude.is_none() || full.is_none())
                zk::raise(PyExc_TypeError, "'NoneType' object is not iterable");
            // PySet_New copies exclude_list, so each test is a hash lookup. An unhashable item
            // raises here, and the error is rethrown.
            py::object excluded = py::reinterpret_steal<py::object>(PySet_New(exclude.ptr()));
            if (!excluded) throw py::error_already_set();
            py::list kept;
            // The list is read again at every step: a comparison may change it.
            // Membership as `in` tests it (a set item is looked up as a frozenset).
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(full.ptr()); ++i) {
                py::object item =
                    py::reinterpret_borrow<py::object>(PyList_GET_ITEM(full.ptr(), i));
                // Kept items keep their order and their duplicates: full [1, 2, 1, 3] with exclude
                // [1] gives [2, 3].
                const int found = PySequence_Contains(excluded.ptr(), item.ptr());
                if (found < 0) throw py::error_already_set();
                if (!found) kept.append(item);
            }
            return std::move(kept);
        });
    py::dict annotations;
    annotations["full_list"] = zk::builtin("list");
    annotations["exclude_list"] = zk::builtin("list");
    annotations["return"] = zk::builtin("list");
    zk::annotate(f, annotations);
}

void def_missing_values_indicator(py::module_ &m) {
    py::object f = zk::def(
        m, "missing_values_indicator",
        {arg("y"), arg("missing_values_reference_list", py::none()),
         arg("output_non_missing_indicator_flag", py::bool_(false)),
         arg("output_type", py::str("list"))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object markers = a["missing_values_reference_list"];
            // Without markers, the module-level list imported from array_kit is used.
            if (markers.is_none()) markers = mod.attr("global_missing_values_reference_list");
            // pandas objects are tested on their values, so rows count by position.
            py::object y = a["y"];
            if (py::isinstance(y, mod.attr("pd").attr("DataFrame"))) y = y.attr("values");
            else if (py::isinstance(y, mod.attr("pd").attr("Series"))) y = y.attr("to_numpy")();
            // Of the three results, only the first, the mask, is kept.
            py::object mask = zk::unpack(
                mod.attr("numpy_compute_missing_indicator")(
                    y, markers, py::arg("stop_at_one_missing_value_flag") = false),
                3)[0];
            py::object np = mod.attr("np");
            // The flag is tested for truth, so any truthy value inverts the mask.
            if (zk::truthy(a["output_non_missing_indicator_flag"])) mask = np.attr("invert")(mask);
            py::handle output_type = a["output_type"];
            // The bool and int forms return arrays here, not lists as in ref_values_indicator. The
            // int form is cast to int64.
            if (zk::equals(output_type, py::str("bool"))) return mask;
            if (zk::equals(output_type, py::str("int"))) return mask.attr("astype")(np.attr("int64"));
            return true_positions(mod, mask);
        });
    py::object optional = m.attr("Optional");
    py::dict annotations;
    annotations["y"] = frame_or(m, m.attr("np").attr("ndarray"));
    annotations["missing_values_reference_list"] = optional[m.attr("List")[zk::builtin("str")]];
    annotations["output_non_missing_indicator_flag"] = optional[zk::builtin("bool")];
    annotations["output_type"] = optional[zk::builtin("str")];
    annotations["return"] = m.attr("np").attr("ndarray");
    zk::annotate(f, annotations);
}

}  // namespace reserve_split
