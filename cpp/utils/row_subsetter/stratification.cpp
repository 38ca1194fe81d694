// The labels sample stratifies by: one-dimensional labels with missing cells
// (NaN, None, NA, NaT) of any dtype, or that numpy cannot sort, become class
// numbers, every missing cell one class after the others. Other labels are
// given as they are, an unset cell as the None numpy reads in it.
#include "row_subsetter.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/missing_apart.hpp"

#include <pybind11/numpy.h>

#include <vector>

namespace {

struct Numbered {
    py::ssize_t count;  // the number of classes
    py::object classes; // each label's class, in order
    bool sorted;        // numbered in numpy's sorted order
};

// The classes of labels without missing cells: numpy's sorted order, or,
// for labels numpy cannot sort (ints beside texts), the order of first
// appearance, labels a dict keys alike one class.
Numbered numbered(const py::array &present) {
    try {
        auto unique_inverse = zk::unpack(
            zk::import("numpy").attr("unique")(present, py::arg("return_inverse") = true), 2);
        return {static_cast<py::ssize_t>(py::len(unique_inverse[0])), unique_inverse[1], true};
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    py::dict seen;
    const py::ssize_t n = present.shape(0);
    std::vector<py::ssize_t> numbers(static_cast<size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object label = zk::kernels::owned_item(present, i);
        py::int_ next(py::len(seen));
        PyObject *number = PyDict_SetDefault(seen.ptr(), label.ptr(), next.ptr());
        if (!number) throw py::error_already_set();
        numbers[static_cast<size_t>(i)] = PyLong_AsSsize_t(number);
    }
    py::array_t<py::ssize_t> classes(n);
    std::copy(numbers.begin(), numbers.end(), classes.mutable_data());
    return {static_cast<py::ssize_t>(py::len(seen)), std::move(classes), false};
}

// Whether numpy sorts these object labels for sure: all texts, or all
// builtin numbers.
bool surely_sorts(const py::array &labels) {
    bool texts = false, numbers = false;
    zk::kernels::for_each_element(labels, [&](const char *p) {
        PyObject *o = zk::kernels::object_at(p);
        if (PyUnicode_CheckExact(o))
            texts = true;
        else if (PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyBool_Check(o))
            numbers = true;
        else
            texts = numbers = true;
    });
    return !(texts && numbers);
}

// Every label's class: the present labels numbered, the missing ones the
// class after them.
py::object with_missing_class(py::handle missing, const py::array &present) {
    py::module_ np = zk::import("numpy");
    Numbered present_classes = numbered(present);
    py::object classes = np.attr("full")(py::len(missing), present_classes.count,
                                         py::arg("dtype") = np.attr("intp"));
    classes[np.attr("logical_not")(missing)] = present_classes.classes;
    return classes;
}

}  // namespace

py::object stratification_labels(py::handle y) {
    py::module_ np = zk::import("numpy");
    py::object values = np.attr("asarray")(y);
    if (!py::isinstance<py::array>(values) || py::array(values).ndim() != 1)
        return zk::kernels::unset_as_none(y);
    py::array array(values);
    const char kind = array.dtype().kind();
    if (kind == 'O') {
        py::array flat(zk::kernels::owned_copy(array));
        zk::kernels::MissingApart parts = zk::kernels::missing_apart(flat);
        if (parts.missing.empty()) {
            if (surely_sorts(flat)) return zk::kernels::unset_as_none(y);
            Numbered classes = numbered(flat);
            return classes.sorted ? zk::kernels::unset_as_none(y) : classes.classes;
        }
        py::array_t<bool> missing(np.attr("zeros")(array.shape(0), py::arg("dtype") = "bool"));
        bool *cells = missing.mutable_data();
        for (py::ssize_t i : parts.missing) cells[i] = true;
        return with_missing_class(missing, parts.present);
    }
    py::object missing;
    if (kind == 'f' || kind == 'c')
        missing = np.attr("isnan")(array);
    else if (kind == 'm' || kind == 'M')
        missing = np.attr("isnat")(array);
    if (!missing || !zk::truthy(missing.attr("any")())) return zk::kernels::unset_as_none(y);
    return with_missing_class(missing, py::array(array[np.attr("logical_not")(missing)]));
}
