// CategoricalParameter: categories numbered by their place in `list`, the
// default kept last so that its index is vmax; outliers coded after them.
#include "hyper_knobs.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "support.hpp"

namespace py = pybind11;
using knobs::checked;
using knobs::contains;
using zk::arg;

namespace {

// True unless item is the default: neither the same object nor equal to it.
bool differs_from(py::handle item, py::handle def) {
    // Identity is checked first, so an item that is the default object itself is dropped even if
    // it does not compare equal to itself, as NaN does not.
    if (item.is(def)) return false;
    return zk::truthy(checked(PyObject_RichCompare(item.ptr(), def.ptr(), Py_NE)));
}

// The categories in ascending order without the default.
py::list sorted_without(py::handle categories, py::handle def) {
    py::list out;
    // sorted() raises when the categories cannot be ordered against each other; keep_sorted
    // catches that and falls back to unsorted_without.
    for (py::handle item : zk::builtin("sorted")(categories))
        if (differs_from(item, def)) out.append(item);
    return out;
}

// The categories in their current order without the default; a category that
// cannot be compared with the default is kept.
py::list unsorted_without(py::handle categories, py::handle def) {
    py::list out;
    for (py::handle item : categories) {
        bool keep = true;
        try {
            // If the comparison fails, the item counts as different and is kept.
            keep = differs_from(item, def);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
        }
        if (keep) out.append(item);
    }
    return out;
}

void keep_sorted(py::handle self) {
    py::object def = self.attr("default");
    py::object categories = self.attr("list");
    // With no default or an empty list, nothing changes, and vmax keeps the value that add counted
    // up.
    if (def.is_none() || !zk::truthy(categories)) return;
    py::list ordered;
    try {
        // For example, a list of [3, 1, 2] with default 2 becomes [1, 3, 2] with vmax 2; with
        // default 5 it becomes [1, 2, 3, 5], since the default is appended even when it was not a
        // category.
        ordered = sorted_without(categories, def);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        zk::print(py::str("handled exception ") + py::str(e.value()));
        ordered = unsorted_without(categories, def);
    }
    ordered.append(def);
    py::setattr(self, "list", ordered);
    // The default sits last, so its index equals vmax, which get_min_max_default_tuple depends on.
    py::setattr(self, "vmax", py::int_(py::len(ordered) - 1));
}

}  // namespace

void register_categorical_parameter(py::module_ &m) {
    zk::ClassBuilder cls(m, "CategoricalParameter", py::make_tuple(m.attr("Parameter")));
    auto self_class = cls.handle();
    py::object none = py::none();

    cls.def("__init__",
            {arg("self"), arg("name", none), arg("values", none), arg("default", none)},
            [self_class](zk::Args &a) -> py::object {
                py::handle self = a[0];
                // The base __init__ runs first, and the setattr calls that follow override its
                // type, so type ends up as int, the type of the index codes.
                zk::builtin("super")(*self_class, self).attr("__init__")(a[1]);
                py::setattr(self, "name", a[1]);
                py::setattr(self, "type", knobs::type_object(&PyLong_Type));
                py::setattr(self, "vmin", py::none());
                py::setattr(self, "vmax", py::none());
                py::setattr(self, "list", py::list());
                py::setattr(self, "outliers", py::list());
                py::setattr(self, "default", a[3]);
                // Categories are added only after default is set, so each add's keep_sorted
                // already moves the default to the end.
                self.attr("extend")(a[2]);
                return py::none();
            });
    cls.def("get_as_values_list", {arg("self"), arg("size", none)},
            [](zk::Args &a) -> py::object { return checked(PySequence_List(a[0].attr("list").ptr())); });
    cls.def("keep_sorted", {arg("self")}, [](zk::Args &a) -> py::object {
        keep_sorted(a[0]);
        return py::none();
    });
    cls.def("add", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object {
        py::handle self = a[0], value = a[1];
        // A value equal to the empty string is never stored.
        if (zk::truthy(checked(PyObject_RichCompare(value.ptr(), py::str("").ptr(), Py_EQ))))
            return py::none();
        // Duplicates are found with `in`, that is, by equality, and ignored, so vmax counts only
        // new categories.
        if (contains(self.attr("list"), value)) return py::none();
        self.attr("list").attr("append")(value);
        // The first category sets vmin and vmax to 0; each later one raises vmax by 1 before
        // keep_sorted recomputes it from the list length when a default is set.
        if (self.attr("vmin").is_none()) {
            py::setattr(self, "vmin", py::int_(0));
            py::setattr(self, "vmax", py::int_(0));
        } else {
            py::setattr(self, "vmax",
                        checked(PyNumber_Add(self.attr("vmax").ptr(), py::int_(1).ptr())));
        }
        self.attr("keep_sorted")();
        return py::none();
    });
    // Adds each element, or the whole argument when it cannot be iterated
    // (or an element fails).
    cls.def("extend", {arg("self"), arg("value_or_iterable", none)},
            [](zk::Args &a) -> py::object {
                py::handle self = a[0], values = a[1];
                try {
                    // A string is iterated character by character. If iteration fails or any add
                    // raises (an int, for example), the whole argument is added as one value, and
                    // the elements already added stay.
                    for (py::handle value : values) self.attr("add")(value);
                } catch (py::error_already_set &) {
                    self.attr("add")(values);
                }
                self.attr("keep_sorted")();
                return py::none();
            });
    cls.def("__repr__", {arg("self")}, [self_class](zk::Args &a) -> py::object {
        py::object base = zk::builtin("super")(*self_class, a[0]).attr("__repr__")();
        return py::str(base) + py::str(" # ") + py::str(a[0].attr("list"));
    });
    cls.def("get_min_max_default_tuple", {arg("self")}, [](zk::Args &a) -> py::object {
        py::object vmax = a[0].attr("vmax");
        // The third slot repeats vmax because, after keep_sorted, the default sits at index vmax.
        return py::make_tuple(a[0].attr("vmin"), vmax, vmax);
    });
    cls.def("surround", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object {
        py::handle self = a[0], value = a[1];
        // Outliers keep first-seen order without duplicates, and encode numbers them by that
        // order.
        if (!contains(self.attr("list"), value) && !contains(self.attr("outliers"), value))
            self.attr("outliers").attr("append")(value);
        return py::none();
    });
    cls.def("encode", {arg("self"), arg("value")}, [](zk::Args &a) -> py::object {
        py::handle self = a[0], value = a[1];
        py::object categories = self.attr("list");
        // For example, categories [a, b, c] with outliers [z] give encode(b) = 1 and encode(z) = 3
        // + 0 = 3; a value in neither list raises ValueError from list.index.
        if (contains(categories, value)) return categories.attr("index")(value);
        py::object position = self.attr("outliers").attr("index")(value);
        return checked(PyNumber_Add(py::int_(py::len(categories)).ptr(), position.ptr()));
    });
    cls.finish();
}
