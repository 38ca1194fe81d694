// set_params for estimators whose constructor derives state from its
// settings (a wrapped scikit-learn estimator, a default put in place of None).
// scikit-learn's clone builds from get_params and then sets each candidate's
// settings with set_params, as grid search does; deriving the state again
// there makes clone(e).set_params(p=v) act as the constructor given p=v.
#pragma once

#include "class_builder.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zk {

// Derives the state again from the estimator's current settings.
using Rebuild = std::function<void(py::handle self)>;
// Takes out of `params` (and records) the settings that the next set_params
// would refuse, such as those of a keyword catch-all.
using TakeOwn = std::function<void(py::handle self, py::dict &params)>;

// Defines set_params(self, **params) on cls: `take_own` (when given), the
// next set_params along the class's MRO with the remaining settings, then
// `rebuild` when one of `settings` was given (by itself or as the prefix of a
// nested key). Returns what the next set_params returns (the estimator).
void def_rebuilding_set_params(ClassBuilder &cls, std::vector<std::string> settings,
                               Rebuild rebuild, TakeOwn take_own = nullptr);

// A setting that the constructor replaces by a default when it is None.
struct NoneDefault {
    const char *name;
    std::function<py::object()> value;  // a new default on each call
};

// Sets each of `defaults` that holds None to its default, in order.
void fill_none_defaults(py::handle self, const std::vector<NoneDefault> &defaults);

// set_params that fills the defaults again (def_rebuilding_set_params).
void def_none_defaults_set_params(ClassBuilder &cls, std::vector<NoneDefault> defaults);

}  // namespace zk
