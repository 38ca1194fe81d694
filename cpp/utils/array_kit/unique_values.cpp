// Unique values and category lists: get_unique_values, numpy_get_categories,
// numpy_column_float2str and get_constant_column_indices_missingvalues.
#include "array_kit.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "kernels/elements.hpp"
#include "kernels/membership.hpp"
#include "kernels/unique.hpp"

#include <datetime.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace array_kit {

using zk::arg;
namespace k = zk::kernels;

namespace {

py::object result_of(const k::Distinct &d, bool counts) {
    if (counts) return py::make_tuple(d.values, d.counts);
    return d.values;
}

// The exception being handled, with its traceback attached to it.
py::object caught(py::error_already_set &e) {
    if (e.trace() && !e.trace().is_none())
        PyException_SetTraceback(e.value().ptr(), e.trace().ptr());
    return py::reinterpret_borrow<py::object>(e.value());
}

bool mixes_texts(const std::string &message) {
    return message.find("not supported between instances of") != std::string::npos &&
           message.find("'str'") != std::string::npos;
}

// The numpy_column_float2str body.
py::object float2str(py::module_ &m, py::object X, bool fast) {
    py::object builtins = py::module_::import("builtins");
    if (fast) return X.attr("astype")(builtins.attr("str"));
    X = zk::compat::writable(X);  // the elements are rewritten in place
    const py::ssize_t n = zk::as_count(X.attr("shape")[py::int_(0)]);
    py::object isnull = m.attr("pd").attr("isnull");
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object x = X[py::int_(i)];
        if (PyUnicode_Check(x.ptr())) continue;
        py::object t;
        if (truth(isnull(x))) {
            t = py::str("?");
        } else if (PyFloat_Check(x.ptr())) {
            t = truth(x.attr("is_integer")()) ? text(builtins.attr("int")(x)) : text(x);
        } else {
            t = text(x);
        }
        X[py::int_(i)] = t;
    }
    return X;
}

}  // namespace

namespace {

// The values as a flat object array of the caller's own, or nothing for
// values of another kind.
std::optional<py::array> owned_flat_objects(py::handle values) {
    if (!k::is_plain_ndarray(values)) return std::nullopt;
    if (py::reinterpret_borrow<py::array>(values).dtype().kind() != 'O') return std::nullopt;
    return py::array(k::owned_copy(values).attr("reshape")(-1));
}

// What get_unique_values does once np.unique has failed on `values`;
// `unorderable`, when given, answers for values numpy cannot order.
py::object after_failure(py::module_ &m, py::object error,
                         const std::function<py::object()> &array_of_values,
                         k::Elements *elements, py::handle return_index,
                         py::handle return_inverse, py::handle return_counts,
                         py::handle fast_str_conversion_flag,
                         const Unorderable *unorderable = nullptr) {
    py::object unique = m.attr("np").attr("unique");
    // The log handlers and whatever else runs from here on may rewrite the
    // column the elements come from.
    if (elements) elements->own();
    if (mixes_texts(text(error).cast<std::string>())) {
        m.attr("logger").attr("warning")(text(error) + py::str(", Converting to string column"));
        const bool fast = truth(fast_str_conversion_flag);
        k::Distinct texts;
        if (elements && fast &&
            is_own(m.attr("numpy_column_float2str"), "numpy_column_float2str") &&
            k::unique_texts(*elements, texts))
            return result_of(texts, truth(return_counts));
        py::object values = array_of_values();
        values = through(m, "numpy_column_float2str", [&] { return float2str(m, values, fast); },
                         py::arg("X") = values,
                         py::arg("fast_conversion_flag") = fast_str_conversion_flag);
        return unique(values, return_index, return_inverse, return_counts);
    }
    if (unorderable && *unorderable && !truth(return_index) && !truth(return_inverse) &&
        PyErr_GivenExceptionMatches(error.ptr(), PyExc_TypeError)) {
        if (std::optional<py::array> flat = owned_flat_objects(array_of_values()))
            if (std::optional<py::object> answer = (*unorderable)(*flat, truth(return_counts)))
                return *answer;
    }
    if (elements) {
        // The error as numpy itself raises it, with its own traceback.
        try {
            return unique(k::unset_as_none(array_of_values()), return_index, return_inverse,
                          return_counts);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
            error = caught(e);
        }
    }
    try {
        m.attr("ORX_raise_exception")(py::arg("exception_obj") = error,
                                      py::arg("exception_trace_flag") = true);
    } catch (py::error_already_set &e) {
        // Raised while handling `error`, as an except clause would chain it.
        if (e.value().ptr() != error.ptr())
            PyException_SetContext(e.value().ptr(), error.inc_ref().ptr());
        throw;
    }
    return py::none();
}

}  // namespace

py::object unique_of_elements(py::module_ &m, k::Elements &elements,
                              const std::function<py::object()> &values, bool counts,
                              const Unorderable *unorderable) {
    try {
        return result_of(k::unique_objects(elements), counts);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return after_failure(m, caught(e), values, &elements, py::bool_(false),
                             py::bool_(false), py::bool_(counts), py::bool_(true), unorderable);
    }
}

std::optional<py::object> first_two_distinct(py::array values, bool counts) {
    if (counts) return std::nullopt;  // for callers that read how many values there are
    std::vector<py::object> found;
    // Each value held and read afresh: != may run Python code.
    for (py::ssize_t i = 0; i < values.shape(0) && found.size() < 2; ++i) {
        py::object x = k::owned_item(values, i);
        if (found.empty()) {
            found.push_back(std::move(x));
            continue;
        }
        py::object differs = py::reinterpret_steal<py::object>(
            PyObject_RichCompare(x.ptr(), found[0].ptr(), Py_NE));
        if (!differs) throw py::error_already_set();
        if (truth(differs)) found.push_back(std::move(x));
    }
    py::array out = k::new_object_array({static_cast<py::ssize_t>(found.size())});
    for (size_t j = 0; j < found.size(); ++j)
        k::store_object(static_cast<char *>(out.mutable_data()) + j * sizeof(PyObject *), found[j].ptr());
    return py::object(out);
}

std::optional<py::object> unique_of_datetimes_apart(py::module_ &m, py::array values, bool counts) {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
    std::vector<py::object> naive, aware;
    for (py::ssize_t i = 0; i < values.shape(0); ++i) {
        py::object x = k::owned_item(values, i);  // utcoffset() may run Python code
        if (!PyDateTime_Check(x.ptr())) return std::nullopt;
        // What Python's comparison reads: no tzinfo, or an offset of None,
        // is a datetime without an offset.
        bool without = PyDateTime_DATE_GET_TZINFO(x.ptr()) == Py_None;
        if (!without) without = x.attr("utcoffset")().is_none();
        (without ? naive : aware).push_back(std::move(x));
    }
    if (naive.empty() || aware.empty()) return std::nullopt;
    py::object unique = m.attr("np").attr("unique");
    py::list parts_values, parts_counts;
    for (const std::vector<py::object> *part : {&naive, &aware}) {
        py::array a = k::new_object_array({static_cast<py::ssize_t>(part->size())});
        for (size_t j = 0; j < part->size(); ++j)
            k::store_object(static_cast<char *>(a.mutable_data()) + j * sizeof(PyObject *),
                            (*part)[j].ptr());
        try {
            std::vector<py::object> distinct = unpack(unique(a, py::arg("return_counts") = true), 2);
            parts_values.append(distinct[0]);
            parts_counts.append(distinct[1]);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_TypeError)) throw;
            return std::nullopt;  // these do not order among themselves either
        }
    }
    py::object concatenate = m.attr("np").attr("concatenate");
    py::object joined = concatenate(parts_values);
    if (counts) return py::object(py::make_tuple(joined, concatenate(parts_counts)));
    return joined;
}

namespace {

// A list or tuple of builtin scalars: numpy_isin's plan for it runs no
// Python code, and its matcher answers every builtin scalar natively.
bool plain_markers(py::handle refs) {
    PyTypeObject *t = Py_TYPE(refs.ptr());
    if (t != &PyList_Type && t != &PyTuple_Type) return false;
    for (py::handle r : refs)
        if (k::tag_of(r.ptr()) == k::Tag::Other) return false;
    return true;
}

// numpy_isin(column, refs)'s answer for one cell, given natively for the
// builtin scalar cells of a one-dimensional object column.
class MarkedTest {
public:
    bool operator()(PyObject *o) const {
        PyTypeObject *t = Py_TYPE(o);
        // Numbers are tested cell by cell (they are grouped by value, not by
        // identity); without numbers among the references only a NaN can match.
        if (!numbers_listed_ && (t == &PyFloat_Type || t == &PyLong_Type))
            return nulls_ && t == &PyFloat_Type && PyFloat_AS_DOUBLE(o) != PyFloat_AS_DOUBLE(o);
        return (nulls_ && k::is_null(o)) || (matcher_ && matcher_->contains(o));
    }

    // Null unless refs is a list or tuple of builtin scalars, so that the
    // plan and the matcher run no Python code, and numpy_isin and what it
    // calls are the module's own.
    static std::unique_ptr<MarkedTest> of(py::module_ &m, py::handle refs) {
        if (!plain_markers(refs) || !is_own(m.attr("numpy_isin"), "numpy_isin") ||
            !is_own(m.attr("numpy_flatten_column"), "numpy_flatten_column") ||
            !is_own(m.attr("indicator_mask"), "indicator_mask"))
            return nullptr;
        auto test = std::unique_ptr<MarkedTest>(new MarkedTest());
        const IsinPlan plan = isin_plan(m, refs);
        test->set_ = plan.set;
        test->nulls_ = plan.nulls;
        if (plan.set) {
            test->matcher_ = std::make_unique<k::Matcher>(plan.set);
            if (!test->matcher_->typed_ok()) return nullptr;
        }
        for (py::handle r : refs) {
            const k::Tag tag = k::tag_of(r.ptr());
            test->numbers_listed_ = test->numbers_listed_ || tag == k::Tag::Int ||
                                    tag == k::Tag::Float || tag == k::Tag::Bool;
        }
        return test;
    }

private:
    MarkedTest() = default;
    py::object set_;  // what the matcher reads
    std::unique_ptr<k::Matcher> matcher_;
    bool nulls_ = false, numbers_listed_ = false;
};

// A one-dimensional object column, or null.
std::optional<py::array> object_column(py::handle y) {
    if (!k::is_plain_ndarray(y)) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(y);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return std::nullopt;
    return a;
}

// The elements of `y` that numpy_isin(y, refs) leaves unmarked, collected in
// one walk in place of the mask and the boolean indexing, each distinct
// object tested once. Only for a non-empty object column of builtin scalars
// (nothing runs Python code during the walk) under MarkedTest's conditions;
// null otherwise.
std::unique_ptr<k::Elements> unmarked(py::module_ &m, py::handle y, py::handle refs) {
    std::optional<py::array> a = object_column(y);
    if (!a || a->shape(0) == 0) return nullptr;
    std::unique_ptr<MarkedTest> marked = MarkedTest::of(m, refs);
    if (!marked) return nullptr;
    auto kept = std::make_unique<k::Elements>(static_cast<size_t>(a->shape(0)));
    kept->add_all_unless(*a, *marked);
    if (!kept->builtin()) return nullptr;
    return kept;
}

// A number as Python compares it with another: ints (bools as 0 and 1)
// exactly, floats by value; false for an int beyond 64 bits.
bool exact_number(PyObject *o, k::Tag tag, long double &value) {
    if (tag == k::Tag::Float) {
        value = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (tag == k::Tag::Bool) {
        value = o == Py_True;
        return true;
    }
    int overflow = 0;
    value = static_cast<long double>(PyLong_AsLongLongAndOverflow(o, &overflow));
    return !overflow;
}

// Whether get_unique_values(column, exclusion_list=refs) would give exactly
// one value, for an object column of texts alone or numbers alone once the
// marked cells are set aside: all of them then compare equal to the first.
// nullopt, with no Python code run, for a column whose distinct values only
// the generic path tells: a cell that is not a builtin scalar, an unmarked
// None or NaN (numpy's sort and equality of them), texts mixed with numbers
// (a warning and a second try on their texts), an int beyond 64 bits.
// The markers match by value, so a cell equal to the first kept one is kept
// too, and once a second value has come, a cell of the first one's kind
// changes nothing: past that only the cells' types are read.
template <typename Marked> class SingleValue {
public:
    explicit SingleValue(const Marked &marked) : marked_(&marked) {}

    // Takes the next cell; false once only the generic path can tell.
    bool feed(PyObject *o) {
        const k::Tag tag = k::tag_of(o);
        if (tag == k::Tag::Other) return false;
        const bool text = tag == k::Tag::Str;
        if (!single_ && tag != k::Tag::None && text == first_text_ &&
            (tag != k::Tag::Float || !std::isnan(PyFloat_AS_DOUBLE(o))))
            return true;
        long double number = 0;
        if (tag != k::Tag::None && !text && !exact_number(o, tag, number)) return false;
        const bool nan = !text && number != number;
        if (first_ && tag != k::Tag::None && !nan && text == first_text_) {
            if (!single_ || o == first_) return true;
            if (text ? k::same_text(k::text_of(o), k::text_of(first_)) : number == first_number_)
                return true;
        }
        if ((*marked_)(o)) return true;
        if (tag == k::Tag::None || nan) return false;
        if (!first_) {
            first_ = o;
            first_text_ = text;
            first_number_ = number;
            return true;
        }
        if (text != first_text_) return false;
        single_ = false;
        return true;
    }

    bool single() const { return first_ && single_; }

private:
    const Marked *marked_;
    PyObject *first_ = nullptr;
    bool first_text_ = false, single_ = true;
    long double first_number_ = 0;
};

template <typename Marked>
std::optional<bool> single_value(const py::array &a, const Marked &marked) {
    const char *p = static_cast<const char *>(a.data());
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    SingleValue<Marked> value(marked);
    for (py::ssize_t i = 0; i < n; ++i) {
        if (i + 16 < n) __builtin_prefetch(k::object_at(p + (i + 16) * step));
        if (!value.feed(k::object_at(p + i * step))) return std::nullopt;
    }
    return value.single();
}

// single_value of every column of a two-dimensional object array, read row
// by row (a C-ordered array's cells in memory order).
template <typename Marked>
std::vector<std::optional<bool>> single_values(const py::array &a, const Marked &marked) {
    const char *p = static_cast<const char *>(a.data());
    const py::ssize_t rows = a.shape(0), columns = a.shape(1);
    const py::ssize_t row_step = a.strides(0), column_step = a.strides(1);
    std::vector<SingleValue<Marked>> values(static_cast<size_t>(columns), SingleValue<Marked>(marked));
    std::vector<char> open(static_cast<size_t>(columns), 1);
    for (py::ssize_t i = 0; i < rows; ++i) {
        const char *row = p + i * row_step;
        if (i + 8 < rows)
            for (py::ssize_t j = 0; j < columns; ++j)
                __builtin_prefetch(k::object_at(row + 8 * row_step + j * column_step));
        for (py::ssize_t j = 0; j < columns; ++j)
            if (open[j] && !values[j].feed(k::object_at(row + j * column_step))) open[j] = 0;
    }
    std::vector<std::optional<bool>> out;
    for (py::ssize_t j = 0; j < columns; ++j)
        out.push_back(open[j] ? std::optional<bool>(values[j].single()) : std::nullopt);
    return out;
}

// What `answer(marked)` gives for the test of refs that get_unique_values
// applies, while it is the module's own; nothing where only the generic
// path tells. A false refs sets nothing aside.
template <typename Answer>
auto with_marked_test(py::module_ &m, py::handle refs, Answer &&answer)
    -> std::optional<decltype(answer(std::declval<const MarkedTest &>()))> {
    if (!is_own(m.attr("get_unique_values"), "get_unique_values")) return std::nullopt;
    auto nothing_marked = [](PyObject *) { return false; };
    if (refs.is_none()) return answer(nothing_marked);
    if (!plain_markers(refs)) return std::nullopt;
    if (py::len(refs) == 0) return answer(nothing_marked);
    std::unique_ptr<MarkedTest> marked = MarkedTest::of(m, refs);
    if (!marked) return std::nullopt;
    return answer(*marked);
}

// single_value for get_unique_values(y, exclusion_list=refs) while
// get_unique_values is the module's own.
std::optional<bool> single_unmarked_value(py::module_ &m, py::handle y, py::handle refs) {
    std::optional<py::array> a = object_column(y);
    if (!a || a->shape(0) == 0) return std::nullopt;  // numpy_isin fails on no cell
    std::optional<std::optional<bool>> single =
        with_marked_test(m, refs, [&](const auto &marked) { return single_value(*a, marked); });
    return single ? *single : std::nullopt;
}

// single_unmarked_value of each column of a two-dimensional object array X,
// in one walk over its rows; nothing for any other X.
std::vector<std::optional<bool>> single_unmarked_values(py::module_ &m, py::handle X,
                                                        py::handle refs) {
    if (!k::is_plain_ndarray(X)) return {};
    py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() != 2 || a.dtype().kind() != 'O' || a.shape(0) == 0) return {};
    auto singles =
        with_marked_test(m, refs, [&](const auto &marked) { return single_values(a, marked); });
    return singles ? *singles : std::vector<std::optional<bool>>{};
}

}  // namespace

py::object unique_values(py::module_ &m, py::handle y, py::handle exclusion_list,
                         py::handle return_index, py::handle return_inverse,
                         py::handle return_counts, py::handle fast_str_conversion_flag,
                         const Unorderable *unorderable) {
    py::object values = py::reinterpret_borrow<py::object>(y);
    const bool excluding = !exclusion_list.is_none() && truth(exclusion_list);
    // The flags' truth is taken before any element is collected: their
    // __bool__ may run Python code that rewrites the column.
    if (excluding && !truth(return_index) && !truth(return_inverse)) {
        const bool counts = truth(return_counts);
        if (std::unique_ptr<k::Elements> kept = unmarked(m, y, exclusion_list)) {
            auto kept_array = [&kept]() -> py::object {
                const std::vector<PyObject *> &items = kept->items;
                py::array out = k::new_object_array({static_cast<py::ssize_t>(items.size())});
                char *p = static_cast<char *>(out.mutable_data());
                for (PyObject *o : items) {
                    k::store_object(p, o);
                    p += sizeof(PyObject *);
                }
                return std::move(out);
            };
            try {
                return result_of(k::unique_objects(*kept), counts);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                return after_failure(m, caught(e), kept_array, kept.get(), return_index,
                                     return_inverse, return_counts, fast_str_conversion_flag,
                                     unorderable);
            }
        }
    }
    if (excluding) {
        py::object mask = through(m, "numpy_isin", [&] { return isin(m, y, exclusion_list, false); },
                                  y, exclusion_list);
        values = values[py::reinterpret_steal<py::object>(PyNumber_Invert(mask.ptr()))];
    }
    bool replayed = false;
    if (k::is_plain_ndarray(values) && !truth(return_index) && !truth(return_inverse)) {
        py::array a = py::reinterpret_borrow<py::array>(values);
        replayed = a.ndim() == 1 && a.dtype().kind() == 'O';
    }
    std::unique_ptr<k::Elements> elements;
    try {
        if (replayed) {
            elements = std::make_unique<k::Elements>(py::reinterpret_borrow<py::array>(values));
            return result_of(k::unique_objects(*elements), truth(return_counts));
        }
        return m.attr("np").attr("unique")(k::unset_as_none(values), return_index, return_inverse,
                                           return_counts);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return after_failure(m, caught(e), [&] { return values; }, elements.get(), return_index,
                             return_inverse, return_counts, fast_str_conversion_flag, unorderable);
    }
}

void def_get_unique_values(py::module_ &m) {
    py::object f = define(
        m, "get_unique_values",
        {arg("y"), arg("exclusion_list", py::none()), arg("return_index", py::bool_(false)),
         arg("return_inverse", py::bool_(false)), arg("return_counts", py::bool_(false)),
         arg("fast_str_conversion_flag", py::bool_(true))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            return unique_values(mod, a[0], a[1], a[2], a[3], a[4], a[5]);
        },
        "\n    Gets unique values of a numpy array excluding values in a list (this was "
        "implemented\n    to address the case where np.unique() crashes on arrays containing "
        "np.Nan values)\n    :param y: input numpy array\n    :param exclusion_list: list of "
        "excluded values\n    :return: list of unique values\n    ");
    annotate(m, f, "y", m.attr("np").attr("ndarray"));
}

void def_numpy_column_float2str(py::module_ &m) {
    define(m, "numpy_column_float2str", {arg("X"), arg("fast_conversion_flag", py::bool_(true))},
           [m](zk::Args &a) -> py::object {
               py::module_ mod = m;
               return float2str(mod, a[0], truth(a[1]));
           });
}

void def_get_constant_column_indices_missingvalues(py::module_ &m) {
    define(
        m, "get_constant_column_indices_missingvalues",
        {arg("X"), arg("missing_values_reference_list", py::none()), arg("reverse_flag", py::bool_(false))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a[0], markers = a[1];
            py::list constant;
            const py::ssize_t columns = zk::equals(X.attr("ndim"), py::int_(1))
                                            ? 1
                                            : zk::as_count(X.attr("shape")[py::int_(1)]);
            py::object all = py::slice(py::none(), py::none(), py::none());
            // Every column's answer at once, without running Python code;
            // valid until the general path has run some.
            std::vector<std::optional<bool>> singles =
                columns > 1 ? single_unmarked_values(mod, X, markers)
                            : std::vector<std::optional<bool>>{};
            bool python_ran = false;
            for (py::ssize_t j = 0; j < columns; ++j) {
                const bool walked = !python_ran && static_cast<size_t>(j) < singles.size();
                if (walked && singles[j]) {
                    if (*singles[j]) constant.append(j);
                    continue;
                }
                py::object column = columns == 1 ? X : py::object(X[py::make_tuple(all, j)]);
                // Answered without running Python code, from the view itself.
                std::optional<bool> single =
                    walked ? std::nullopt : single_unmarked_value(mod, column, markers);
                if (single) {
                    if (*single) constant.append(j);
                    continue;
                }
                python_ran = true;
                // The general path runs Python code on the cells (a marker's
                // __eq__, a cell's __hash__, the sort's comparisons, __str__),
                // which may resize X and free what a view of it reads: it
                // walks a copy.
                column = k::owned_copy(column);
                // Values numpy's sort cannot order (None beside numbers or
                // dates, dates with and without an offset) are told apart by
                // != alone: only how many there are matters here.
                const Unorderable by_inequality = first_two_distinct;
                py::object unique = through(
                    mod, "get_unique_values",
                    [&] {
                        return unique_values(mod, column, markers, py::bool_(false), py::bool_(false),
                                             py::bool_(false), py::bool_(true), &by_inequality);
                    },
                    column, py::arg("exclusion_list") = markers);
                if (py::len(unique) == 1) constant.append(j);
            }
            if (!truth(a[2])) return std::move(constant);
            py::list others;
            for (py::ssize_t j = 0; j < columns; ++j)
                if (!constant.contains(py::int_(j))) others.append(j);
            return std::move(others);
        },
        "\n    Returns the constant column indices of a numpy array and the non-constant ones if "
        "reverse_flag=True\n    :param X: input array\n    :param missing_values_reference_list: "
        "missing values in input array\n    :param reverse_flag: if True, the non-constant column "
        "indices are returned\n    :return:\n    ");
}

namespace {

// Replaces each distinct value of a "char_str" column that is not null, not
// among the markers found in the column and not alphanumeric by
// compress_string of it. The exact strs of an object array are read and
// written in its buffer, and compressed here while compress_string is the
// module's own (a str is never null).
void compress_categories(py::module_ &m, py::object unique, py::handle found) {
    const py::ssize_t n = py::len(unique);
    py::array a;
    bool objects = false;
    if (k::is_plain_ndarray(unique)) {
        a = py::reinterpret_borrow<py::array>(unique);
        objects = a.ndim() == 1 && a.dtype().kind() == 'O';
    }
    const bool own_compress = is_own(m.attr("compress_string"), "compress_string");
    py::object isnull = m.attr("pd").attr("isnull");
    for (py::ssize_t i = 0; i < n; ++i) {
        // Read again at every step: a marker's __eq__ may have changed the array.
        py::object v = objects ? k::owned_item(a, i) : py::object(unique[py::int_(i)]);
        const bool text = objects && Py_TYPE(v.ptr()) == &PyUnicode_Type;
        if (!text && truth(isnull(v))) continue;
        int listed = PySequence_Contains(found.ptr(), v.ptr());
        if (listed < 0) throw py::error_already_set();
        if (listed) continue;
        if (!text) {
            if (truth(v.attr("isalnum")())) continue;
            unique[py::int_(i)] = m.attr("compress_string")(v);
            continue;
        }
        const k::Text t = k::text_of(v.ptr());
        if (k::is_alnum(t)) continue;
        py::object compressed = own_compress ? py::object(k::without_spaces(t))
                                             : py::object(m.attr("compress_string")(v));
        if (i < a.shape(0))
            k::store_object(static_cast<char *>(a.mutable_data()) + i * a.strides(0), compressed.ptr());
        else
            unique[py::int_(i)] = compressed;  // IndexError, as numpy raises it
    }
}

}  // namespace

void def_numpy_get_categories(py::module_ &m) {
    define(m, "numpy_get_categories",
           {arg("X"), arg("cat_indices"), arg("missing_values_list"), arg("categories_list2", py::none())},
           [m](zk::Args &a) -> py::object {
               py::module_ mod = m;
               py::object X = a[0], indices = a[1], markers = a[2];
               py::object categories = a[3].is_none() ? py::list() : a[3];
               const py::ssize_t columns = zk::equals(X.attr("ndim"), py::int_(1))
                                               ? 1
                                               : zk::as_count(X.attr("shape")[py::int_(1)]);
               py::object all = py::slice(py::none(), py::none(), py::none());
               for (py::ssize_t j = 0; j < columns; ++j) {
                   int wanted = PySequence_Contains(indices.ptr(), py::int_(j).ptr());
                   if (wanted < 0) throw py::error_already_set();
                   if (!wanted) continue;
                   py::object column = columns == 1 ? X : py::object(X[py::make_tuple(all, j)]);
                   std::vector<py::object> described = unpack(
                       m.attr("numpy_whatis")(column, markers, py::arg("return_stats_flag") = true), 3);
                   py::object found = described[0], code = described[1];
                   py::object unique = described[2][py::str("unique_values")];
                   if (zk::equals(code, py::str("char_str"))) compress_categories(mod, unique, found);
                   categories.attr("append")(unique.attr("tolist")());
               }
               return categories;
           });
}

}  // namespace array_kit
