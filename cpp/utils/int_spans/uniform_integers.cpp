// uniform_integers: a stepped integer grid from rmin to rmax, both included.
#include "uniform_integers.hpp"

#include "function.hpp"
#include "host.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

const char *const doc =
    "This method returns an integer array of roughly evenly spaced integers including rmin and "
    "rmax.\n"
    "        The array size is approximately 'size'.  It may be smaller (e.g. if 1 + rmax + rmin "
    "< size ),\n"
    "        a bit smaller if the step size calculated is slightly too large, or slightly larger "
    "if the step size calculated\n"
    "        is slightly too small";

// The function takes ownership of a new reference. A null result means the interpreter has already
// set an error, which is rethrown.
py::object checked(PyObject *result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

void register_uniform_integers(py::module_ &m) {
    zk::def(m, "uniform_integers", {arg("rmin"), arg("rmax"), arg("size")},
            [](zk::Args &a) -> py::object {
                py::handle rmin = a[0], rmax = a[1], size = a[2];
                py::int_ one(1), two(2);
                // Python's arithmetic throughout, so every bad argument fails
                // with the interpreter's own error; round() ties go to even.
                py::object span = checked(PyNumber_Subtract(
                    checked(PyNumber_Add(two.ptr(), rmax.ptr())).ptr(), rmin.ptr()));
                // step = round((rmax + 2 - rmin) / size). rmin 0, rmax 10 and size 4 give
                // round(3.0) = 3, and range(0, 11, 3) gives [0, 3, 6, 9].
                py::object step = zk::builtin("round")(
                    checked(PyNumber_TrueDivide(span.ptr(), size.ptr())));
                // A step that rounds to 0 becomes 1, since range refuses a zero step.
                if (zk::equals(step, py::int_(0))) step = one;
                py::object stop = checked(PyNumber_Add(rmax.ptr(), one.ptr()));
                py::list irange;
                irange.attr("extend")(zk::builtin("range")(rmin, stop, step));
                // An empty range, with rmin above rmax, makes this index raise IndexError.
                py::object last = irange.attr("__getitem__")(-1);
                // rmax is appended only when the grid missed it, so the example ends [0, 3, 6, 9,
                // 10].
                if (zk::truthy(checked(PyObject_RichCompare(last.ptr(), rmax.ptr(), Py_NE))))
                    irange.append(rmax);
                return irange;
            },
            doc);
}
