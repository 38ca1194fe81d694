// NaN-aware membership masks: numpy_isin, indicator_mask, numpy_putmask and
// numpy_compute_missing_indicator.
#include "array_kit.hpp"

#include "host.hpp"
#include "kernels/elements.hpp"
#include "kernels/scratch.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;

namespace {

// A value numpy keeps as one element when it makes an array of a list.
bool plain_scalar(py::module_ &m, PyObject *o) {
    if (k::tag_of(o) != k::Tag::Other) return true;
    py::handle h(o);
    return py::isinstance(h, m.attr("np").attr("generic")) || h.is(m.attr("pd").attr("NaT")) ||
           h.is(m.attr("pd").attr("NA"));
}

// An array the kernels read directly, with the layout they read it as.
bool readable(py::handle W, k::Layout &layout) {
    if (!k::is_plain_ndarray(W)) return false;
    py::array a = py::reinterpret_borrow<py::array>(W);
    if (a.ndim() == 0) return false;
    layout = k::layout_of(a);
    return true;
}

// A one-dimensional object array: its elements are coded (see CellCodes).
bool coded(const py::array &a, k::Layout layout) {
    return layout == k::Layout::Object && a.ndim() == 1;
}

// pandas' isnull of an element, held while pandas is asked.
bool null_of(PyObject *o) {
    const py::object hold = py::reinterpret_borrow<py::object>(o);
    return k::is_null(o);
}

// The answers of `matcher` for decided codes, with or without the nulls.
std::array<bool, 64> answers(const k::Matcher &matcher, bool nulls) {
    std::array<bool, 64> answer = matcher.answers();
    if (nulls) answer[k::CellCodes::kNone] = answer[k::CellCodes::kNaN] = true;
    return answer;
}

// pandas' isnull of a working column.
py::object null_mask(py::module_ &m, py::handle W) {
    k::Layout layout;
    if (readable(W, layout) && layout != k::Layout::Other) {
        py::array a = py::reinterpret_borrow<py::array>(W);
        py::array out = k::new_bool_array(k::shape_of(a));
        bool *r = static_cast<bool *>(out.mutable_data());
        if (coded(a, layout)) {
            const k::CellCodes codes(false);
            std::array<bool, 64> answer{};
            answer[k::CellCodes::kNone] = answer[k::CellCodes::kNaN] = true;
            k::mark_objects(a, codes, answer, r, [](py::ssize_t, PyObject *o) { return null_of(o); });
            return std::move(out);
        }
        k::for_each_value(a, layout, [&](const k::Element &e) ZK_INLINE { *r++ = k::element_is_null(e, layout); });
        return std::move(out);
    }
    return m.attr("pd").attr("isnull")(W);
}

// The elements of W as np.vectorize hands them to a Python function.
py::array boxed(const py::array &a) {
    return py::array(a.attr("astype")(py::module_::import("builtins").attr("object")));
}

// indicator_mask's body: `x in reference_set` for every element of l.
py::object indicator(py::module_ &m, py::handle reference_set, py::handle l) {
    PyTypeObject *t = Py_TYPE(reference_set.ptr());
    if (t != &PySet_Type && !reference_set.is_none())
        zk::raise(PyExc_TypeError, "indicator_mask(): reference_set must be a set or None, not " +
                                       zk::class_name(reference_set));
    k::Layout layout;
    if (!reference_set.is_none() && readable(l, layout)) {
        py::array a = py::reinterpret_borrow<py::array>(l);
        k::Matcher matcher(reference_set);
        if (!k::matcher_reads(matcher, layout)) {
            a = boxed(a);
            layout = k::Layout::Object;
        }
        py::array out = k::new_bool_array(k::shape_of(a));
        bool *r = static_cast<bool *>(out.mutable_data());
        if (coded(a, layout) && (matcher.codes() || matcher.set_coded())) {
            auto ask = [&](py::ssize_t, PyObject *o) { return matcher.contains(o); };
            if (matcher.codes())
                k::mark_objects(a, *matcher.codes(), answers(matcher, false), r, ask);
            else
                k::mark_objects(a, matcher, answers(matcher, false), r, ask);
            return std::move(out);
        }
        k::for_each_value(a, layout, [&](const k::Element &e) ZK_INLINE { *r++ = k::element_found(matcher, e, layout); });
        return std::move(out);
    }
    // Anything else (lists, array subclasses, no set at all) goes through
    // numpy's vectorize, which calls the test only when l has elements.
    py::object set = py::reinterpret_borrow<py::object>(reference_set);
    py::cpp_function is_in_reference([set](py::handle x) {
        if (set.is_none()) zk::raise(PyExc_TypeError, "'NoneType' object is not iterable");
        int r = PySequence_Contains(set.ptr(), x.ptr());
        if (r < 0) throw py::error_already_set();
        return r == 1;
    });
    py::list otypes;
    otypes.append(py::module_::import("builtins").attr("bool"));
    return m.attr("np").attr("vectorize")(is_in_reference, py::arg("otypes") = otypes)(l);
}

// nan_cond | indicator_mask(set, W) in one pass when both are the module's own.
py::object null_or_found(py::module_ &m, py::handle W, const py::object &set) {
    k::Layout layout;
    const bool own = is_own(m.attr("indicator_mask"), "indicator_mask");
    if (own && readable(W, layout) && layout != k::Layout::Other) {
        py::array a = py::reinterpret_borrow<py::array>(W);
        k::Matcher matcher(set);
        if (k::matcher_reads(matcher, layout)) {
            py::array out = k::new_bool_array(k::shape_of(a));
            bool *r = static_cast<bool *>(out.mutable_data());
            if (coded(a, layout) && (matcher.codes() || matcher.set_coded())) {
                auto ask = [&](py::ssize_t, PyObject *o) {
                    // Held across both tests: pandas' null test may run Python code.
                    const py::object hold = py::reinterpret_borrow<py::object>(o);
                    return k::is_null(o) || matcher.contains(o);
                };
                if (matcher.codes())
                    k::mark_objects(a, *matcher.codes(), answers(matcher, true), r, ask);
                else
                    k::mark_objects(a, matcher, answers(matcher, true), r, ask);
                return std::move(out);
            }
            k::for_each_value(a, layout, [&](const k::Element &e) ZK_INLINE {
                // An object is held across both tests (see above).
                const py::object hold = layout == k::Layout::Object
                                            ? py::reinterpret_borrow<py::object>(e.obj)
                                            : py::object();
                *r++ = k::element_is_null(e, layout) || k::element_found(matcher, e, layout);
            });
            return std::move(out);
        }
    }
    py::object nan_cond = null_mask(m, W);
    py::object found = through(m, "indicator_mask", [&] { return indicator(m, set, W); }, set, W);
    return nan_cond | found;
}

}  // namespace

IsinPlan isin_plan(py::module_ &m, py::handle refs) {
    // pandas' isnull of the reference collection as a whole: one flag per
    // element for a list or an array, a single False for a tuple or a set.
    py::object nan_missing_mask;
    bool any_missing = false;
    PyObject *r = refs.ptr();
    PyTypeObject *t = Py_TYPE(r);
    bool known_list = t == &PyList_Type;
    if (known_list) {
        for (py::handle item : refs) known_list = known_list && plain_scalar(m, item.ptr());
    }
    if (known_list) {
        // A snapshot: pandas' null test of a numpy scalar may run its Python
        // code, which may empty or refill the caller's list.
        const py::tuple items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(r));
        if (!items) throw py::error_already_set();
        const py::ssize_t n = PyTuple_GET_SIZE(items.ptr());
        py::array flags = k::new_bool_array({n});
        bool *f = static_cast<bool *>(flags.mutable_data());
        for (py::ssize_t i = 0; i < n; ++i) {
            f[i] = k::is_null(PyTuple_GET_ITEM(items.ptr(), i));
            any_missing = any_missing || f[i];
        }
        nan_missing_mask = flags;
    } else if (t == &PyTuple_Type || t == &PySet_Type || t == &PyFrozenSet_Type) {
        any_missing = false;
    } else {
        nan_missing_mask = m.attr("pd").attr("isnull")(refs);
        any_missing = truth(m.attr("np").attr("any")(nan_missing_mask));
    }
    IsinPlan plan;
    plan.nulls = any_missing;
    py::object kept = py::reinterpret_borrow<py::object>(refs);
    if (any_missing) {
        // The other references, as numpy's asarray gives them.
        kept = py::list(m.attr("np").attr("asarray")(refs)[py::reinterpret_steal<py::object>(
            PyNumber_Invert(nan_missing_mask.ptr()))]);
        if (py::len(kept) == 0) return plan;
    }
    plan.set = py::reinterpret_steal<py::object>(PySet_New(kept.ptr()));
    if (!plan.set) throw py::error_already_set();
    return plan;
}

py::object isin(py::module_ &m, py::handle X, py::handle refs, bool debug) {
    py::object limit, start;
    if (debug) {
        limit = debug_limit(X);
        zk::print(py::str("Starting numpy_isin(): Starting\n X column: ") + text(rows(X, limit)) +
                  py::str("\n"));
        start = now(m);
    }
    py::object W = through(m, "numpy_flatten_column",
                           [&] { return flatten_column(m, X, py::bool_(true)); }, X);
    const IsinPlan plan = isin_plan(m, refs);
    py::object result;
    if (!plan.set) {
        result = null_mask(m, W);
    } else if (plan.nulls) {
        if (debug) {
            zk::print(rows(W, limit));
            zk::print(plan.set);
        }
        result = null_or_found(m, W, plan.set);
    } else {
        result = through(m, "indicator_mask", [&] { return indicator(m, plan.set, W); }, plan.set, W);
    }
    if (debug)
        zk::print(py::str("Ending numpy_isin(): Ending, elapsed time (s)") +
                  text(now(m) - start));
    return result;
}

void def_numpy_isin(py::module_ &m) {
    define(
        m, "numpy_isin", {arg("X"), arg("values_reference_list"), arg("debug", py::bool_(false))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            return isin(mod, a[0], a[1], truth(a[2]));
        },
        "\n    Returns a boolean mask indicating where X values match the values of the reference "
        "list\n    :param X:\n    :param values_reference_list:\n    :return:\n    ");
}

void def_indicator_mask(py::module_ &m) {
    py::object f = define(m, "indicator_mask", {arg("reference_set"), arg("l")},
                          [m](zk::Args &a) -> py::object {
                              py::module_ mod = m;
                              return indicator(mod, a[0], a[1]);
                          });
    annotate(m, f, "reference_set", py::str("set"));
}

py::object putmask(py::handle X, py::handle mask, py::handle filling_value) {
    py::object np = py::module_::import("numpy");
    py::object Y = X.attr("astype")(py::module_::import("builtins").attr("object"));
    np.attr("putmask")(Y, mask, filling_value);
    return Y;
}

void def_numpy_putmask(py::module_ &m) {
    define(m, "numpy_putmask", {arg("X"), arg("replace_values_mask"), arg("filling_value")},
           [](zk::Args &a) -> py::object { return putmask(a[0], a[1], a[2]); });
}

bool marker_masks(py::module_ &m, py::handle X, py::handle markers,
                  std::vector<py::object> &masks, k::Elements *kept) {
    PyTypeObject *t = Py_TYPE(markers.ptr());
    if (t != &PyList_Type && t != &PyTuple_Type) return false;
    if (!is_own(m.attr("numpy_isin"), "numpy_isin") ||
        !is_own(m.attr("numpy_flatten_column"), "numpy_flatten_column") ||
        !is_own(m.attr("indicator_mask"), "indicator_mask") || !k::is_plain_ndarray(X))
        return false;
    // A snapshot: the texts of the markers are read while the column is walked.
    const py::tuple snapshot = py::reinterpret_steal<py::tuple>(PySequence_Tuple(markers.ptr()));
    if (!snapshot) throw py::error_already_set();
    if (snapshot.empty()) return false;
    std::vector<py::object> sets;
    std::vector<bool> null_marker;
    for (py::handle marker : snapshot) {
        if (!plain_scalar(m, marker.ptr())) return false;
        null_marker.push_back(k::is_null(marker.ptr()));
        py::set one;
        one.add(marker);
        sets.push_back(one);
    }
    py::object W = flatten_column(m, X, py::bool_(true));
    k::Layout layout;
    if (!readable(W, layout) || layout == k::Layout::Other) return false;
    if (kept && (layout != k::Layout::Object || !W.is(X) ||
                 py::reinterpret_borrow<py::array>(W).ndim() != 1))
        return false;
    std::vector<std::unique_ptr<k::Matcher>> matchers;
    for (const py::object &set : sets) {
        matchers.push_back(std::make_unique<k::Matcher>(set));
        if (!k::matcher_reads(*matchers.back(), layout)) return false;
        // The kept elements are borrowed: no marker may run Python code.
        if (kept && !matchers.back()->typed_ok()) return false;
    }
    py::array a = py::reinterpret_borrow<py::array>(W);
    const size_t count = sets.size();
    // One mask per marker, then whether any marker matched.
    std::vector<py::array> out;
    std::vector<bool *> cursor;
    for (size_t j = 0; j <= count; ++j) {
        out.push_back(k::new_bool_array(k::shape_of(a)));
        cursor.push_back(static_cast<bool *>(out.back().mutable_data()));
    }
    bool *any = cursor[count];
    if (layout == k::Layout::Object) {
        // Each object is coded once (which text marker it equals, None,
        // NaN); the masks are read from the codes, and the objects the codes
        // leave open are looked at again one by one.
        const py::array flat = a.ndim() == 1 ? a : py::array(a.attr("ravel")());
        enum Role { TextMarker, NullMarker, NumberMarker };
        std::vector<Role> role(count);
        std::vector<std::uint8_t> number(count, 0);
        bool numbers = false;
        for (size_t j = 0; j < count; ++j) {
            PyObject *o = snapshot[j].ptr();
            role[j] = null_marker[j] ? NullMarker : k::is_plain_text(o) ? TextMarker : NumberMarker;
            numbers = numbers || role[j] == NumberMarker;
        }
        k::CellCodes codes(numbers);
        for (size_t j = 0; j < count; ++j)
            if (role[j] == TextMarker) number[j] = codes.add_text(k::text_of(snapshot[j].ptr()));
        const py::ssize_t n = flat.size();
        std::vector<std::uint8_t> code = k::take_scratch<std::uint8_t>();
        code.resize(static_cast<size_t>(n));
        std::vector<py::ssize_t> asked;
        std::uint8_t *codes_out = code.data();
        k::for_each_code(
            flat, codes, [&](py::ssize_t i, PyObject *, std::uint8_t c) ZK_INLINE { codes_out[i] = c; },
            [&](py::ssize_t i, PyObject *, std::uint8_t c) {
                codes_out[i] = c;
                asked.push_back(i);
            });
        const std::uint8_t *c = code.data();
        std::memset(any, 0, static_cast<size_t>(n));
        for (size_t j = 0; j < count; ++j) {
            bool *r = cursor[j];
            const std::uint8_t target = number[j];
            if (role[j] == TextMarker && target != 0)
                k::codes_equal(c, n, target, target, r);
            else if (role[j] == NullMarker)
                k::codes_equal(c, n, k::CellCodes::kNone, k::CellCodes::kNaN, r);
            else
                std::memset(r, 0, static_cast<size_t>(n));
            k::or_flags(any, r, n);
        }
        k::give_back(std::move(code));
        // No Python code has run since the column was read; a number marker
        // of a numpy type compares in Python, which may rewrite or resize it.
        const char *p = k::live_data(flat, n);
        const py::ssize_t step = flat.strides(0);
        for (const py::ssize_t i : asked) {
            PyObject *o = k::object_at(p + i * step);
            PyTypeObject *type = Py_TYPE(o);
            if (type == &PyUnicode_Type) {
                const k::Text text = k::text_of(o);
                for (size_t j = 0; j < count; ++j)
                    if (role[j] == TextMarker && k::same_text(text, k::text_of(snapshot[j].ptr())))
                        any[i] = cursor[j][i] = true;
            } else if (type == &PyFloat_Type || type == &PyLong_Type || type == &PyBool_Type ||
                       o == Py_None) {
                const py::object held = py::reinterpret_borrow<py::object>(o);
                const bool null = k::is_null(o);
                for (size_t j = 0; j < count; ++j)
                    if (role[j] == NullMarker ? null
                                              : role[j] == NumberMarker && !null && matchers[j]->contains(o))
                        any[i] = cursor[j][i] = true;
                p = k::live_data(flat, n);
            } else {
                return false;  // Python's own comparisons are needed
            }
        }
        if (kept)
            for (py::ssize_t i = 0; i < n; ++i)
                if (!any[i]) kept->add(k::object_at(p + i * step));
    } else {
        k::for_each_value(a, layout, [&](const k::Element &e) ZK_INLINE {
            const bool null = k::element_is_null(e, layout);
            bool matched = false;
            for (size_t j = 0; j < count; ++j) {
                const bool found = null_marker[j] ? null : k::element_found(*matchers[j], e, layout);
                *cursor[j]++ = found;
                matched = matched || found;
            }
            *any++ = matched;
        });
    }
    for (py::array &mask : out) masks.push_back(std::move(mask));
    return true;
}

namespace {

bool any_true(py::module_ &m, const py::object &mask) {
    if (k::is_plain_ndarray(mask)) {
        py::array a = py::reinterpret_borrow<py::array>(mask);
        if (a.dtype().kind() == 'b' && (a.flags() & py::array::c_style)) {
            const auto *p = static_cast<const unsigned char *>(a.data());
            const size_t n = static_cast<size_t>(a.size());
            size_t i = 0;
            for (; i + 8 <= n; i += 8)
                if (k::value_at<std::uint64_t>(reinterpret_cast<const char *>(p + i))) return true;
            for (; i < n; ++i)
                if (p[i]) return true;
            return false;
        }
        if (a.dtype().kind() == 'b') {
            bool found = false;
            k::for_each_element(a, [&](const char *p) { found = found || *p != 0; });
            return found;
        }
    }
    return truth(m.attr("np").attr("any")(mask));
}

}  // namespace

namespace {

// (combined mask, masks, found markers) from the masks of the found markers;
// `any`, when given, is already the combination of two or more of them.
py::object indicator_result(py::module_ &m, py::handle X, const py::list &masks,
                            const py::list &found, const py::object &any = py::object()) {
    if (any && py::len(masks) > 1) return py::make_tuple(any, masks, found);
    if (py::len(masks) > 0) {
        py::object combined = masks[0];
        for (size_t i = 1; i < py::len(masks); ++i) combined = combined | masks[i];
        return py::make_tuple(combined, masks, found);
    }
    py::object combined = m.attr("np").attr("zeros")(
        py::make_tuple(X.attr("shape")[py::int_(0)]),
        py::arg("dtype") = py::module_::import("builtins").attr("bool"));
    return py::make_tuple(combined, zk::builtin("list")(combined), py::list());
}

}  // namespace

py::object indicator_of_masks(py::module_ &m, py::handle X, py::handle markers,
                              const std::vector<py::object> &all_masks, bool stop_at_one) {
    py::list masks, found;
    size_t j = 0;
    for (py::handle marker : markers) {
        if (j + 1 >= all_masks.size()) break;  // markers added since the masks were made
        const py::object &mask = all_masks[j++];
        if (any_true(m, mask)) {
            found.append(marker);
            masks.append(mask);
            if (stop_at_one) break;
        }
    }
    return indicator_result(m, X, masks, found, all_masks.back());
}

py::object compute_missing_indicator(py::module_ &m, py::handle X, py::handle markers,
                                     bool stop_at_one, bool debug) {
    if (debug)
        zk::print(py::str("numpy_compute_missing_indicator(): Column: ") +
                  text(rows(X, debug_limit(X))) + py::str("\n\n"));
    // A column without rows holds no marker (numpy_isin cannot flatten it).
    py::object shape = py::getattr(X, "shape", py::none());
    const bool no_rows = py::isinstance<py::tuple>(shape) && py::len(shape) > 0 &&
                         zk::equals(shape[py::int_(0)], py::int_(0));
    std::vector<py::object> all_masks;
    if (!debug && !no_rows && marker_masks(m, X, markers, all_masks, nullptr))
        return indicator_of_masks(m, X, markers, all_masks, stop_at_one);
    py::list masks, found;
    for (py::handle marker : markers) {
        py::object start;
        if (debug) {
            start = now(m);
            zk::print(py::str("\n\nnumpy_compute_missing_indicator():Checking for missing_value=") +
                      text(marker));
        }
        py::object mask;
        if (!no_rows) {
            py::list one;
            one.append(marker);
            mask = through(m, "numpy_isin", [&] { return isin(m, X, one, false); }, X, one);
        }
        const bool is_found = !no_rows && any_true(m, mask);
        if (is_found) {
            found.append(marker);
            masks.append(mask);
            if (stop_at_one) break;
        }
        if (debug)
            zk::print(py::str("numpy_compute_missing_indicator():missing_value=") + text(marker) +
                      py::str(" found: ") + py::str(is_found ? "True" : "False") +
                      py::str("\nelapsed_time: numpy_isin_elapsed_end(s): ") +
                      text(now(m) - start));
    }
    return indicator_result(m, X, masks, found);
}

void def_numpy_compute_missing_indicator(py::module_ &m) {
    define(m, "numpy_compute_missing_indicator",
           {arg("X"), arg("missing_values_list"),
            arg("stop_at_one_missing_value_flag", py::bool_(false)), arg("debug", py::bool_(false))},
           [m](zk::Args &a) -> py::object {
               py::module_ mod = m;
               return compute_missing_indicator(mod, a[0], a[1], truth(a[2]), truth(a[3]));
           });
}

}  // namespace array_kit
