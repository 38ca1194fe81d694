/*
 * Registers static helper methods on a class being built. NumericDataTypes, IntDataTypes and
 * FloatDataTypes each build a fresh Python list from the two name tables below. get_basic_types
 * maps a category word to one of those lists by calling back through the module's DataUtils.
 * get_unique_column_name lengthens a name until it is absent from a given collection.
 */
#include "dtype_names.hpp"

#include "host.hpp"

namespace zk {
namespace {

// IntDataTypes lists these names in this order, and NumericDataTypes lists them ahead of the float
// names.
const char *const int_type_names[] = {"intc",   "intp",   "int_",  "uint8", "uint16",
                                      "uint32", "uint64", "int8",  "int16", "int32",
                                      "int64",  "short",  "long",  "longlong"};
const char *const float_type_names[] = {"float16", "float32", "float64"};

template <size_t N> void append_all(py::list &out, const char *const (&names)[N]) {
    for (const char *name : names) out.append(name);
}

}  // namespace

void def_dtype_name_methods(ClassBuilder &cls, py::module_ m) {
    cls.def_static("NumericDataTypes", {}, [](Args &) -> py::object {
        py::list out;
        append_all(out, int_type_names);
        append_all(out, float_type_names);
        return out;
    });
    cls.def_static("IntDataTypes", {}, [](Args &) -> py::object {
        py::list out;
        append_all(out, int_type_names);
        return out;
    });
    cls.def_static("FloatDataTypes", {}, [](Args &) -> py::object {
        py::list out;
        append_all(out, float_type_names);
        return out;
    });
    // The lists are looked up through m.attr("DataUtils") on every call, so whatever DataUtils the
    // module holds then is the one that answers. Any other category comes back as a one-item list
    // of itself, e.g. "bool" gives ["bool"].
    cls.def_static("get_basic_types", {arg("cat")}, [m](Args &a) -> py::object {
        py::object cat = a[0];
        py::object data_utils = m.attr("DataUtils");
        if (equals(cat, py::str("numeric"))) return data_utils.attr("NumericDataTypes")();
        if (equals(cat, py::str("float"))) return data_utils.attr("FloatDataTypes")();
        if (equals(cat, py::str("int")) || equals(cat, py::str("integer")))
            return data_utils.attr("IntDataTypes")();
        py::list out;
        out.append(cat);
        return out;
    });
}

void def_unique_column_name(ClassBuilder &cls, py::module_ m) {
    cls.def_static("get_unique_column_name", {arg("proposed_name"), arg("existing_name_list")},
                   [m](Args &a) -> py::object {
                       py::object name = a[0];
                       py::object existing = a[1];
                       // Each pass appends another suffix rather than replacing the last one, so a
                       // taken "a" becomes e.g. "a-3", then "a-3-7" if that is taken too;
                       // randint(0, 9) includes both ends.
                       while (contains(existing, name)) {
                           py::object digit =
                               m.attr("random").attr("randint")(0, 9).attr("__str__")();
                           name = name + py::str("-") + digit;
                       }
                       return name;
                   });
}

}  // namespace zk
