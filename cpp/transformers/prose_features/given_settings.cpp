// Settings as the caller last set them. fit and transform of the text
// transformers rebind some of their settings (the detected text columns, the
// extended header list, the columns to delete), an options mapping
// overrides others, and the header property stores a new list in place of
// an empty one. Each such binding keeps the value the caller had set in
// `_given_settings`, and get_params reports that value, so that scikit-learn's
// clone of a fitted estimator fits as a new one built with the same
// arguments. Any assignment by the caller (the constructor's arguments,
// set_params, plain assignment, a subclass's own __init__) drops the kept
// value: get_params then reports the attribute.
#include "definitions.hpp"

#include "host.hpp"

using zk::arg;

namespace {

const char *const kGiven = "_given_settings";

// A copy of the kept values; none for an estimator pickled before they
// were kept, whose get_params reads its attributes.
py::dict given_settings(py::handle self) {
    py::object given = py::getattr(self, kGiven, py::none());
    if (given.is_none()) return py::dict();
    return zk::builtin("dict")(given);
}

// Kept values are never changed in place: a shallow copy of the estimator
// shares the dict.
void store_given(py::handle self, const py::dict &given) {
    if (PyObject_GenericSetAttr(self.ptr(), py::str(kGiven).ptr(), given.ptr()) != 0)
        throw py::error_already_set();
}

}  // namespace

namespace prose {

void keep_given(py::handle self, const char *name, py::handle given) {
    py::dict kept = given_settings(self);
    kept[name] = given;
    store_given(self, kept);
}

void bind_setting(py::handle self, const char *name, py::handle value) {
    py::dict kept = given_settings(self);
    py::object missing = zk::builtin("object")();
    py::object before = kept.contains(name) ? py::object(kept[name]) : py::getattr(self, name, missing);
    py::setattr(self, name, value);
    py::object stored = py::getattr(self, name, missing);
    kept = given_settings(self);
    if (before.is(missing) || stored.is(before)) {
        if (!kept.contains(name)) return;
        PyDict_DelItemString(kept.ptr(), name);
    } else {
        kept[name] = before;
    }
    store_given(self, kept);
}

void def_given_settings(zk::ClassBuilder &cls) {
    auto self_class = cls.handle();
    cls.def("get_params", {arg("self"), arg("deep", py::bool_(true))},
            [self_class](zk::Args &a) -> py::object {
                py::object self = a["self"];
                py::dict params =
                    zk::builtin("super")(*self_class, self).attr("get_params")(a["deep"]);
                for (auto item : given_settings(self))
                    if (params.contains(item.first)) params[item.first] = item.second;
                return params;
            });
    cls.def("__setattr__", {arg("self"), arg("name"), arg("value")},
            [self_class](zk::Args &a) -> py::object {
                py::object self = a["self"], name = a["name"];
                py::dict kept = given_settings(self);
                if (kept.contains(name)) {
                    if (PyDict_DelItem(kept.ptr(), name.ptr()) != 0) throw py::error_already_set();
                    store_given(self, kept);
                }
                zk::builtin("super")(*self_class, self).attr("__setattr__")(name, a["value"]);
                return py::none();
            });
}

}  // namespace prose
