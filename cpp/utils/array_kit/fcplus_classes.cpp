// Class labels of a target: the classes with their frequencies, and whether
// the target suits classification.
#include "fcplus_parts.hpp"

#include "host.hpp"

namespace fcplus {

using zk::arg;

// The answer is whatever FCplus.is_column_categorical returns for y and the unresolved marker
// argument; X is accepted but not read.
Method is_dataset_for_classification(py::module_ m) {
    return {"is_dataset_for_classification",
            {arg("y"), arg("X", py::none()), arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                return checks(m).attr("is_column_categorical")(
                    a[0], py::arg("missing_values_reference_list") = a[2]);
            }};
}

// (label, count as float) per distinct label, in order of first appearance;
// labels equal by Python's rules form one class.
Method get_classes(py::module_ m) {
    return {"getClasses",
            {arg("y"), arg("exclude_missing_class_flag", py::bool_(true)),
             arg("missing_values_reference_list", py::none())},
            [m](zk::Args &a) -> py::object {
                py::object y = a[0];
                // Only the first part of the numpy_whatis verdict, the markers found in y, is
                // used; it decides below whether marker rows are dropped.
                py::object misslist = whatis(m, y, resolve_markers(m, a[2])).first;
                py::list labels;
                // Markers are dropped only when y holds some and the exclude flag is truthy;
                // otherwise every row y[i] is kept, markers included.
                if (zk::truthy(misslist) && zk::truthy(a[1])) {
                    labels = kept_labels(m, y, misslist);
                } else {
                    const Py_ssize_t n = zk::as_count(y.attr("shape")[py::int_(0)]);
                    for (Py_ssize_t i = 0; i < n; ++i) labels.append(y[py::int_(i)]);
                }
                py::dict counts;
                for (py::handle label : labels) {
                    PyObject *seen = PyDict_GetItemWithError(counts.ptr(), label.ptr());
                    // A null result means either an absent label or a failed hash or comparison;
                    // only the failure sets a Python error.
                    if (!seen && PyErr_Occurred()) throw py::error_already_set();
                    long count = seen ? PyLong_AsLong(seen) + 1 : 1;
                    if (PyDict_SetItem(counts.ptr(), label.ptr(), py::int_(count).ptr()) < 0)
                        throw py::error_already_set();
                }
                py::list classes;
                // The dict keeps first-insertion order, so labels a, b, a give [(a, 2.0), (b,
                // 1.0)].
                for (auto item : counts) {
                    double count = py::reinterpret_borrow<py::object>(item.second).cast<double>();
                    classes.append(py::make_tuple(item.first, count));
                }
                return classes;
            }};
}

}  // namespace fcplus
