// numpy_whatis: the markers a column holds and its value category, decided
// on its sorted distinct values, with the column statistics.
#include "whatis_parts.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"
#include "kernels/elements.hpp"
#include "kernels/values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;
using namespace whatis_parts;

namespace {

// Whether a text object other than a plain str holds a dot.
bool contains_dot(PyObject *elt) {
    int r = PySequence_Contains(elt, py::str(".").ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool is_integral_float(PyObject *elt) {
    if (Py_TYPE(elt) == &PyFloat_Type) {
        return whole(PyFloat_AS_DOUBLE(elt));
    }
    return truth(py::handle(elt).attr("is_integer")());
}

// The scan over the distinct values (step 9) and what it leaves behind.
class Scan : public Verdict {
public:
    Scan(py::module_ &m, py::object markers, py::object missing_found, long long missing_rows)
        : markers_(std::move(markers)), missing_found_(std::move(missing_found)) {
        cnt.fill(0);
        cnt[Missing] = missing_rows;
        for (int c = 0; c < code_count; ++c) {
            weighted[c] = py::int_(c == Missing ? missing_rows : 0);
            sums[c] = 0;
            touched[c] = false;
        }
        string_types_ = m.attr("six").attr("string_types");
        only_str_ = PyTuple_Check(string_types_.ptr()) && py::len(string_types_) == 1 &&
                    string_types_[py::int_(0)].ptr() == reinterpret_cast<PyObject *>(&PyUnicode_Type);
        isint_ = m.attr("isint");
        isfloat_ = m.attr("isfloat");
        own_isint_ = is_own(isint_, "isint");
        own_isfloat_ = is_own(isfloat_, "isfloat");
        integer_types_ = py::make_tuple(m.attr("np").attr("integer"),
                                        m.attr("numbers").attr("Integral"));
        bool_type_ = m.attr("np").attr("bool_");
    }

    // The scan of the distinct values and their counts, in ascending order.
    void run(py::object values, py::object counts) {
        values_ = std::move(values);
        counts_ = std::move(counts);
        if (k::is_plain_ndarray(counts_)) {
            py::array c = py::reinterpret_borrow<py::array>(counts_);
            if (c.ndim() == 1 && c.dtype().kind() == 'i' && k::layout_of(c) == k::Layout::Int) {
                count_data_ = static_cast<const char *>(c.data());
                count_stride_ = c.strides(0);
                count_size_ = c.itemsize();
                count_type_ = c.dtype().attr("type");
            }
        }
        const py::ssize_t n = py::len(values_);
        if (k::is_plain_ndarray(values_) && only_str_) {
            py::array a = py::reinterpret_borrow<py::array>(values_);
            const char kind = a.dtype().kind();
            if (a.ndim() == 1 && kind == 'O') {
                const py::ssize_t stride = a.strides(0);
                for (py::ssize_t i = 0; i < n && !stopped_; ++i) {
                    // Each value held, the buffer read again: the tests may
                    // run Python code. The values lie scattered in memory:
                    // ask for them ahead.
                    const char *p = k::live_data(a, n);
                    if (i + 32 < n) __builtin_prefetch(k::object_at(p + (i + 32) * stride));
                    const py::object elt = py::reinterpret_borrow<py::object>(k::object_at(p + i * stride));
                    classify(elt.ptr(), i);
                }
                return finish();
            }
            if (a.ndim() == 1 && typed_numbers(a, n)) return finish();
            if (a.ndim() == 1 && k::layout_of(a) == k::Layout::Unicode && own_isint_ &&
                own_isfloat_) {
                // str arrays: read each text in place; its str_ object is made
                // only when a list takes it.
                const char *p = static_cast<const char *>(a.data());
                const py::ssize_t width = a.itemsize() / 4, stride = a.strides(0);
                std::vector<Py_UCS4> aligned;
                for (py::ssize_t i = 0; i < n && !stopped_; ++i)
                    if (text_value(nullptr, k::unicode_element(p + i * stride, width, aligned), i)) count(i);
                return finish();
            }
        }
        for (py::ssize_t i = 0; i < n && !stopped_; ++i) {
            py::object elt = values_[py::int_(i)];
            classify(elt.ptr(), i);
        }
        finish();
    }

    // The same scan, running no Python code (the groups borrow the column's
    // elements), without the occurrence counts (`weighted`), when every
    // distinct value is of one exact builtin type and the order of the values
    // cannot change its outcome: numbers, whose categories follow from each
    // value alone, and texts none of which may read as a number (so none
    // sets the found flags, no marker is discovered and no text joins the
    // start list). False, with nothing done, otherwise.
    bool run_groups(k::Tag tag, const std::vector<k::Group> &groups) {
        if (!only_str_ || !own_isint_ || !own_isfloat_ || groups.empty()) return false;
        if (tag == k::Tag::Str) {
            for (const k::Group &g : groups)
                if (g.numeric) return false;
            dtype_str = found_ = CharStr;
            cnt[CharStr] = static_cast<long long>(groups.size());
            found_string_ = true;
            return true;
        }
        const TypeTests tests = type_tests(groups[0].rep);
        if (tests.boolean || tests.integer != (tag == k::Tag::Int)) return false;
        if (tag == k::Tag::Int) {
            dtype_str = found_ = IntNum;
            cnt[IntNum] = static_cast<long long>(groups.size());
        } else {
            for (const k::Group &g : groups) {
                ++cnt[whole(k::float_of_key(g.key)) ? FloatIntNum : FloatNum];
            }
            dtype_str = cnt[FloatNum] > 0 ? FloatNum : FloatIntNum;
        }
        found_nonmissing_ = true;
        return true;
    }

private:
    // Float, integer and boolean arrays: every value of one kind of test.
    bool typed_numbers(const py::array &a, py::ssize_t n) {
        const char kind = a.dtype().kind();
        const k::Layout layout = k::layout_of(a);
        const char *p = static_cast<const char *>(a.data());
        const py::ssize_t stride = a.strides(0);
        if (layout == k::Layout::Float64) {
            for (py::ssize_t i = 0; i < n; ++i) {
                take_float(whole(k::value_at<double>(p + i * stride)), found_, dtype_str);
                count(i);
            }
            found_nonmissing_ = found_nonmissing_ || n > 0;
            return true;
        }
        if (kind == 'i' || kind == 'u' || kind == 'b') {
            const Code code = kind == 'b' ? Boolean : IntNum;
            for (py::ssize_t i = 0; i < n; ++i) {
                found_ = dtype_str = code;
                count(i);
            }
            found_nonmissing_ = found_nonmissing_ || n > 0;
            return true;
        }
        return false;
    }

    void classify(PyObject *elt, py::ssize_t i) {
        const bool is_text = only_str_ ? PyUnicode_Check(elt) != 0
                                       : PyObject_IsInstance(elt, string_types_.ptr()) == 1;
        if (PyErr_Occurred()) throw py::error_already_set();
        if (is_text) {
            const bool plain = k::is_plain_text(elt);
            if (!text_value(elt, plain ? k::text_of(elt) : k::Text{}, i)) return;
        } else {
            number_value(elt);
        }
        count(i);
    }

    // A text value, given as its object or (elt null, a str array) as the
    // code points t; false when it is a discovered marker, which ends the
    // scan. Plain texts (str, numpy str_) are tested on their code points.
    bool text_value(PyObject *elt, const k::Text &t, py::ssize_t i) {
        const bool plain = !elt || k::is_plain_text(elt);
        py::object held;
        auto element = [&]() -> py::handle {
            if (elt) return elt;
            if (!held) held = values_[py::int_(i)];
            return held;
        };
        if (found_nonmissing_) {
            bool marker;
            if (plain) {
                marker = t.length == 0 || (t.length == 1 && !k::is_alnum(t));
            } else {
                py::handle h = element();
                marker = zk::equals(h, py::str("")) ||
                         (py::len(h) == 1 && !truth(h.attr("isalnum")()));
            }
            if (marker) {
                // A tuple of markers (the module's default) is left as it is;
                // the found list carries the marker all the same.
                py::handle h = element();
                py::object append = py::getattr(markers_, "append", py::none());
                if (!append.is_none()) append(h);
                weird.append(h);
                stopped_ = true;
                return false;
            }
        }
        dtype_str = found_ = CharStr;
        auto dot_in = [&] { return plain ? has_dot(t) : contains_dot(element().ptr()); };
        const bool dot = dot_in();
        bool is_int;
        if (own_isint_) is_int = !dot && (plain ? k::text_converts(t, false) : isint(element()));
        else is_int = truth(isint_(element())) && !dot_in();
        if (is_int) {
            dtype_str = found_ = IntStr;
            start_rule(i);
            found_int = found_nonmissing_ = true;
        }
        bool is_float;
        if (own_isfloat_) is_float = dot && (plain ? k::text_converts(t, true) : isfloat(element()));
        else is_float = truth(isfloat_(element())) && dot_in();
        if (is_float) {
            dtype_str = found_ = FloatStr;
            start_rule(i);
            found_float = found_nonmissing_ = true;
        }
        if (dtype_str == CharStr) {
            if ((found_float || found_int) && !in_start(element())) add_start(element());
            found_string_ = true;
        }
        return true;
    }

    // Which of the integer and boolean tests a value's type passes. Static
    // types (builtin and numpy scalars) cannot change, nor can their
    // instances' classes, so while the scan runs no Python code of the
    // caller's their answer is kept.
    struct TypeTests {
        PyTypeObject *type;
        bool integer, boolean;
    };

    TypeTests type_tests(PyObject *elt) {
        PyTypeObject *type = Py_TYPE(elt);
        for (const TypeTests &known : known_types_)
            if (known.type == type) return known;
        py::handle h(elt);
        const k::Tag tag = k::tag_of(elt);
        // Exact ints and floats are answered without isinstance, whose ABC
        // check runs Python code (the scan of groups runs none).
        const bool integer = tag == k::Tag::Float
                                 ? false
                                 : PyLong_Check(elt) || py::isinstance(h, integer_types_);
        TypeTests tests{type, integer, tag == k::Tag::Bool};
        if (!tests.boolean && tag != k::Tag::Int && tag != k::Tag::Float) {
            std::string type_text = text(py::type::handle_of(h)).cast<std::string>();
            tests.boolean =
                type_text.find("bool") != std::string::npos || py::isinstance(h, bool_type_);
        }
        if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && own_isint_ && own_isfloat_)
            known_types_.push_back(tests);
        return tests;
    }

    void number_value(PyObject *elt) {
        const TypeTests tests = type_tests(elt);
        if (PyFloat_Check(elt)) {
            take_float(is_integral_float(elt), found_, dtype_str);
            found_nonmissing_ = true;
        }
        if (tests.integer) {
            found_ = dtype_str = IntNum;
            found_nonmissing_ = true;
        }
        if (tests.boolean) {
            found_ = dtype_str = Boolean;
            found_nonmissing_ = true;
        }
    }

    // The texts before the first numeric text become markers.
    void start_rule(py::ssize_t i) {
        if (found_int || found_float || !found_string_) return;
        start_missing = py::list();
        start_mirror_ = py::set();
        plain_start_ = true;
        for (py::ssize_t j = 0; j < i; ++j) add_start(values_[py::int_(j)]);
    }

    void add_start(py::handle v) {
        start_missing.append(v);
        if (plain_start_ && k::is_plain_text(v.ptr())) start_mirror_.add(v);
        else plain_start_ = false;
    }

    bool in_start(py::handle v) {
        if (plain_start_ && k::is_plain_text(v.ptr())) return start_mirror_.contains(v);
        int r = PySequence_Contains(start_missing.ptr(), v.ptr());
        if (r < 0) throw py::error_already_set();
        return r == 1;
    }

    void count(py::ssize_t i) {
        ++cnt[found_];
        if (found_ == Missing) missing_found_.attr("append")(values_[py::int_(i)]);
        if (count_data_) {
            sums[found_] += k::int_at(count_data_ + i * count_stride_, count_size_);
            touched[found_] = true;
        } else {
            weighted[found_] = weighted[found_] + counts_[py::int_(i)];
        }
    }

    void finish() {
        if (!count_data_) return;
        for (int c = 0; c < code_count; ++c)
            if (touched[c]) weighted[c] = weighted[c] + count_type_(sums[c]);
    }

    py::object markers_, missing_found_, values_, counts_;
    py::object string_types_, isint_, isfloat_, integer_types_, bool_type_, count_type_;
    bool only_str_ = false, own_isint_ = false, own_isfloat_ = false;
    const char *count_data_ = nullptr;
    py::ssize_t count_stride_ = 0, count_size_ = 0;
    std::array<long long, code_count> sums{};
    std::array<bool, code_count> touched{};
    Code found_ = Missing;
    bool found_nonmissing_ = false, found_string_ = false, stopped_ = false;
    py::set start_mirror_;
    bool plain_start_ = true;
    std::vector<TypeTests> known_types_;
};

// A name looked up on every call, made once (and kept for the process).
struct Name {
    const char *text;
    PyObject *object = nullptr;
    PyObject *get() {
        if (!object && !(object = PyUnicode_InternFromString(text))) throw py::error_already_set();
        return object;
    }
};

py::object attr(py::handle o, Name &name) {
    PyObject *r = PyObject_GetAttr(o.ptr(), name.get());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// A module function numpy_whatis calls, and whether the module attribute is
// still the module's own function (whose object, once found, is kept).
struct Called {
    Name name;
    PyObject *own = nullptr;
    bool is_own_now(py::module_ &m) {
        const py::object f = attr(m, name);
        if (!own && is_own(f, name.text)) own = f.ptr();
        return own && f.ptr() == own;
    }
};

// The one-pass scan stands in for the module functions numpy_whatis calls
// only while they are the module's own and texts are exactly str.
bool quick_ready(py::module_ &m) {
    static Called called[] = {
        {{"numpy_compute_missing_indicator"}}, {{"get_unique_values"}}, {{"numpy_isin"}},
        {{"indicator_mask"}}, {{"numpy_flatten_column"}}, {{"numpy_column_float2str"}},
        {{"isint"}}, {{"isfloat"}}};
    static Name six{"six"}, string_types{"string_types"};
    for (Called &c : called)
        if (!c.is_own_now(m)) return false;
    const py::object types = attr(attr(m, six), string_types);
    return PyTuple_Check(types.ptr()) && PyTuple_GET_SIZE(types.ptr()) == 1 &&
           PyTuple_GET_ITEM(types.ptr(), 0) == reinterpret_cast<PyObject *>(&PyUnicode_Type);
}

// numpy_flatten_column(column): a one-dimensional array whose first element
// is no array comes back as it is; the module's function makes the rest.
py::object flattened(py::module_ &m, py::handle column) {
    static Called flatten{{"numpy_flatten_column"}};
    if (k::is_plain_ndarray(column) && flatten.is_own_now(m)) {
        py::array a = py::reinterpret_borrow<py::array>(column);
        if (a.ndim() == 1 && a.shape(0) > 0) {
            if (a.dtype().kind() != 'O') return py::reinterpret_borrow<py::object>(column);
            // Held: the type test may let another thread rewrite the column.
            py::object first = py::reinterpret_borrow<py::object>(
                k::object_at(static_cast<const char *>(a.data())));
            if (!py::isinstance<py::array>(first)) return py::reinterpret_borrow<py::object>(column);
        }
    }
    return through(m, "numpy_flatten_column",
                   [&] { return flatten_column(m, column, py::bool_(true)); }, column);
}

// FCplus's date test, and whether it is the class's own.
py::object date_test(py::module_ &m, bool &own) {
    static Name checks{"FCplus"}, test{"is_column_string_in_datetime_format"},
        qualname{"__qualname__"}, own_name{"FCplus.is_column_string_in_datetime_format"};
    py::object check = attr(attr(m, checks), test);
    own = false;
    if (!PyFunction_Check(check.ptr())) {
        PyObject *name = PyObject_GetAttr(check.ptr(), qualname.get());
        if (!name) {
            PyErr_Clear();  // no name: not the class's own
        } else {
            own = zk::equals(name, own_name.get());
            Py_DECREF(name);
        }
    }
    return check;
}

// The category codes as Python texts.
py::str code_text(Code code) {
    static PyObject *texts[code_count] = {};
    if (!texts[code] && !(texts[code] = PyUnicode_InternFromString(code_names[code])))
        throw py::error_already_set();
    return py::reinterpret_borrow<py::str>(texts[code]);
}

py::object elapsed_since(py::module_ &m, const py::object &start) { return text(now(m) - start); }

py::ssize_t rows_of(py::handle a) { return zk::as_count(a.attr("shape")[py::int_(0)]); }

py::object whatis(py::module_ &m, py::handle column, py::handle reference_markers, py::handle stop,
                  py::handle debug_flag, py::handle use_dtype_str1, py::handle return_stats) {
    const bool debug = truth(debug_flag);
    py::object start_time;
    if (debug) {
        zk::print(py::str("numpy_whatis(): Starting. Column: ") +
                  text(rows(column, debug_limit(column))) + py::str("\n\n"));
        start_time = now(m);
    }
    py::object X = flattened(m, column);
    py::object markers = reference_markers.is_none()
                             ? py::object(py::list())
                             : py::reinterpret_borrow<py::object>(reference_markers);
    // The flags' truth is taken once, before any element is collected: their
    // __bool__ may run Python code that rewrites the column.
    const bool stop_flag = truth(stop), use_short = truth(use_dtype_str1),
               stats_wanted = truth(return_stats), any_markers = truth(markers);
    const bool object_column = k::is_plain_ndarray(X) &&
                               py::reinterpret_borrow<py::array>(X).dtype().kind() == 'O';
    if (!object_column) {
        py::object dtype = X.attr("dtype");
        if (zk::equals(dtype, py::str("float32")) || zk::equals(dtype, py::str("float16")))
            X = X.attr("astype")(py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyFloat_Type)));
    }
    // The date test on the first distinct values serves the statistics only
    // (a test put in place of the class's own is called all the same).
    py::object date_check;
    bool own_date_check = false;

    py::object missing_mask, missing_found, non_missing, values, counts;
    py::ssize_t non_missing_rows = 0;
    std::optional<Quick> quick;
    const bool float_column = !object_column && k::is_plain_ndarray(X) &&
                              k::layout_of(py::reinterpret_borrow<py::array>(X)) == k::Layout::Float64;
    if ((object_column || float_column) && !stop_flag && !debug && quick_ready(m)) {
        try {
            date_check = date_test(m, own_date_check);
        } catch (py::error_already_set &) {
            date_check = py::object();  // raised again where the test is made
        }
        if (date_check)
            quick = quick_whatis(m, X, markers, markers, use_short,
                                 stats_wanted || !own_date_check, stats_wanted);
    }
    Verdict *verdict = nullptr;
    py::ssize_t distinct_count = 0;
    if (quick) {
        verdict = &quick->verdict;
        missing_found = quick->missing_found;
        missing_mask = quick->missing_mask;
        values = quick->values;
        counts = quick->counts;
        non_missing_rows = quick->kept_rows;
        distinct_count = quick->distinct_count;
    }
    const bool by_quick = verdict != nullptr;
    py::object np = m.attr("np");
    // Datetime objects with and without a UTC offset, which numpy cannot sort
    // together: each kind sorted apart, so the column is typed as a column of
    // either kind is.
    const Unorderable datetimes_apart = [&m](py::array values, bool counts) {
        return unique_of_datetimes_apart(m, std::move(values), counts);
    };
    std::vector<py::object> all_masks;
    k::Elements kept(k::is_plain_ndarray(X) ? static_cast<size_t>(py::len(X)) : 0);
    // The distinct values of the elements collected in `kept`; `excluded`
    // gives the mask of the other rows, should numpy need the kept rows.
    py::object kept_rows;
    std::function<py::object()> excluded;
    auto distinct_of_kept = [&] {
        auto kept_array = [&]() -> py::object {
            if (!kept_rows)
                kept_rows = X[py::reinterpret_steal<py::object>(PyNumber_Invert(excluded().ptr()))];
            return kept_rows;
        };
        std::vector<py::object> distinct =
            unpack(unique_of_elements(m, kept, kept_array, true, &datetimes_apart), 2);
        values = distinct[0];
        counts = distinct[1];
    };
    // Without statistics, distinct values of one exact type may be scanned
    // as they were grouped, with no array of them made.
    std::vector<k::Group> groups;
    k::Tag group_tag = k::Tag::Other;
    bool by_groups = false;
    if (by_quick) {
        // done above
    } else if (any_markers && !stop_flag && !debug &&
        is_own(m.attr("numpy_compute_missing_indicator"), "numpy_compute_missing_indicator") &&
        is_own(m.attr("get_unique_values"), "get_unique_values") &&
        marker_masks(m, X, markers, all_masks, &kept)) {
        // The markers, the rows they leave and those rows' distinct values
        // in one pass over the column. The kept elements are borrowed: their
        // groups or distinct values are taken before numpy (which may let
        // another thread rewrite the column) combines the masks.
        excluded = [&] { return all_masks.back(); };  // the rows any marker matched
        non_missing_rows = static_cast<py::ssize_t>(kept.items.size());
        by_groups = !stats_wanted && k::one_type_groups(kept, group_tag, groups);
        if (!by_groups) distinct_of_kept();
        std::vector<py::object> indicator =
            unpack(indicator_of_masks(m, X, markers, all_masks, false), 3);
        missing_mask = indicator[0];
        missing_found = indicator[2];
    } else if (any_markers) {
        std::vector<py::object> indicator = unpack(
            through(m, "numpy_compute_missing_indicator",
                    [&] { return compute_missing_indicator(m, X, markers, stop_flag, debug); }, X,
                    markers, py::arg("stop_at_one_missing_value_flag") = stop,
                    py::arg("debug") = debug_flag),
            3);
        missing_mask = indicator[0];
        missing_found = indicator[2];
        non_missing = X[py::reinterpret_steal<py::object>(PyNumber_Invert(missing_mask.ptr()))];
        non_missing_rows = rows_of(non_missing);
        std::vector<py::object> distinct = unpack(
            through(m, "get_unique_values",
                    [&] {
                        return unique_values(m, non_missing, py::none(), py::bool_(false),
                                             py::bool_(false), py::bool_(true), py::bool_(true),
                                             &datetimes_apart);
                    },
                    non_missing, py::arg("return_counts") = true),
            2);
        values = distinct[0];
        counts = distinct[1];
    } else if (is_own(m.attr("get_unique_values"), "get_unique_values") &&
               is_own(m.attr("numpy_isin"), "numpy_isin") &&
               is_own(m.attr("numpy_flatten_column"), "numpy_flatten_column") &&
               k::is_plain_ndarray(X) && py::reinterpret_borrow<py::array>(X).ndim() == 1 &&
               py::reinterpret_borrow<py::array>(X).dtype().kind() == 'O') {
        // The elements numpy_isin(X, [NaN]) leaves, grouped in one pass.
        missing_mask = np.attr("zeros")(rows_of(X), py::arg("dtype") = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyBool_Type)));
        missing_found = py::list();
        non_missing_rows = rows_of(X);
        py::array a = py::reinterpret_borrow<py::array>(X);
        const py::ssize_t n = a.shape(0), step = a.strides(0);
        const char *p = k::live_data(a, n);
        for (py::ssize_t i = 0; i < n; ++i) {
            if (i + 16 < n) __builtin_prefetch(k::object_at(p + (i + 16) * step));
            PyObject *o = k::object_at(p + i * step);
            if (k::tag_of(o) != k::Tag::Other) {
                if (!k::is_null(o)) kept.add(o);
                continue;
            }
            // pandas' null test of other objects may run their Python code.
            kept.own();
            const py::object held = py::reinterpret_borrow<py::object>(o);
            if (!k::is_null(o)) kept.add(o);
            p = k::live_data(a, n);
        }
        excluded = [&] {
            py::list nan_only;
            nan_only.append(np.attr("nan"));
            return isin(m, X, nan_only, false);
        };
        by_groups = !stats_wanted && k::one_type_groups(kept, group_tag, groups);
        if (!by_groups) distinct_of_kept();
    } else {
        missing_mask = np.attr("zeros")(rows_of(X), py::arg("dtype") = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyBool_Type)));
        missing_found = py::list();
        non_missing = X;
        non_missing_rows = rows_of(non_missing);
        py::list nan_only;
        nan_only.append(np.attr("nan"));
        std::vector<py::object> distinct = unpack(
            through(m, "get_unique_values",
                    [&] {
                        return unique_values(m, non_missing, nan_only, py::bool_(false),
                                             py::bool_(false), py::bool_(true), py::bool_(true),
                                             &datetimes_apart);
                    },
                    non_missing, nan_only, py::arg("return_counts") = true),
            2);
        values = distinct[0];
        counts = distinct[1];
    }
    std::optional<Scan> scan;
    const long long missing_rows = static_cast<long long>(rows_of(X) - non_missing_rows);
    if (by_groups) {
        scan.emplace(m, markers, missing_found, missing_rows);
        by_groups = scan->run_groups(group_tag, groups);
        if (!by_groups) {
            // The groups are what np.unique gives (their objects held).
            scan.reset();
            const k::Distinct distinct = k::distinct_of_groups(group_tag, groups);
            values = distinct.values;
            counts = distinct.counts;
        }
    }
    if (!scan && !by_quick) scan.emplace(m, markers, missing_found, missing_rows);
    if (scan) verdict = &*scan;
    if (!by_quick)
        distinct_count = by_groups ? static_cast<py::ssize_t>(groups.size()) : py::len(values);
    const py::ssize_t kept_count = non_missing_rows;
    const bool no_rows = kept_count == 0;
    const bool unique_values_column_flag = distinct_count == kept_count;
    const bool constant_column_flag = distinct_count == 1 || no_rows;

    if (no_rows) verdict->dtype_str = Missing;
    py::object dtype_start_time;
    if (debug) {
        dtype_start_time = now(m);
        zk::print(py::str("numpy_whatis():Start finding dtype on") + text(py::int_(distinct_count)) +
                  py::str(" rows"));
    }
    if (!by_groups && !by_quick) scan->run(values, counts);
    if (debug)
        zk::print(py::str("numpy_whatis():Ending finding dtype on") + text(py::int_(distinct_count)) +
                  py::str(" rows") + py::str("\nelapsed_time: numpy_isin_elapsed_end(s): ") +
                  elapsed_since(m, dtype_start_time));
    if (verdict->found_float && verdict->found_int) verdict->dtype_str = FloatStr;

    // The decision on the categories found.
    std::vector<Code> listed;
    for (int c = 0; c < code_count; ++c)
        if (c != Missing && verdict->cnt[c] > 0) listed.push_back(static_cast<Code>(c));
    auto is_listed = [&](Code c) { return std::find(listed.begin(), listed.end(), c) != listed.end(); };
    Code dtype_str1 = no_rows ? Missing : Unknown;
    bool start_flag = false;
    if (listed.empty()) {
        dtype_str1 = verdict->cnt[Missing] > 0 ? Missing : Unknown;
    } else if (listed.size() == 1) {
        dtype_str1 = listed[0];
    } else {
        if (is_listed(CharStr)) {
            dtype_str1 = CharStr;
            if (verdict->cnt[CharStr] == 1 || py::len(verdict->weird) > 0) {
                if (is_listed(FloatStr)) {
                    dtype_str1 = FloatStr;
                    start_flag = true;
                } else if (is_listed(IntStr)) {
                    dtype_str1 = IntStr;
                    start_flag = true;
                }
            }
        } else if (is_listed(FloatStr)) {
            dtype_str1 = FloatStr;
        }
        if (is_listed(FloatNum)) dtype_str1 = FloatNum;
    }
    const bool short_list = use_short && !start_flag;
    py::str final_code = code_text(use_short ? dtype_str1 : verdict->dtype_str);
    py::object found_list = short_list ? missing_found + verdict->weird
                                       : missing_found + verdict->start_missing + verdict->weird;

    // Column properties.
    py::ssize_t check_limit = std::min<py::ssize_t>(distinct_count, 50);
    py::object datetime_start;
    if (debug) {
        zk::print(py::str("numpy_whatis():Starting checking datetime property  on") +
                  text(py::int_(check_limit)) + py::str(" rows"));
        datetime_start = now(m);
    }
    py::object datetime_column_flag;
    if (!date_check) date_check = date_test(m, own_date_check);
    if (stats_wanted || debug || !own_date_check) {
        py::object first_values;
        if (by_groups) {
            if (group_tag == k::Tag::Str) k::order_texts(groups, static_cast<size_t>(check_limit));
            py::array first = k::new_object_array({check_limit});
            char *p = static_cast<char *>(first.mutable_data());
            for (py::ssize_t i = 0; i < check_limit; ++i)
                k::store_object(p + i * static_cast<py::ssize_t>(sizeof(PyObject *)), groups[i].rep);
            first_values = first;
        } else {
            py::list positions;
            for (py::ssize_t i = 0; i < check_limit; ++i) positions.append(i);
            first_values = values[positions];
        }
        py::object date_test = date_check(first_values);
        datetime_column_flag =
            truth(date_test) ? py::object(py::bool_(verdict->dtype_str == CharStr)) : date_test;
    }
    if (debug)
        zk::print(py::str("numpy_whatis():Ending checking datetime property  on") +
                  text(py::int_(check_limit)) + py::str(" rows") + py::str("\nelapsed_time(s): ") +
                  elapsed_since(m, datetime_start));
    check_limit = std::min<py::ssize_t>(kept_count, 50);
    for (const char *property : {"monotonic", "contiguous"}) {
        if (!debug) break;
        py::object property_start;
        zk::print(py::str("numpy_whatis():Starting checking ") + py::str(property) +
                  py::str(" property  on ") + text(py::int_(check_limit)) + py::str(" rows"));
        property_start = now(m);
        zk::print(py::str("numpy_whatis():Ending checking ") + py::str(property) +
                  py::str(" property on ") + text(py::int_(check_limit)) + py::str(" rows") +
                  py::str("\nelapsed_time(s): ") + elapsed_since(m, property_start));
    }
    if (debug)
        zk::print(py::str("numpy_whatis():Ending_\nelapsed_time(s): ") + elapsed_since(m, start_time));
    if (!stats_wanted) return py::make_tuple(found_list, final_code);

    py::dict counts_dict, weighted_dict;
    for (int c = 0; c < code_count; ++c) {
        counts_dict[code_names[c]] = py::int_(verdict->cnt[c]);
        weighted_dict[code_names[c]] = verdict->weighted[c];
    }
    py::dict stats;
    stats["dtype_str"] = final_code;
    stats["missing_values"] = found_list;
    stats["unique_values"] = values;
    stats["unique_values_counts"] = counts;
    stats["missing_mask"] = missing_mask;
    stats["dtypes_cnt"] = counts_dict;
    stats["dtypes_weighted_cnt_dict"] = weighted_dict;
    stats["weird_new_missing_values_list"] = verdict->weird;
    stats["unique_values_column_flag"] = py::bool_(unique_values_column_flag);
    stats["constant_column_flag"] = py::bool_(constant_column_flag);
    stats["datetime_column_flag"] = datetime_column_flag;
    stats["monotonic_column_flag"] = py::bool_(false);
    stats["contiguous_column_flag"] = py::bool_(false);
    return py::make_tuple(found_list, final_code, stats);
}

}  // namespace

void def_numpy_whatis(py::module_ &m) {
    py::object f = define(m, "numpy_whatis",
                          {arg("X"), arg("missing_values_reference_list", py::none()),
                           arg("stop_at_one_missing_value_flag", py::bool_(false)),
                           arg("debug", py::bool_(false)), arg("use_dtype_str1_flag", py::bool_(true)),
                           arg("return_stats_flag", py::bool_(false))},
                          [m](zk::Args &a) -> py::object {
                              py::module_ mod = m;
                              return whatis(mod, a[0], a[1], a[2], a[3], a[4], a[5]);
                          });
    annotate(m, f, "X", m.attr("np").attr("ndarray"));
}

}  // namespace array_kit
