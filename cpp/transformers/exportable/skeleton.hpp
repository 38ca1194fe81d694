// The fit and transform frame that every estimator of the module runs around
// its own work: dimension assertion, feature-count recording or check, input
// validation, console messages under the module switches, activation gate
// and return trace.
//
// The switches (debug, debug_timings, debug_transform_return), `time` and
// `check_array` are read from the module at each use, so rebinding them on
// the module takes effect at the next test.
//
// Usage inside a method body (m is the module captured by the lambda):
//
//     static const exportable::Steps fit_steps{
//         /*assert_2d=*/true, /*gate=*/"activate_flag",
//         {"CatImputer: Starting fit(", "CatImputer: Ending fit("}};
//     return exportable::fit_skeleton(m, a[0], a[1], fit_steps, [&] { ...work... });
//
//     static const exportable::Steps transform_steps{
//         false, "activate_flag",
//         {"CatImputer: Starting transform(", "CatImputer: Ending transform("}};
//     return exportable::transform_skeleton(m, a[0], a[1], transform_steps,
//                                           [&] { return ...Y...; });
#pragma once

#include "class_builder.hpp"

#include <functional>

namespace exportable {
namespace py = pybind11;

// The start and end messages of one method: "<start>RxC)" and "<end>RxC)",
// R and C being the rows and the product of the other dimensions of the
// measured array. No start literal: the method prints no messages.
struct Messages {
    const char *start = nullptr;
    const char *end = nullptr;
    // With debug_timings the start message reads the clock and the end
    // message adds "), elapsed_time (s): <seconds>"; false: never timed.
    bool timed = true;
    // Appended to the untimed end message ("\n" prints an empty line after it).
    const char *untimed_end_suffix = "";
    // A list X is measured as len(X) x 1, in both messages.
    bool list_form = false;
    // The transform's end message measures X instead of Y.
    bool end_measures_input = false;
};

// The optional steps of one fit or transform.
struct Steps {
    bool assert_2d = false;      // assert X.ndim == 2 first (skipped under -O)
    const char *gate = nullptr;  // attribute whose truth value gates the class work
    Messages messages;
    // Transform only: the feature-count check also requires this attribute
    // to be true.
    const char *width_check_flag = nullptr;
};

// Binds the module's `check_array` (scikit-learn's input validator).
void bind_check_array(py::module_ &m);

// The fit skeleton: assertion, feature-count recording, start message, the
// class work (under the gate, if any; may be empty), end message. Returns self.
py::object fit_skeleton(const py::module_ &m, py::handle self, py::handle X, const Steps &steps,
                        const std::function<void()> &work = {});

// The transform skeleton: assertion, input validation (result dropped),
// feature-count check (when fitted), start message, the class work giving Y
// (with the gate closed Y is X), end message, `after_end` (replaces Y when
// given), return trace. Returns Y. A work that returns an empty object leaves
// Y unbound: the first step that needs Y raises UnboundLocalError.
py::object transform_skeleton(const py::module_ &m, py::handle self, py::handle X,
                              const Steps &steps, const std::function<py::object()> &work,
                              const std::function<py::object(py::object)> &after_end = {});

// Defines fit(self, X, y=None) running the fit skeleton with the given steps
// and no class work: it records the feature count, prints its messages and
// returns self.
void def_plain_fit(zk::ClassBuilder &cls, const py::module_ &m, Steps steps = Steps{});

// Defines transform(self, X) running the transform skeleton around the
// transform of the estimator held in the attribute `wrapped`.
void def_wrapped_transform(zk::ClassBuilder &cls, const py::module_ &m, Steps steps,
                           const char *wrapped);

}  // namespace exportable
