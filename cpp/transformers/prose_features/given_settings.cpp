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

// The kept values as stored (read, never changed: a shallow copy of the
// estimator shares the dict); none for an estimator pickled before they
// were kept, whose get_params reads its attributes.
py::dict kept_values(py::handle self) {
    py::object given = py::getattr(self, kGiven, py::none());
    return given.is_none() ? py::dict() : py::dict(given);
}

void store_given(py::handle self, const py::dict &given) {
    if (PyObject_GenericSetAttr(self.ptr(), py::str(kGiven).ptr(), given.ptr()) != 0)
        throw py::error_already_set();
}

// Forgets the value kept for `name`: the attribute is the caller's again.
void drop_given(py::handle self, py::handle name) {
    py::dict stored = kept_values(self);
    if (!stored.contains(name)) return;
    py::dict kept = zk::builtin("dict")(stored);
    if (PyDict_DelItem(kept.ptr(), name.ptr()) != 0) throw py::error_already_set();
    store_given(self, kept);
}

}  // namespace

namespace prose {

void keep_given(py::handle self, const char *name, py::handle given) {
    py::dict kept = zk::builtin("dict")(kept_values(self));
    kept[name] = given;
    store_given(self, kept);
}

void bind_setting(py::handle self, const char *name, py::handle value) {
    py::dict kept = kept_values(self);
    py::object missing = zk::builtin("object")();
    py::object before = kept.contains(name) ? py::object(kept[name]) : py::getattr(self, name, missing);
    py::setattr(self, name, value);
    py::object stored = py::getattr(self, name, missing);
    if (before.is(missing) || stored.is(before))
        drop_given(self, py::str(name));
    else
        keep_given(self, name, before);
}

void def_given_settings(zk::ClassBuilder &cls) {
    auto self_class = cls.handle();
    cls.def("get_params", {arg("self"), arg("deep", py::bool_(true))},
            [self_class](zk::Args &a) -> py::object {
                py::object self = a["self"];
                py::dict params =
                    zk::builtin("super")(*self_class, self).attr("get_params")(a["deep"]);
                // A copy: the lookups below may run Python code.
                py::dict kept = zk::builtin("dict")(kept_values(self));
                for (auto item : kept)
                    if (params.contains(item.first)) params[item.first] = item.second;
                return params;
            });
    cls.def("__setattr__", {arg("self"), arg("name"), arg("value")},
            [self_class](zk::Args &a) -> py::object {
                py::object self = a["self"], name = a["name"];
                drop_given(self, name);
                zk::builtin("super")(*self_class, self).attr("__setattr__")(name, a["value"]);
                return py::none();
            });
}

}  // namespace prose
