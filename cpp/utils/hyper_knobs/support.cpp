/*
 * Implements knobs::unpack, which takes exactly count items from an iterable and raises the same
 * TypeError and ValueError messages that Python gives for a failed unpacking assignment.
 */
#include "support.hpp"

namespace knobs {

std::vector<py::object> unpack(py::handle value, size_t count) {
    PyObject *v = value.ptr();
    PyObject *iterator = PyObject_GetIter(v);
    if (!iterator) {
        // Only objects with neither __iter__ nor sequence support get the "cannot unpack" message;
        // any other TypeError from iteration passes through unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(v)->tp_iter == nullptr &&
            !PySequence_Check(v)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(v)->tp_name);
        }
        throw py::error_already_set();
    }
    py::object it = py::reinterpret_steal<py::object>(iterator);
    std::vector<py::object> out;
    while (out.size() < count) {
        PyObject *item = PyIter_Next(iterator);
        if (!item) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError,
                             "not enough values to unpack (expected %d, got %d)",
                             static_cast<int>(count), static_cast<int>(out.size()));
            throw py::error_already_set();
        }
        out.push_back(py::reinterpret_steal<py::object>(item));
    }
    // Pulling one more item is how leftover values are detected; a clean end of iteration returns
    // the count items already taken.
    PyObject *extra = PyIter_Next(iterator);
    if (!extra) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return out;
    }
    Py_DECREF(extra);
#if PY_VERSION_HEX >= 0x030D0000
    // On Python 3.13 and later, exact lists, tuples and dicts also report their length; for
    // example, unpacking (1, 2, 3) into 2 gives "too many values to unpack (expected 2, got 3)".
    if (PyList_CheckExact(v) || PyTuple_CheckExact(v) || PyDict_CheckExact(v)) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d, got %zd)",
                     static_cast<int>(count), PyObject_Size(v));
        throw py::error_already_set();
    }
#endif
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d)",
                 static_cast<int>(count));
    throw py::error_already_set();
}

}  // namespace knobs
