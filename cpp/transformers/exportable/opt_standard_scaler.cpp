// OptStandardScaler: scikit-learn's StandardScaler behind an on/off switch.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// The scaler settings read from the keyword catch-all, with the keyword of
// StandardScaler each one is handed to.
const char *const settings[][2] = {{"num_scaler_copy", "copy"},
                                   {"num_scaler_with_mean", "with_mean"},
                                   {"num_scaler_with_std", "with_std"}};

// The settings given at construction (name -> value), kept so that
// get_params reports them and a scaler switched on later is built from them.
py::dict given_settings(py::handle self) {
    py::object given = py::getattr(self, "_scaler_settings", py::none());
    return given.is_none() ? py::dict() : py::dict(given);
}

// Sets the three settings (current attribute, else the given value, else
// True) and builds the scaler from them.
void build_scaler(const py::module_ &m, py::handle self) {
    py::dict given = given_settings(self);
    py::dict keywords;
    for (const auto &setting : settings) {
        const char *name = setting[0];
        py::object value = py::bool_(true);
        if (py::hasattr(self, name))
            value = self.attr(name);
        else if (given.contains(name))
            value = given[name];
        self.attr(name) = value;
        keywords[setting[1]] = value;
    }
    self.attr("scaler") = m.attr("StandardScaler")(**keywords);
}

// The scaler, built when the switch is on (as the constructor does).
void build_scaler_when_on(const py::module_ &m, py::handle self) {
    if (zk::truthy(self.attr("use_scaler_flag"))) build_scaler(m, self);
}

// Records the settings among `params` as given (and as the attributes, where
// they exist), taking them out: scikit-learn's set_params knows only the
// settings given at construction.
void take_scaler_settings(py::handle self, py::dict &params) {
    py::dict given = given_settings(self);
    for (const auto &setting : settings) {
        const char *name = setting[0];
        if (!params.contains(name)) continue;
        py::object value = params.attr("pop")(name);
        given[name] = value;
        if (py::hasattr(self, name)) self.attr(name) = value;
    }
    self.attr("_scaler_settings") = given;
}

}  // namespace

void register_opt_standard_scaler(py::module_ &m) {
    zk::ClassBuilder cls(m, "OptStandardScaler", exportable::estimator_bases(m));
    auto self_class = cls.handle();
    cls.doc("\n    This transformer implements an optional StandardScaler.\n    It acts as a "
            "StandardScaler() if use_scaler_flag is True.\n    Otherwise it returns the input "
            "numpy array unchanged\n    ");
    cls.def(
        "__init__", {arg("self"), arg("use_scaler_flag", py::bool_(true)), zk::varkw("kwargs")},
        [m](zk::Args &a) -> py::object {
            py::handle self = a[0];
            py::dict kwargs = a[2];
            py::dict given;
            for (const auto &setting : settings)
                if (kwargs.contains(setting[0])) given[setting[0]] = kwargs[setting[0]];
            self.attr("use_scaler_flag") = a[1];
            self.attr("_scaler_settings") = given;
            build_scaler_when_on(m, self);
            return py::none();
        },
        "\n\n        :param use_scaler_flag: Act as StandardScaler() if true, do nothing if false. "
        "Deault is True\n        StandardScaler parameters. See:\n        "
        "https://scikit-learn.org/stable/modules/generated/"
        "sklearn.preprocessing.StandardScaler.html\n        :param num_scaler_copy:\n        "
        ":param num_scaler_with_mean:\n        :param num_scaler_with_std:\n        ");
    // The keyword catch-all is invisible to scikit-learn's get_params: report
    // the settings given at construction too, so clone and set_params keep them.
    cls.def("get_params", {arg("self"), arg("deep", py::bool_(true))},
            [self_class](zk::Args &a) -> py::object {
                py::handle self = a[0];
                py::dict params = zk::builtin("super")(*self_class, self)
                                      .attr("get_params")(py::arg("deep") = a[1]);
                py::dict given = given_settings(self);
                for (const auto &setting : settings) {
                    const char *name = setting[0];
                    if (given.contains(name))
                        params[name] = py::hasattr(self, name) ? py::object(self.attr(name))
                                                               : py::object(given[name]);
                }
                return params;
            });
    // A new switch or setting builds the scaler again, as the constructor would.
    std::vector<std::string> rebuilt{"use_scaler_flag"};
    for (const auto &setting : settings) rebuilt.emplace_back(setting[0]);
    zk::def_rebuilding_set_params(
        cls, std::move(rebuilt), [m](py::handle self) { build_scaler_when_on(m, self); },
        take_scaler_settings);
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                static const exportable::Steps steps{true, "use_scaler_flag", {}};
                py::handle self = a[0], X = a[1], y = a[2];
                return exportable::fit_skeleton(m, self, X, steps, [&] {
                    // Switched on after a construction with the switch off.
                    if (!py::hasattr(self, "scaler")) build_scaler(m, self);
                    self.attr("scaler").attr("fit")(X, y);
                });
            });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        static const exportable::Steps steps{
            false, "use_scaler_flag",
            {"OptStandardScaler: Starting transform(", "OptStandardScaler: Ending transform("}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            if (!py::hasattr(self, "scaler"))
                zk::raise(zk::import("sklearn.exceptions").attr("NotFittedError").ptr(),
                          "This OptStandardScaler instance is not fitted yet. Call 'fit' with "
                          "appropriate arguments before using this estimator.");
            return self.attr("scaler").attr("transform")(X);
        });
    });
    cls.finish();
}
