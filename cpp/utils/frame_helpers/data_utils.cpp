// DataUtils: a namespace of static methods over numpy dtype names and frames.
#include "data_utils.hpp"

#include "class_builder.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

const char *const int_type_names[] = {"intc",   "intp",   "int_",  "uint8", "uint16",
                                      "uint32", "uint64", "int8",  "int16", "int32",
                                      "int64",  "short",  "long",  "longlong"};
const char *const float_type_names[] = {"float16", "float32", "float64"};

py::list int_types() {
    py::list out;
    for (const char *name : int_type_names) out.append(name);
    return out;
}

py::list float_types() {
    py::list out;
    for (const char *name : float_type_names) out.append(name);
    return out;
}

// True when numpy's element-wise test finds any true cell (Series, frame or array).
bool any_cell(py::handle np, const char *test, py::handle col) {
    py::object mask = np.attr(test)(col);
    return zk::truthy(np.attr("any")(np.attr("asarray")(mask)));
}

// Python's `item in collection`.
bool is_member(py::handle collection, py::handle item) {
    int found = PySequence_Contains(collection.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

}  // namespace

void register_data_utils(py::module_ &m) {
    zk::ClassBuilder cls(m, "DataUtils");
    // The lists are read through the module's DataUtils at call time.
    auto data_utils = [m](const char *name) { return m.attr("DataUtils").attr(name)(); };

    cls.def_static("NumericDataTypes", {}, [](zk::Args &) -> py::object {
        py::list out = int_types();
        for (py::handle name : float_types()) out.append(name);
        return out;
    });
    cls.def_static("IntDataTypes", {}, [](zk::Args &) -> py::object { return int_types(); });
    cls.def_static("FloatDataTypes", {}, [](zk::Args &) -> py::object { return float_types(); });

    cls.def_static("get_basic_types", {arg("cat")}, [data_utils](zk::Args &a) -> py::object {
        py::object cat = a[0];
        if (zk::equals(cat, py::str("numeric"))) return data_utils("NumericDataTypes");
        if (zk::equals(cat, py::str("float"))) return data_utils("FloatDataTypes");
        if (zk::equals(cat, py::str("int")) || zk::equals(cat, py::str("integer")))
            return data_utils("IntDataTypes");
        py::list out;
        out.append(cat);
        return out;
    });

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
                py::object dtype = df[col].attr("dtype");
                py::object numeric = data_utils("NumericDataTypes");
                if (!is_member(numeric, dtype)) return py::bool_(false);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                zk::print(df.attr("columns"));
                zk::print(df[col]);
                throw;
            }
        }
        return py::bool_(true);
    });

    cls.def_static("get_unique_column_name", {arg("proposed_name"), arg("existing_name_list")},
                   [m](zk::Args &a) -> py::object {
                       py::object name = a[0];
                       py::object existing = a[1];
                       while (is_member(existing, name)) {
                           py::object digit =
                               m.attr("random").attr("randint")(0, 9).attr("__str__")();
                           name = name + py::str("-") + digit;
                       }
                       return name;
                   });

    cls.finish();
}
