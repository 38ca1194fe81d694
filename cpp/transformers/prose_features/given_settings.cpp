// Settings kept as given. fit and transform of the text transformers rebind
// some of their settings (the detected text columns, the extended header
// list, the columns to delete), and an options mapping overrides others;
// each such setting is also kept as the constructor or set_params gave it,
// and get_params reports that, so scikit-learn's clone of a fitted
// estimator fits as a new one built with the same arguments.
#include "definitions.hpp"

#include "host.hpp"

using zk::arg;

namespace {

const char *const kGiven = "_given_settings";

// The settings kept as given; none for an estimator pickled before they
// were kept, whose get_params reads its attributes.
py::dict given_settings(py::handle self) {
    py::object given = py::getattr(self, kGiven, py::none());
    return given.is_none() ? py::dict() : py::dict(given);
}

}  // namespace

namespace prose {

void record_given(py::handle self, const char *name, py::handle value) {
    if (!py::hasattr(self, kGiven)) self.attr(kGiven) = py::dict();
    self.attr(kGiven)[name] = value;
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
    cls.def("set_params", {arg("self"), zk::varkw("params")},
            [self_class](zk::Args &a) -> py::object {
                py::object self = a[0];
                py::dict params = a[1];
                py::object result = zk::builtin("super")(*self_class, self).attr("set_params")(**params);
                py::dict given = given_settings(self);
                for (auto item : params)
                    if (given.contains(item.first)) self.attr(kGiven)[item.first] = item.second;
                return result;
            });
}

}  // namespace prose
