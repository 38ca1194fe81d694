/*
 * Installs a set_params that forwards to the next set_params along the MRO through super(cls,
 * self). When a keyword's part before "__" matches a watched setting, it also calls a rebuild
 * callback afterwards. The None-default variant watches the default names and refills any that
 * hold None.
 */
#include "rebuilding_set_params.hpp"

#include "host.hpp"

namespace zk {

void def_rebuilding_set_params(ClassBuilder &cls, std::vector<std::string> settings,
                               Rebuild rebuild, TakeOwn take_own) {
    auto self_class = cls.handle();
    cls.def("set_params", {arg("self"), varkw("params")},
            [self_class, settings = std::move(settings), rebuild = std::move(rebuild),
             take_own = std::move(take_own)](Args &a) -> py::object {
                py::object self = a[0];
                py::dict params = a[1];  // this call's own dict
                bool derived = false;
                // The scan runs before take_own, so a setting that take_own removes from params
                // still triggers the rebuild. For example, "estimator__depth" gives the key
                // "estimator".
                for (py::handle name : py::list(params)) {
                    // The part of the keyword before "__" names the setting.
                    py::object key = name.attr("partition")("__")[py::int_(0)];
                    for (const std::string &setting : settings)
                        if (PyUnicode_Check(key.ptr()) &&
                            PyUnicode_CompareWithASCIIString(key.ptr(), setting.c_str()) == 0)
                            derived = true;
                }
                // Runs before super(), so the next set_params never sees keywords it would refuse.
                if (take_own) take_own(self, params);
                py::object result =
                    builtin("super")(*self_class, self).attr("set_params")(**params);
                // Runs after super(), so the rebuild reads the newly set values.
                if (derived) rebuild(self);
                return result;
            });
}

void fill_none_defaults(py::handle self, const std::vector<NoneDefault> &defaults) {
    for (const NoneDefault &d : defaults)
        if (self.attr(d.name).is_none()) self.attr(d.name) = d.value();
}

void def_none_defaults_set_params(ClassBuilder &cls, std::vector<NoneDefault> defaults) {
    std::vector<std::string> settings;
    for (const NoneDefault &d : defaults) settings.emplace_back(d.name);
    def_rebuilding_set_params(cls, std::move(settings),
                              [defaults = std::move(defaults)](py::handle self) {
                                  fill_none_defaults(self, defaults);
                              });
}

}  // namespace zk
