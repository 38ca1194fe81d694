// candidate_forge.DataUtils: static helpers over dtype names, column
// descriptions and the cleaning of computed columns.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "dtype_names.hpp"
#include "host.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>

namespace candidate_forge {
namespace {

using zk::arg;

// Zeroes the non-finite cells of a contiguous float buffer in one pass.
// Returns false, writing nothing, when a cell needs writing but the buffer
// is read-only (the caller then lets numpy raise its own error).
template <typename T> bool zero_non_finite(T *data, int64_t n, bool writeable) {
    int64_t i = 0;
    while (i < n && std::isfinite(data[i])) ++i;
    if (i == n) return true;
    if (!writeable) return false;
    for (; i < n; ++i)
        if (!std::isfinite(data[i])) data[i] = 0;
    return true;
}

// The one-pass form for a plain contiguous float32/float64 ndarray in native
// byte order; false when the array is not of that kind.
bool clean_in_one_pass(py::module_ &m, py::handle col) {
    if (Py_TYPE(col.ptr()) != reinterpret_cast<PyTypeObject *>(m.attr("np").attr("ndarray").ptr()))
        return false;
    auto arr = py::reinterpret_borrow<py::array>(col);
    py::dtype dtype = arr.dtype();
    if (dtype.kind() != 'f' || !dtype.attr("isnative").cast<bool>()) return false;
    const int flags = arr.flags();
    if (!(flags & (py::array::c_style | py::array::f_style))) return false;
    if (!(flags & py::detail::npy_api::NPY_ARRAY_ALIGNED_)) return false;
    const int64_t n = static_cast<int64_t>(arr.size());
    void *data = const_cast<void *>(arr.data());
    const bool writeable = arr.writeable();
    if (dtype.itemsize() == 8) return zero_non_finite(static_cast<double *>(data), n, writeable);
    if (dtype.itemsize() == 4) return zero_non_finite(static_cast<float *>(data), n, writeable);
    return false;
}

// The same through numpy: NaN, then infinities, then negative infinities.
void clean_through_numpy(py::module_ &m, py::handle col) {
    py::object np = m.attr("np");
    for (const char *test : {"isnan", "isinf", "isneginf"}) {
        if (!zk::truthy(np.attr(test)(col).attr("any")())) continue;
        col.attr("__setitem__")(np.attr(test)(col), 0);
    }
}

}  // namespace

void register_data_utils(py::module_ &m) {
    zk::ClassBuilder cls(m, "DataUtils");
    auto data_utils = [m](const char *name) { return m.attr("DataUtils").attr(name)(); };

    zk::def_dtype_name_methods(cls, m);
    cls.def_static("replace_nan_and_inf", {arg("col")}, [m](zk::Args &a) mutable -> py::object {
        py::object col = a[0];
        if (!clean_in_one_pass(m, col)) clean_through_numpy(m, col);
        return col;
    });

    cls.def_static("all_feats_numeric", {arg("df")}, [data_utils](zk::Args &a) -> py::object {
        py::object df = a[0];
        py::object count = df.attr("shape")[py::int_(1)];
        for (py::handle colid : zk::builtin("range")(count)) {
            auto column = [&] {
                return df[py::make_tuple(py::slice(py::none(), py::none(), py::none()), colid)];
            };
            try {
                py::object kind = zk::compat::numpy_kind(column().attr("dtype"));
                if (!zk::contains(data_utils("NumericDataTypes"), kind))
                    return py::bool_(false);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                zk::print(column());
                throw;
            }
        }
        return py::bool_(true);
    });

    zk::def_unique_column_name(cls, m);
    cls.def_static("get_json_for_name", {arg("name")}, [m](zk::Args &a) -> py::object {
        py::dict out;
        out["featureName"] = py::str(a[0]);
        out[m.attr("JSON_TYPE_TOKEN")] = m.attr("JSON_TYPE_FEATURE_VALUE");
        return out;
    });

    cls.def_static("build_json_objects", {arg("names"), arg("name_to_json_map")},
                   [m](zk::Args &a) -> py::object {
                       py::list out;
                       for (py::handle name : py::iter(a[0])) {
                           py::object feature = m.attr("DataUtils").attr("get_json_for_name")(name);
                           out.append(a[1].attr("get")(name, feature));
                       }
                       return out;
                   });
    cls.finish();
}

}  // namespace candidate_forge
