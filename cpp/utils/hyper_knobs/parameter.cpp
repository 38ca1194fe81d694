// Parameter: name, value type, range and default of one hyperparameter, with
// the hooks that the typed descriptors override.
#include "hyper_knobs.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "support.hpp"
#include "text_forms.hpp"

namespace py = pybind11;
using knobs::checked;
using zk::arg;

namespace {

bool compares(py::handle left, py::handle right, int op) {
    // A failed comparison raises the pending Python error, and the result is judged by its
    // truthiness.
    return zk::truthy(checked(PyObject_RichCompare(left.ptr(), right.ptr(), op)));
}

}  // namespace

void register_parameter(py::module_ &m) {
    zk::ClassBuilder cls(m, "Parameter");
    py::object none = py::none();

    cls.def("__init__", {arg("self"), arg("name", none)}, [](zk::Args &a) -> py::object {
        py::handle self = a[0];
        py::setattr(self, "type", py::none());
        py::setattr(self, "name", a[1]);
        py::setattr(self, "vmin", py::none());
        py::setattr(self, "vmax", py::none());
        py::setattr(self, "default", py::none());
        return py::none();
    });
    cls.def("get_range", {arg("self")}, [](zk::Args &a) -> py::object {
        return py::make_tuple(a[0].attr("vmin"), a[0].attr("vmax"));
    });
    cls.def("__repr__", {arg("self")},
            [m](zk::Args &a) mutable -> py::object { return knobs::bounds_text(m, a[0]); });
    // The base hook does nothing; set_default calls it so that a subclass such as
    // CategoricalParameter can reorder itself after the default changes.
    cls.def("keep_sorted", {arg("self")}, [](zk::Args &) -> py::object { return py::none(); });
    cls.def("set_default", {arg("self"), arg("default")}, [](zk::Args &a) -> py::object {
        py::setattr(a[0], "default", a[1]);
        a[0].attr("keep_sorted")();
        return py::none();
    });
    cls.def("get_min_max_default_tuple", {arg("self")}, [](zk::Args &a) -> py::object {
        py::handle self = a[0];
        return py::make_tuple(self.attr("vmin"), self.attr("vmax"), self.attr("default"));
    });
    // The base descriptor yields no candidate values, whatever size is.
    cls.def("get_as_values_list", {arg("self"), arg("size", none)},
            [](zk::Args &) -> py::object { return py::list(); });
    // Widens the range to cover value; at most one bound moves.
    cls.def("add", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object {
        py::handle self = a[0], value = a[1];
        // The first value sets both bounds. For example, with vmin 2 and vmax 5, add(1) moves vmin
        // to 1, add(7) moves vmax to 7, and add(3) changes nothing.
        if (self.attr("vmin").is_none() && self.attr("vmax").is_none()) {
            py::setattr(self, "vmin", value);
            py::setattr(self, "vmax", value);
        } else if (compares(self.attr("vmin"), value, Py_GT)) {
            py::setattr(self, "vmin", value);
        } else if (compares(self.attr("vmax"), value, Py_LT)) {
            py::setattr(self, "vmax", value);
        }
        return py::none();
    });
    cls.def("surround", {arg("self"), arg("value")},
            [](zk::Args &) -> py::object { return py::none(); });
    // The base encode and decode return the value unchanged; CategoricalParameter replaces encode
    // with index codes.
    cls.def("encode", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object { return a[1]; });
    cls.def("decode", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object { return a[1]; });
    cls.def("get_type", {arg("self")},
            [](zk::Args &a) -> py::object { return a[0].attr("type"); });
    cls.def("get_invocation", {arg("self")},
            [](zk::Args &a) -> py::object { return knobs::invocation_text(a[0]); });
    // Picks the descriptor class from a (min, max, default) tuple; the class
    // it is called on plays no part.
    cls.def_class(
        "construct_from_range",
        {arg("cls"), arg("name", none), arg("min_max_default", none), arg("categories", none)},
        [m](zk::Args &a) mutable -> py::object {
            py::object name = a[1], range = a[2], categories = a[3];
            // Anything that is not exactly a tuple, including None and tuple subclasses, gives a
            // NullParameter.
            if (!knobs::is_exactly(range, &PyTuple_Type))
                return m.attr("NullParameter")(py::arg("name") = name);
            // The range must unpack into exactly three values, or the interpreter's unpacking
            // error is raised.
            auto values = knobs::unpack(range, 3);
            py::object vmin = values[0], vmax = values[1], def = values[2];
            // Given categories, the result is a CategoricalParameter whatever vmin's type, and
            // vmin and vmax go unused.
            if (!categories.is_none())
                return m.attr("CategoricalParameter")(
                    py::arg("name") = name, py::arg("values") = categories,
                    py::arg("default") = def);
            const char *chosen = nullptr;
            // Exact type tests keep bools, a subclass of int, from being taken as integers. For
            // example, (0.0, 1.0, 0.5) gives FloatParameter, (False, True, False) gives
            // BooleanParameter and (1, 10, 5) gives IntegerParameter.
            if (knobs::is_exactly(vmin, &PyFloat_Type)) chosen = "FloatParameter";
            else if (knobs::is_exactly(vmin, &PyBool_Type)) chosen = "BooleanParameter";
            else if (knobs::is_exactly(vmin, &PyLong_Type)) chosen = "IntegerParameter";
            if (!chosen) {
                // For example, a str minimum raises TypeError "No parameter_type for type <class
                // 'str'>".
                py::str type_text(knobs::type_object(Py_TYPE(vmin.ptr())));
                zk::raise(PyExc_TypeError,
                          "No parameter_type for type " + type_text.cast<std::string>());
            }
            return m.attr(chosen)(py::arg("name") = name, py::arg("vmin") = vmin,
                                  py::arg("vmax") = vmax, py::arg("default") = def);
        });
    cls.finish();
}
