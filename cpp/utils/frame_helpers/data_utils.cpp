// DataUtils: a namespace of static methods over numpy dtype names and frames.
#include "data_utils.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "dtype_names.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// True when numpy's element-wise test finds any true cell (Series, frame or array).
bool any_cell(py::handle np, const char *test, py::handle col) {
    py::object mask = np.attr(test)(col);
    return zk::truthy(np.attr("any")(np.attr("asarray")(mask)));
}

}  // namespace

void register_data_utils(py::module_ &m) {
    zk::ClassBuilder cls(m, "DataUtils");
    // The lists are read through the module's DataUtils at call time.
    auto data_utils = [m](const char *name) { return m.attr("DataUtils").attr(name)(); };

    zk::def_dtype_name_methods(cls, m);

    cls.def_static(
        "replace_nan_and_inf", {arg("col")},
        [m](zk::Args &a) -> py::object {
            py::object col = a[0];
            py::object np = m.attr("np");
            py::object inf = np.attr("inf");
            py::object negative_inf = inf.attr("__neg__")();
            if (any_cell(np, "isnan", col)) {
                return col.attr("replace")(np.attr("nan"), 0)
                    .attr("replace")(inf, 0)
                    .attr("replace")(negative_inf, 0);
            }
            if (any_cell(np, "isinf", col))
                return col.attr("replace")(inf, 0).attr("replace")(negative_inf, 0);
            return col;
        },
        "Replace nan and inf frmo pandas DataFrame or Series.\n    :param col: pandas DataFrame "
        "or Series");

    cls.def_static("all_feats_numeric", {arg("df")}, [data_utils](zk::Args &a) -> py::object {
        py::object df = a[0];
        py::object columns = df.attr("columns");
        for (py::handle col : columns) {
            try {
                // Nullable columns (Int64, Float64) count as their numpy kind.
                py::object dtype = zk::compat::numpy_kind(df[col].attr("dtype"));
                py::object numeric = data_utils("NumericDataTypes");
                if (!zk::contains(numeric, dtype)) return py::bool_(false);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                zk::print(df.attr("columns"));
                zk::print(df[col]);
                throw;
            }
        }
        return py::bool_(true);
    });

    zk::def_unique_column_name(cls, m);

    cls.finish();
}
