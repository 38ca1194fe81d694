#include "skeleton.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <cstdint>
#include <string>

namespace exportable {
namespace {

bool switch_on(const py::module_ &m, const char *name) { return zk::truthy(m.attr(name)); }

[[noreturn]] void unbound(const char *name) {
    zk::raise(PyExc_UnboundLocalError,
              std::string("local variable '") + name + "' referenced before assignment");
}

void assert_2d(py::handle X) {
    if (zk::import("sys").attr("flags").attr("optimize").cast<int>() > 0) return;
    zk::check_assert(zk::equals(X.attr("ndim"), py::int_(2)));
}

// scikit-learn's validator as the module body bound it (owned for the life
// of the process).
PyObject *bound_check_array = nullptr;

// Whether a float array (of bits B, the unsigned integer of the float's
// width) holds no infinity: an infinity has every exponent bit set and no
// fraction bit.
template <typename B> bool no_infinity(const py::array &a) {
    constexpr int fraction_bits = sizeof(B) == 8 ? 52 : 23;
    constexpr B magnitude = ~B(0) >> 1;
    constexpr B infinity = magnitude >> fraction_bits << fraction_bits;
    bool none = true;
    zk::kernels::for_each_element(a, [&](const char *p) {
        none &= (zk::kernels::value_at<B>(p) & magnitude) != infinity;
    });
    return none;
}

// Up to this many floats the scan above costs less than the validator's
// fixed cost; on larger arrays the validator's vectorised test is faster.
constexpr py::ssize_t scanned_floats = 1 << 16;

// Whether check_array, with the transform skeleton's settings (no type
// conversion, NaN allowed, at least one row and one column), accepts X
// without looking further: a plain 2-D ndarray with rows and columns whose
// values it does not test (objects, booleans, signed integers, native
// texts), or a few native floats without an infinity. Any other X, and any X
// with an infinity, goes to the validator, which raises its own error.
bool accepted_as_is(py::handle X) {
    if (!zk::kernels::is_plain_ndarray(X)) return false;
    const py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() != 2 || a.shape(0) < 1 || a.shape(1) < 1) return false;
    switch (zk::kernels::layout_of(a)) {
    case zk::kernels::Layout::Object:
    case zk::kernels::Layout::Bool:
    case zk::kernels::Layout::Int:
    case zk::kernels::Layout::Unicode:
        return true;
    case zk::kernels::Layout::Float64:
        return a.size() <= scanned_floats && no_infinity<std::uint64_t>(a);
    case zk::kernels::Layout::Float32:
        return a.size() <= scanned_floats && no_infinity<std::uint32_t>(a);
    default:
        return false;
    }
}

// The input validation step: the validator's result is dropped, so an X it
// surely accepts need not be handed to it, as long as the module still
// holds scikit-learn's own validator (a rebound one is always called).
void validate_input(const py::module_ &m, py::handle X) {
    py::object check_array = m.attr("check_array");
    if (check_array.ptr() == bound_check_array && accepted_as_is(X)) return;
    check_array(X, py::arg("accept_sparse") = true, py::arg("dtype") = py::none(),
                zk::compat::all_finite(py::str("allow-nan")), py::arg("ensure_min_samples") = 1,
                py::arg("ensure_min_features") = 1);
}

// "<rows>x<columns>" of Z: its first dimension and the product of the others,
// or len(X) x 1 for a list X where the messages have a list form. Messages
// stay Python texts: str() of the caller's objects may hold any code point.
py::object dimensions(const Messages &messages, py::handle X, py::handle Z) {
    if (messages.list_form && py::isinstance<py::list>(X))
        return py::str(py::int_(py::len(X))) + py::str("x1");
    py::object rows = Z.attr("shape").attr("__getitem__")(0);
    py::object columns =
        Z.attr("reshape")(rows, -1).attr("shape").attr("__getitem__")(1);
    return py::str(rows) + py::str("x") + py::str(columns);
}

// Start message step; returns the clock reading when timing starts.
py::object start(const py::module_ &m, const Messages &messages, py::handle X) {
    if (!messages.start || !switch_on(m, "debug")) return py::object();
    zk::print(py::str(messages.start) + dimensions(messages, X, X) + py::str(")"));
    if (messages.timed && switch_on(m, "debug_timings")) return m.attr("time")();
    return py::object();
}

void end(const py::module_ &m, const Messages &messages, py::handle X, py::handle measured,
         const char *measured_name, const py::object &start_time) {
    if (!messages.start || !switch_on(m, "debug")) return;
    if (messages.timed && switch_on(m, "debug_timings")) {
        py::object now = m.attr("time")();
        if (!start_time) unbound("start_time");
        py::object elapsed = now - start_time;
        if (!measured) unbound(measured_name);
        zk::print(py::str(messages.end) + dimensions(messages, X, measured) +
                  py::str("), elapsed_time (s): ") + py::str(elapsed));
        return;
    }
    if (!measured) unbound(measured_name);
    zk::print(py::str(messages.end) + dimensions(messages, X, measured) + py::str(")") +
              py::str(messages.untimed_end_suffix));
}

bool gate_open(py::handle self, const Steps &steps) {
    return !steps.gate || zk::truthy(self.attr(steps.gate));
}

}  // namespace

void bind_check_array(py::module_ &m) {
    py::object check_array = zk::import_from("sklearn.utils.validation", "check_array");
    m.attr("check_array") = check_array;
    bound_check_array = check_array.release().ptr();
}

py::object fit_skeleton(const py::module_ &m, py::handle self, py::handle X, const Steps &steps,
                        const std::function<void()> &work) {
    if (steps.assert_2d) assert_2d(X);
    zk::compat::check_n_features(self, X, true);
    py::object start_time = start(m, steps.messages, X);
    if (gate_open(self, steps) && work) work();
    end(m, steps.messages, X, X, "X", start_time);
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform_skeleton(const py::module_ &m, py::handle self, py::handle X,
                              const Steps &steps, const std::function<py::object()> &work,
                              const std::function<py::object(py::object)> &after_end) {
    if (steps.assert_2d) assert_2d(X);
    validate_input(m, X);
    if (py::hasattr(self, "n_features_in_") &&
        (!steps.width_check_flag || zk::truthy(self.attr(steps.width_check_flag))))
        zk::compat::check_n_features(self, X, false);
    py::object start_time = start(m, steps.messages, X);
    py::object Y = gate_open(self, steps) ? work() : py::reinterpret_borrow<py::object>(X);
    if (steps.messages.end_measures_input)
        end(m, steps.messages, X, X, "X", start_time);
    else
        end(m, steps.messages, X, Y, "Y", start_time);
    if (after_end) Y = after_end(Y);
    if (switch_on(m, "debug_transform_return")) {
        if (!Y) unbound("Y");
        zk::print(py::str(self.attr("__class__").attr("__name__")) + py::str(".transform(") +
                  py::str(X) + py::str(")->") + py::str(Y));
    }
    if (!Y) unbound("Y");
    return Y;
}

void def_plain_fit(zk::ClassBuilder &cls, const py::module_ &m, Steps steps) {
    cls.def("fit", {zk::arg("self"), zk::arg("X"), zk::arg("y", py::none())},
            [m, steps](zk::Args &a) -> py::object { return fit_skeleton(m, a[0], a[1], steps); });
}

void def_wrapped_transform(zk::ClassBuilder &cls, const py::module_ &m, Steps steps,
                           const char *wrapped) {
    cls.def("transform", {zk::arg("self"), zk::arg("X")},
            [m, steps, wrapped](zk::Args &a) -> py::object {
                py::handle self = a[0], X = a[1];
                return transform_skeleton(m, self, X, steps, [&]() -> py::object {
                    return self.attr(wrapped).attr("transform")(X);
                });
            });
}

}  // namespace exportable
