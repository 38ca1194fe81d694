// FloatStr2Float: turns the columns of numbers written as text into floats;
// missing markers and unreadable values become NaN.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"
#include "kernels/arrays.hpp"

#include <string>

namespace py = pybind11;
using zk::arg;

namespace {

namespace k = zk::kernels;

// Y[:, j] = values, Y being a new object array: float64 and object columns
// of Y's height are written straight into Y's cells (as Python floats, and
// as the very objects), anything else (and a j past Y's last column, which
// a print hook widening the column list can bring) through numpy's
// assignment.
void fill_column(py::handle Y, py::ssize_t j, py::handle values) {
    py::array y = py::reinterpret_borrow<py::array>(Y);
    if (j < y.shape(1) && k::is_plain_ndarray(values)) {
        py::array v = py::reinterpret_borrow<py::array>(values);
        const k::Layout layout = k::layout_of(v);
        if (v.ndim() == 1 && v.shape(0) == y.shape(0) &&
            (layout == k::Layout::Float64 || layout == k::Layout::Object)) {
            char *out = static_cast<char *>(y.mutable_data()) + j * y.strides(1);
            const char *in = static_cast<const char *>(v.data());
            const py::ssize_t n = v.shape(0), out_step = y.strides(0), in_step = v.strides(0);
            for (py::ssize_t i = 0; i < n; ++i) {
                if (layout == k::Layout::Object) {
                    k::store_object(out + i * out_step, k::object_at(in + i * in_step));
                    continue;
                }
                PyObject *f = PyFloat_FromDouble(k::value_at<double>(in + i * in_step));
                if (!f) throw py::error_already_set();
                k::store_object(out + i * out_step, f);
                Py_DECREF(f);
            }
            return;
        }
    }
    exportable::set_column(Y, py::int_(j), values);
}

// The missing markers: the module's default list in place of None.
void settle_missing_markers(const py::module_ &m, py::handle self) {
    self.attr("missing_values_reference_list") = m.attr("setValueOrDefault")(
        self.attr("missing_values_reference_list"), m.attr("global_missing_values_reference_list"));
}

}  // namespace

void register_float_str2float(py::module_ &m) {
    zk::ClassBuilder cls(m, "FloatStr2Float", exportable::estimator_bases(m));
    cls.def("__init__",
            {arg("self"), arg("dtypes_list"), arg("missing_values_reference_list", py::none()),
             arg("activate_flag", py::bool_(true))},
            [m](zk::Args &a) -> py::object {
                py::handle self = a[0];
                self.attr("dtypes_list") = a[1];
                self.attr("missing_values_reference_list") = a[2];
                settle_missing_markers(m, self);
                self.attr("activate_flag") = a[3];
                return py::none();
            });
    zk::def_rebuilding_set_params(cls, {"missing_values_reference_list"},
                                  [m](py::handle self) { settle_missing_markers(m, self); });
    exportable::def_plain_fit(cls, m, exportable::Steps{
        true, "activate_flag",
        {"FloatStr2Float: Starting fit(", "FloatStr2Float: Ending fit("}});
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        static const exportable::Steps steps{
            false, "activate_flag",
            {"FloatStr2Float: Starting transform(", "FloatStr2Float: Ending transform("}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            py::object shape = X.attr("shape");
            py::object rows = shape[py::int_(0)], columns = shape[py::int_(1)];
            py::object dtypes_list = self.attr("dtypes_list");
            // One code per column: a list of another length would leave columns
            // unconverted or point past the last one.
            if (static_cast<py::ssize_t>(py::len(dtypes_list)) != zk::as_count(columns))
                zk::raise(PyExc_ValueError,
                          "FloatStr2Float: dtypes_list has " + std::to_string(py::len(dtypes_list)) +
                              " entries but X has " + py::str(columns).cast<std::string>() +
                              " columns");
            py::object np = m.attr("np");
            py::object Y = np.attr("empty")(py::make_tuple(rows, columns),
                                            py::arg("dtype") = zk::builtin("object"));
            py::object markers = self.attr("missing_values_reference_list");
            py::object convert = m.attr("numpy_floatstr2float");
            py::str float_str("float_str");
            py::ssize_t j = 0;
            for (py::handle dtype_str : dtypes_list) {
                py::int_ index(j);
                py::object column = exportable::take_columns(X, index);
                if (zk::equals(dtype_str, float_str))
                    fill_column(Y, j, convert(column, markers));
                else
                    fill_column(Y, j, column);
                ++j;
            }
            return Y;
        });
    });
    cls.finish();
}
