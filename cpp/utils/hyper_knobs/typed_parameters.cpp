// The untuned, boolean, integer and float descriptors.
#include "hyper_knobs.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "support.hpp"

namespace py = pybind11;
using knobs::type_object;
using zk::arg;

namespace {

// Python's `left == right`, the left operand first.
bool equal(py::handle left, py::handle right) {
    // checked turns a null comparison result into a thrown error before its truth is taken.
    return zk::truthy(knobs::checked(PyObject_RichCompare(left.ptr(), right.ptr(), Py_EQ)));
}

// A typed descriptor class whose constructor fills in its value type and
// default bounds after the base constructor has run.
zk::ClassBuilder typed_class(py::module_ &m, const char *name, PyTypeObject *value_type,
                             py::object vmin, py::object vmax) {
    // Each class derives from the module's Parameter, so Parameter must already be set on the
    // module.
    zk::ClassBuilder cls(m, name, py::make_tuple(m.attr("Parameter")));
    // The class handle is captured so that super() names this class, not the runtime type of self.
    auto self_class = cls.handle();
    py::object type = type_object(value_type);
    cls.def("__init__",
            {arg("self"), arg("name", py::none()), arg("vmin", std::move(vmin)),
             arg("vmax", std::move(vmax)), arg("default", py::none())},
            [self_class, type](zk::Args &a) -> py::object {
                py::handle self = a[0];
                // The base constructor receives only the name. The attributes set after it
                // overwrite any it set under the same names.
                zk::builtin("super")(*self_class, self).attr("__init__")(a[1]);
                py::setattr(self, "name", a[1]);
                py::setattr(self, "type", type);
                py::setattr(self, "vmin", a[2]);
                py::setattr(self, "vmax", a[3]);
                // The arguments are stored as given, with no check against the value type.
                py::setattr(self, "default", a[4]);
                return py::none();
            });
    return cls;
}

void register_null(py::module_ &m) {
    // NullParameter defines no constructor or methods of its own and uses Parameter's.
    zk::ClassBuilder(m, "NullParameter", py::make_tuple(m.attr("Parameter"))).finish();
}

void register_boolean(py::module_ &m) {
    auto cls = typed_class(m, "BooleanParameter", &PyBool_Type, py::bool_(false), py::bool_(true));
    // vmin, vmax and the default, each once; the default stands last.
    cls.def("get_as_values_list", {arg("self"), arg("size", py::none())},
            [](zk::Args &a) -> py::object {
                py::handle self = a[0];
                py::list values;
                py::object def = self.attr("default");
                // Each insert goes at the front. With default False the list goes [False], then
                // [True, False], and vmin False is already present, so the default ends last. With
                // default None the result is [False, True].
                if (!def.is_none()) values.insert(0, def);
                py::object vmax = self.attr("vmax");
                if (!knobs::contains(values, vmax)) values.insert(0, vmax);
                py::object vmin = self.attr("vmin");
                if (!knobs::contains(values, vmin)) values.insert(0, vmin);
                return values;
            });
    cls.def("encode", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object {
        // A value equal to neither bound encodes to None. When the two bounds are equal, vmin is
        // checked first and gives 0.
        if (equal(a[1], a[0].attr("vmin"))) return py::int_(0);
        if (equal(a[1], a[0].attr("vmax"))) return py::int_(1);
        return py::none();
    });
    cls.def("decode", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object {
        // This is the inverse of encode: 0 gives vmin, 1 gives vmax, and anything else gives None.
        // True equals 1, so True decodes to vmax.
        if (equal(a[1], py::int_(0))) return a[0].attr("vmin");
        if (equal(a[1], py::int_(1))) return a[0].attr("vmax");
        return py::none();
    });
    cls.finish();
}

void register_integer(py::module_ &m) {
    auto cls = typed_class(m, "IntegerParameter", &PyLong_Type, py::int_(0), py::int_(1));
    cls.def("get_as_values_list", {arg("self"), arg("size", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                // The module's uniform_integers is looked up at each call, and size is passed
                // through unchanged.
                return m.attr("uniform_integers")(a[0].attr("vmin"), a[0].attr("vmax"), a[1]);
            });
    cls.finish();
}

void register_float(py::module_ &m) {
    auto cls = typed_class(m, "FloatParameter", &PyFloat_Type, py::float_(0.0), py::float_(1.0));
    // Uniform draws from scipy's process-wide generator.
    cls.def("get_as_values_list", {arg("self"), arg("size", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object vmin = a[0].attr("vmin");
                // scale is vmax - vmin by Python subtraction: vmin 0.2 and vmax 0.7 give loc 0.2
                // and scale 0.5, so the draws span that interval.
                py::object scale =
                    knobs::checked(PyNumber_Subtract(a[0].attr("vmax").ptr(), vmin.ptr()));
                return m.attr("uniform").attr("rvs")(py::arg("loc") = vmin,
                                                     py::arg("scale") = scale,
                                                     py::arg("size") = a[1]);
            });
    cls.finish();
}

}  // namespace

void register_typed_parameters(py::module_ &m) {
    // Each class is registered in this order onto the module. All of them look up Parameter there.
    register_null(m);
    register_boolean(m);
    register_integer(m);
    register_float(m);
}
