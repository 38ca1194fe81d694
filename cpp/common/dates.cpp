#include "dates.hpp"

#include "compat.hpp"
#include "date_forms.hpp"
#include "date_memo.hpp"
#include "host.hpp"
#include "iso_offsets.hpp"
#include "kernels/arrays.hpp"

#include <datetime.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace zk::dates {

namespace {

constexpr int64_t nat = std::numeric_limits<int64_t>::min();

// Whether pandas refused a parse for several time zones in one column.
bool several_zones_refused(py::error_already_set &e) {
    if (!e.matches(PyExc_ValueError)) return false;
    // Compared as Python texts: a message may quote a text UTF-8 cannot encode.
    py::tuple refusals = py::make_tuple(
        "Mixed timezones", "Cannot mix tz-aware with tz-naive values",
        "Tz-aware datetime.datetime cannot be converted to datetime64 unless utc=True");
    return truthy(py::str(e.value()).attr("startswith")(refusals));
}

// pandas.to_datetime with format="ISO8601" (where `try_iso`), else with
// format="mixed", as a DatetimeIndex at nanosecond resolution; nothing where
// pandas met several time zones (only where `utc` is false). No warning
// filter is set around it (that would change them for every thread): the
// forms and the formats chosen leave pandas nothing to warn of.
py::object parse(py::handle values, bool cache, bool utc, bool try_iso) {
    py::module_ pd = import("pandas");
    auto read = [&](const char *format) -> py::object {
        try {
            return pd.attr("to_datetime")(values, py::arg("format") = format,
                                          py::arg("cache") = cache, py::arg("utc") = utc);
        } catch (py::error_already_set &e) {
            // A number too large for pandas (an offset's minutes of many
            // digits) is a ValueError, which the caller quotes the text in.
            if (!e.matches(PyExc_OverflowError)) throw;
            raise_with(PyExc_ValueError, py::str(e.value()));
        }
    };
    py::object parsed;
    if (try_iso) try {
            parsed = read("ISO8601");
        } catch (py::error_already_set &e) {
            if (several_zones_refused(e)) return py::object();
            if (!e.matches(PyExc_ValueError)) throw;
        }
    if (!parsed) try {
            parsed = read("mixed");
        } catch (py::error_already_set &e) {
            if (several_zones_refused(e)) return py::object();
            throw;
        }
    if (!py::isinstance(parsed, pd.attr("DatetimeIndex")) &&
        !py::isinstance(parsed, pd.attr("Series"))) {
        // pandas 2 gives dates of several time zones back as objects.
        if (equals(py::getattr(parsed, "dtype", py::none()), py::str("object"))) return py::object();
        raise(PyExc_TypeError, "dates of one column expected, not " + class_name(values));
    }
    parsed = pd.attr("DatetimeIndex")(parsed);
    return parsed.attr("as_unit")("ns");  // pandas 3 infers coarser units from texts
}

// A text as a plain str: a subclass's characters copied (no Python code
// runs), a str itself.
py::object exact_text(py::handle text) {
    PyObject *plain = PyUnicode_FromObject(text.ptr());
    if (!plain) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(plain);
}

// A one-dimensional object array with plain str in place of str subclasses
// (np.str_ among them), a copy where it holds one; the array itself else.
py::object with_exact_texts(py::object values) {
    if (!py::isinstance<py::array>(values)) return values;
    py::array a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return values;
    auto subclassed = [](PyObject *v) { return PyUnicode_Check(v) && !PyUnicode_CheckExact(v); };
    const char *data = static_cast<const char *>(a.data());
    Py_ssize_t first = 0;
    while (first < a.shape(0) && !subclassed(zk::kernels::object_at(data + first * a.strides(0))))
        ++first;
    if (first == a.shape(0)) return values;
    // A copy of its own: nothing else reaches it while its cells change.
    py::array out = zk::kernels::owned_copy(a).cast<py::array>();
    char *cells = static_cast<char *>(out.mutable_data());
    for (Py_ssize_t i = first; i < out.shape(0); ++i) {
        PyObject *v = zk::kernels::object_at(cells + i * out.strides(0));
        if (!subclassed(v)) continue;
        py::object plain = exact_text(v);
        zk::kernels::store_object(cells + i * out.strides(0), plain.ptr());
    }
    return std::move(out);
}

// The C API of Python's datetime module, imported on first use.
void need_datetime_api() {
    if (!PyDateTimeAPI) PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
}

// The UTC offset `offset` that `value` gave, in nanoseconds: TypeError
// where it is no timedelta, ValueError where it is not strictly within a
// day (what datetime itself requires of an offset) or not whole seconds.
// Its fields are read from the object, running no Python code.
int64_t offset_nanoseconds(py::handle value, py::handle offset) {
    need_datetime_api();
    if (!PyDelta_Check(offset.ptr()))
        raise_with(PyExc_TypeError,
                   py::str("{!r} gives the UTC offset {!r}, of type {}, not a timedelta")
                       .attr("format")(value, offset, class_name(offset)));
    const int64_t days = PyDateTime_DELTA_GET_DAYS(offset.ptr());
    // Within a day, days is -1 or 0; so nothing below can overflow.
    const bool within = days == -1 || days == 0;
    const int64_t micro =
        within ? (days * 86400 + PyDateTime_DELTA_GET_SECONDS(offset.ptr())) * 1000000 +
                     PyDateTime_DELTA_GET_MICROSECONDS(offset.ptr())
               : 0;
    if (!within || micro <= -86400LL * 1000000 || micro >= 86400LL * 1000000)
        raise_with(PyExc_ValueError,
                   py::str("{!r} gives the UTC offset {!r}, which is not within a day")
                       .attr("format")(value, offset));
    // pandas keeps whole seconds of an offset: a fraction would move the
    // date's fields by the batch it is read in.
    if (micro % 1000000 != 0)
        raise_with(PyExc_ValueError,
                   py::str("{!r} gives the UTC offset {!r}, which is not a whole number of seconds")
                       .attr("format")(value, offset));
    return micro * 1000;
}

// An offset as offset_nanoseconds reads it; nothing for None.
std::optional<int64_t> checked_offset(py::handle value, py::handle offset) {
    if (offset.is_none()) return std::nullopt;
    return offset_nanoseconds(value, offset);
}

// The datetime objects whose offset the package checks itself: those with
// a tzinfo (pandas' Timestamps included: pandas takes a fraction of a
// second of their offset one way alone and refuses it beside another zone),
// and those of a subclass other than Timestamp (whose own utcoffset() may
// give an offset that its tzinfo does not).
class OwnOffsetCheck {
public:
    OwnOffsetCheck() {
        need_datetime_api();
        py::module_ pd = import("pandas");
        timestamp_ = pd.attr("Timestamp");
        nat_ = pd.attr("NaT");
    }
    bool wanted(PyObject *v) const {
        // Texts first: the common cell, told apart without a subtype walk.
        if (PyUnicode_CheckExact(v) || !PyDateTime_Check(v) || v == nat_.ptr()) return false;
        return PyDateTime_DATE_GET_TZINFO(v) != Py_None ||
               (!PyDateTime_CheckExact(v) &&
                reinterpret_cast<PyObject *>(Py_TYPE(v)) != timestamp_.ptr());
    }

private:
    py::object timestamp_, nat_;
};

// Whether the object array `values` holds a datetime object `check` wants.
// Runs no Python code.
bool holds_datetimes_to_check(py::handle values, const OwnOffsetCheck &check) {
    if (!py::isinstance<py::array>(values)) return false;
    py::array a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return false;
    const char *data = static_cast<const char *>(a.data());
    for (Py_ssize_t i = 0; i < a.shape(0); ++i)
        if (check.wanted(zk::kernels::object_at(data + i * a.strides(0)))) return true;
    return false;
}

// The UTC offset of one value read as a date: a text's by Python's ISO
// reader, else pandas' reader; a datetime's by datetime_offset; nothing for
// a value without one.
class OffsetReader {
public:
    OffsetReader() = default;
    // `known`: the offsets of texts read already (as date_forms gives them).
    explicit OffsetReader(const py::dict &known) : known_(known) {}

    std::optional<int64_t> offset_of(py::handle item) {
        need_datetime_api();
        if (PyDateTime_Check(item.ptr())) return datetime_offset(item);
        const bool text = PyUnicode_Check(item.ptr());
        // A text as a plain str (pandas 2 reads no str subclass such as np.str_).
        py::object value = text ? exact_text(item) : py::reinterpret_borrow<py::object>(item);
        if (text && known_.contains(value)) return cached(known_[value]);
        py::object date = value;
        if (text) {
            try {
                date = iso_reader_(value);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_ValueError)) throw;
                date = pandas_reader_(value);
            }
        }
        py::object offset = py::hasattr(date, "utcoffset") ? date.attr("utcoffset")() : py::none();
        if (offset.is_none()) {
            if (text) known_[value] = py::none();
            return std::nullopt;
        }
        const int64_t ns = offset_nanoseconds(item, offset);
        if (text) known_[value] = py::int_(ns);
        return ns;
    }

private:
    // The UTC offset of a datetime object, as Python's own arithmetic and
    // pandas take it: what its tzinfo's utcoffset(value) gives, checked
    // here (datetime's own check names neither the value nor the offset).
    // A subclass whose own utcoffset() says otherwise names two instants:
    // ValueError. datetime's and pandas' Timestamp's utcoffset() ask the
    // tzinfo, so theirs is not asked again.
    std::optional<int64_t> datetime_offset(py::handle value) {
        py::object zone =
            py::reinterpret_borrow<py::object>(PyDateTime_DATE_GET_TZINFO(value.ptr()));
        py::object by_zone = zone.is_none() ? py::none() : zone.attr("utcoffset")(value);
        const std::optional<int64_t> offset = checked_offset(value, by_zone);
        py::handle type = py::type::handle_of(value);
        if (type.ptr() == reinterpret_cast<PyObject *>(PyDateTimeAPI->DateTimeType) ||
            type.is(pandas_reader_))
            return offset;
        py::object own = value.attr("utcoffset")();
        if (checked_offset(value, own) != offset)
            raise_with(PyExc_ValueError,
                       py::str("{!r} gives the UTC offset {!r} while its tzinfo gives {!r}: its "
                               "instant is unknown")
                           .attr("format")(value, own, by_zone));
        return offset;
    }
    static std::optional<int64_t> cached(py::handle known) {
        if (known.is_none()) return std::nullopt;
        return known.cast<int64_t>();
    }
    py::dict known_;  // per distinct text
    py::object iso_reader_ = import_from("datetime", "datetime").attr("fromisoformat");
    py::object pandas_reader_ = import("pandas").attr("Timestamp");
};

// Reads the offset of every datetime object OwnOffsetCheck wants among
// `values` before pandas reads them, so that a bad one is refused in every
// batch, not only where a date of another zone makes offsets_of read it.
void check_datetime_offsets(py::handle values) {
    py::module_ pd = import("pandas");
    const bool labelled =
        py::isinstance(values, pd.attr("Series")) || py::isinstance(values, pd.attr("Index"));
    // Only an object Series or Index can hold datetime objects: its array.
    if (labelled && !equals(values.attr("dtype"), py::str("object"))) return;
    py::object cells = labelled ? values.attr("to_numpy")()
                                : py::reinterpret_borrow<py::object>(values);
    const OwnOffsetCheck check;
    if (!holds_datetimes_to_check(cells, check)) return;
    py::list owned = builtin("list")(cells);  // Python code runs below
    OffsetReader reader;
    for (py::handle item : owned)
        if (check.wanted(item.ptr())) reader.offset_of(item);
}

// The UTC offset of each value whose date is not missing (0 for a missing
// one), read from `texts` (the column as parsed; `known` holds those of
// some texts, read already); nothing where no value
// has one. ValueError naming the first value of `written` (the column as
// given) without one where others have one: its instant is unknown.
std::optional<std::vector<int64_t>> offsets_of(py::handle texts, py::handle written,
                                               const py::array_t<int64_t> &instants,
                                               const py::dict &known) {
    // Lists of their own: Python code runs below.
    py::list owned = builtin("list")(texts), given = builtin("list")(written);
    const Py_ssize_t n = instants.shape(0);
    if (static_cast<Py_ssize_t>(owned.size()) != n || static_cast<Py_ssize_t>(given.size()) != n)
        raise(PyExc_ValueError, "the dates do not match the values they were read from");
    std::vector<int64_t> offsets(static_cast<size_t>(n), 0);
    OffsetReader reader(known);
    bool any_offset = false;
    Py_ssize_t first_without = -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (instants.data()[i] == nat) continue;
        std::optional<int64_t> offset = reader.offset_of(owned[i]);
        if (!offset) {
            if (first_without < 0) first_without = i;
            continue;
        }
        any_offset = true;
        offsets[static_cast<size_t>(i)] = *offset;
    }
    if (!any_offset) return std::nullopt;
    if (first_without >= 0)
        raise_with(PyExc_ValueError, py::str(std::string("{!r}") + no_offset_refusal)
                                         .attr("format")(given[first_without]));
    return offsets;
}

// Nanoseconds of a DatetimeIndex without time zone, owned.
py::array_t<int64_t> nanoseconds(py::handle naive) {
    return py::array_t<int64_t>(
        import("numpy").attr("array")(naive.attr("asi8"), py::arg("dtype") = "int64"));
}

py::object out_of_bounds() { return import("pandas").attr("errors").attr("OutOfBoundsDatetime"); }

// Each wall-clock time moved by its offset (a later time where `sign` is
// +1); NaT stays. pandas' OutOfBoundsDatetime where a result leaves its range.
py::array_t<int64_t> shifted(const py::array_t<int64_t> &times, const std::vector<int64_t> &offsets,
                             int sign) {
    const Py_ssize_t n = times.shape(0);
    if (static_cast<size_t>(n) != offsets.size())
        raise(PyExc_ValueError, "the dates do not match their offsets");
    py::array_t<int64_t> out(n);
    int64_t *o = out.mutable_data();
    for (Py_ssize_t i = 0; i < n; ++i) {
        const int64_t t = times.data()[i];
        int64_t moved;
        if (t == nat) {
            o[i] = nat;
            continue;
        }
        const bool over = sign > 0 ? __builtin_add_overflow(t, offsets[i], &moved)
                                   : __builtin_sub_overflow(t, offsets[i], &moved);
        if (over || moved == nat)
            raise(out_of_bounds().ptr(),
                  "Out of bounds nanosecond timestamp: the date at position " +
                      std::to_string(i) + " moved by its UTC offset");
        o[i] = moved;
    }
    return out;
}

// datetime.timezone of a fixed offset (UTC itself for 0, as pandas gives it).
py::object fixed_zone(int64_t offset_ns) {
    py::object delta = import_from("datetime", "timedelta")(
        py::arg("microseconds") = offset_ns / 1000);
    return import_from("datetime", "timezone")(delta);
}

// The one offset of the dates that are not missing, if they share one.
std::optional<int64_t> common_offset(const py::array_t<int64_t> &instants,
                                     const std::vector<int64_t> &offsets) {
    std::optional<int64_t> common;
    for (Py_ssize_t i = 0; i < instants.shape(0); ++i) {
        if (instants.data()[i] == nat) continue;
        if (common && *common != offsets[i]) return std::nullopt;
        common = offsets[i];
    }
    return common;
}

// Whether cell i of the texts is a text long enough to write a date ("",
// "nan", "NaT" and the like are missing); never for texts that are not a
// one-dimensional object array of n cells.
class DateTexts {
public:
    DateTexts(py::handle texts, Py_ssize_t n) {
        if (!py::isinstance<py::array>(texts)) return;
        py::array a = py::reinterpret_borrow<py::array>(texts);
        if (a.ndim() != 1 || a.dtype().kind() != 'O' || a.shape(0) != n) return;
        data_ = static_cast<const char *>(a.data());
        stride_ = a.strides(0);
    }
    bool at(Py_ssize_t i) const {
        if (!data_) return false;
        PyObject *v = zk::kernels::object_at(data_ + i * stride_);
        return PyUnicode_Check(v) && PyUnicode_GET_LENGTH(v) >= 8;
    }

private:
    const char *data_ = nullptr;  // read in a walk that runs no Python code
    Py_ssize_t stride_ = 0;
};

// pandas 2 wraps an instant just past the nanosecond range round int64 (a
// date of 1677 read as one of 2262, or as NaT's own count: a missing date).
// Where a date lies within two days of either end of the range, or a text
// was read as missing, the text (of `texts`, the column as parsed) is read
// again by itself, which raises OutOfBoundsDatetime naming the value as
// given (in `written`) for a date out of range, as pandas 3 does. `read_as`:
// what the column's reading gave each text (for a text with an offset, its
// instant).
void check_range_ends(py::handle texts, py::handle written, const py::array_t<int64_t> &read_as,
                      const Reading &r) {
    constexpr int64_t margin = 2 * 86400LL * 1000000000LL;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min() + 1;
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    auto near_an_end = [&](int64_t t) {
        return t != nat && (t < lowest + margin || t > highest - margin);
    };
    const Py_ssize_t n = read_as.shape(0);
    const DateTexts date_texts(texts, n);
    std::vector<Py_ssize_t> rows;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (near_an_end(r.instants.data()[i]) || near_an_end(r.wall_clock.data()[i]) ||
            (read_as.data()[i] == nat && date_texts.at(i)))
            rows.push_back(i);
    if (rows.empty()) return;
    // Lists of their own: Python code runs below.
    py::list parsed = builtin("list")(texts), owned = builtin("list")(written);
    if (static_cast<Py_ssize_t>(parsed.size()) != n || static_cast<Py_ssize_t>(owned.size()) != n)
        raise(PyExc_ValueError, "the dates do not match the values they were read from");
    py::object timestamp = import("pandas").attr("Timestamp"), missing = import("pandas").attr("NaT");
    for (Py_ssize_t i : rows) {
        // A date text read as NaT even alone (pandas 2 with an offset) lies
        // on NaT's own count, past the range's start.
        py::object alone = timestamp(parsed[i]);
        if (alone.is(missing) ||
            alone.attr("as_unit")("ns").attr("value").cast<int64_t>() != read_as.data()[i])
            raise_with(out_of_bounds().ptr(),
                       py::str("Out of bounds nanosecond timestamp: {!r}").attr("format")(owned[i]));
    }
}

// Texts of the ISO form with an offset: pandas reads them without it.
Reading read_split(const iso_offsets::Column &column, py::handle written) {
    py::object parsed = parse(column.local_texts, true, false, true);
    if (!parsed || !py::getattr(parsed, "tz", py::none()).is_none())
        raise(PyExc_ValueError, "texts without offset read with a time zone");
    Reading r;
    r.wall_clock = nanoseconds(parsed);
    r.instants = shifted(r.wall_clock, column.offsets_ns, -1);
    check_range_ends(column.local_texts, written, r.wall_clock, r);
    if (std::optional<int64_t> offset = common_offset(r.instants, column.offsets_ns))
        r.zone = fixed_zone(*offset);
    else {
        r.zone = py::none();
        r.several_zones = true;
    }
    return r;
}

// Any values (`forms`: their forms, of `written`, the column as given),
// through pandas. Where some may carry a UTC offset, pandas reads their
// instants (utc=True: pandas 2 would warn of several zones otherwise) and
// each value's offset is read by itself. pandas' cache of distinct texts
// keeps a pointer into a temporary text for one that UTF-8 cannot encode
// (a lone surrogate) and reads it after it is freed, so a column holding
// one is parsed without that cache (its result is the same).
Reading read_general(const date_forms::Forms &forms, py::handle written) {
    py::handle values = forms.texts;
    const bool cache = !forms.unencodable, try_iso = !forms.holds_number;
    Reading r;
    r.zone = py::none();
    if (!forms.may_hold_offsets) {
        if (py::object parsed = parse(values, cache, false, try_iso)) {
            if (py::getattr(parsed, "tz", py::none()).is_none()) {
                r.wall_clock = r.instants = nanoseconds(parsed);
            } else {  // datetime objects of one zone
                r.instants = nanoseconds(parsed.attr("tz_convert")(py::none()));
                r.wall_clock = nanoseconds(parsed.attr("tz_localize")(py::none()));
                r.zone = parsed.attr("tz");
            }
            check_range_ends(values, written, r.instants, r);
            return r;
        }
    }
    py::object parsed = parse(values, cache, true, try_iso);
    r.instants = nanoseconds(parsed.attr("tz_convert")(py::none()));
    std::optional<std::vector<int64_t>> offsets =
        offsets_of(values, written, r.instants, forms.offsets);
    if (!offsets) {
        r.wall_clock = r.instants;
    } else {
        r.wall_clock = shifted(r.instants, *offsets, +1);
        if (std::optional<int64_t> offset = common_offset(r.instants, *offsets))
            r.zone = fixed_zone(*offset);
        else
            r.several_zones = true;
    }
    check_range_ends(values, written, r.instants, r);
    return r;
}

// A list's or a tuple's items as a one-dimensional object array.
py::object items_array(py::handle sequence) {
    // A list's items as a tuple first (read from its storage, running no
    // Python code): making the array may run the garbage collector, whose
    // finalizers may change the list.
    py::tuple items;
    if (PyTuple_Check(sequence.ptr())) {
        items = py::reinterpret_borrow<py::tuple>(sequence);
    } else {
        PyObject *snapshot = PyList_AsTuple(sequence.ptr());
        if (!snapshot) throw py::error_already_set();
        items = py::reinterpret_steal<py::tuple>(snapshot);
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    py::array out = zk::kernels::new_object_array({n});
    char *cells = static_cast<char *>(out.mutable_data());
    for (Py_ssize_t i = 0; i < n; ++i)
        zk::kernels::store_object(cells + i * static_cast<Py_ssize_t>(sizeof(PyObject *)),
                                  PyTuple_GET_ITEM(items.ptr(), i));
    return std::move(out);
}

// The values to parse, owned, with None in unset cells and plain str for
// texts: a copy of an object array that views another one's buffer (Python
// code that runs while pandas parses, such as a value's __str__, may free
// that buffer before a second parse reads it), an object array of a list's
// or a tuple's items, of the values of a text or categorical Series or
// Index (None where missing) and of a numpy text or bytes array, so that
// their texts get the forms that read alike on any day (and a value of
// bytes is named in its refusal); anything else as given.
py::object owned_values(py::handle values) {
    py::module_ pd = import("pandas");
    py::object owned = py::reinterpret_borrow<py::object>(values);
    const bool array = py::isinstance<py::array>(values);
    const bool object_dtype = equals(py::getattr(values, "dtype", py::none()), py::str("object"));
    const bool labelled =
        py::isinstance(values, pd.attr("Series")) || py::isinstance(values, pd.attr("Index"));
    if (labelled && compat::is_text_column(values))
        // pandas' missing values of an object Series parse as missing already.
        owned = object_dtype ? values.attr("to_numpy")(py::arg("dtype") = "O", py::arg("copy") = true)
                             : values.attr("to_numpy")(py::arg("dtype") = "O",
                                                       py::arg("na_value") = py::none());
    else if ((labelled || py::isinstance(values, pd.attr("Categorical"))) &&
             py::isinstance(values.attr("dtype"), pd.attr("CategoricalDtype")))
        owned = values.attr("to_numpy")(py::arg("dtype") = "O", py::arg("na_value") = py::none());
    else if (PyList_Check(values.ptr()) || PyTuple_Check(values.ptr()))
        owned = items_array(values);
    else if (array && (py::reinterpret_borrow<py::array>(values).dtype().kind() == 'U' ||
                       py::reinterpret_borrow<py::array>(values).dtype().kind() == 'S'))
        owned = values.attr("astype")("O");
    else if (!object_dtype)
        return owned;
    else if (array && !py::reinterpret_borrow<py::array>(values).owndata())
        owned = values.attr("copy")();
    return with_exact_texts(zk::kernels::unset_as_none(owned));
}

// pandas' refusal of a value of a type it does not read as a date
// ("<class 'bool'> is not convertible to datetime", naming no value under
// pandas 3) raised again naming the first such value of `values`.
void name_unconvertible(py::error_already_set &e, py::handle values) {
    if (!e.matches(PyExc_TypeError)) return;
    py::str message(e.value());
    const char *refusal = " is not convertible to datetime";
    if (!truthy(message.attr("__contains__")(refusal))) return;
    py::list owned = builtin("list")(values);  // Python code runs below
    for (py::handle value : owned) {
        py::str type_name = py::str(py::type::handle_of(value));
        if (!truthy(message.attr("startswith")(type_name + py::str(refusal)))) continue;
        raise_with(PyExc_TypeError, py::str("{!r} is not convertible to datetime: a value of {} "
                                            "is no date")
                                        .attr("format")(value, type_name));
    }
}

// pandas' error of a text that the package wrote anew (white space, a day
// and month swapped, ...) raised again quoting the text as given.
void quote_as_given(py::error_already_set &e, py::handle texts, py::handle written) {
    if (texts.ptr() == written.ptr() || !e.matches(PyExc_ValueError)) return;
    py::str message(e.value());
    // Lists of their own: Python code runs below.
    py::list read = builtin("list")(texts), given = builtin("list")(written);
    for (size_t i = 0; i < read.size() && i < given.size(); ++i) {
        py::object form = read[i], original = given[i];
        if (form.is(original) || !PyUnicode_Check(form.ptr())) continue;
        if (!truthy(message.attr("__contains__")(form))) continue;
        raise_with(e.type().ptr(), message.attr("replace")(form, py::str(original)));
    }
}

// Whether `message` ends with ": " and the text of `value`.
bool ends_quoting(const py::str &message, py::handle value) {
    return PyUnicode_Check(value.ptr()) &&
           truthy(message.attr("endswith")(py::str(": ") + py::reinterpret_borrow<py::str>(value)));
}

// Whether `message` holds the text of some value of `values`.
bool quotes_a_text(const py::str &message, const py::list &values) {
    for (py::handle value : values)
        if (PyUnicode_Check(value.ptr()) && truthy(message.attr("__contains__")(value))) return true;
    return false;
}

// Whether reading `value` by itself in `order` is refused.
bool refused_alone(py::handle value, DayOrder order) {
    try {
        py::list one;
        one.append(value);
        read(one, false, order);
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError)) return true;
        throw;
    }
    return false;
}

// pandas' error of a column that does not quote the value to blame, raised
// again quoting it as given. OutOfBoundsDatetime quotes the date pandas made
// of a text, or no text at all; "day is out of range for month" from a
// format's fast path quotes none; "...: <text>" may quote a text that reads
// by itself (pandas' reading of several offsets names the first text). The
// value to blame is the only value of `written`, else the one a half of it
// read by itself in `order` blames: a few reads of the column in all.
void quote_blamed(py::error_already_set &e, py::handle texts, py::handle written, DayOrder order) {
    const bool out_of_range = e.matches(out_of_bounds().ptr());
    // A codec's error (a text UTF-8 cannot encode) is built of five parts,
    // not a message, and names its text itself.
    if (!out_of_range && (!e.matches(PyExc_ValueError) || e.matches(PyExc_UnicodeError))) return;
    py::object type = py::reinterpret_borrow<py::object>(e.type());
    py::str stem = without_position(e.value());  // less a text it quotes wrongly
    // Lists of their own: Python code runs below.
    py::list values = builtin("list")(written), forms = builtin("list")(texts);
    const size_t n = values.size();
    if (!out_of_range) {
        std::optional<size_t> quoted;
        for (size_t i = 0; i < n && i < forms.size() && !quoted; ++i)
            if (ends_quoting(stem, forms[i]) || ends_quoting(stem, values[i])) quoted = i;
        if (quoted) {
            if (n == 1 || refused_alone(values[*quoted], order)) return;
            py::str text = ends_quoting(stem, forms[*quoted]) ? py::str(forms[*quoted])
                                                              : py::str(values[*quoted]);
            stem = stem[py::slice(0, py::len(stem) - py::len(text) - 2, 1)];
        } else if (quotes_a_text(stem, values) || quotes_a_text(stem, forms)) {
            return;
        }
    }
    if (n == 1) {
        if (out_of_range)
            raise_with(type.ptr(), py::str("Out of bounds nanosecond timestamp: {!r}")
                                       .attr("format")(values[0]));
        raise_with(type.ptr(), py::str("{}: {}").attr("format")(stem, values[0]));
    }
    for (const auto &[lo, hi] : {std::pair<size_t, size_t>{0, n / 2}, {n / 2, n}}) {
        if (lo == hi) continue;
        py::list half = values[py::slice(lo, hi, 1)];
        try {
            read(half, false, order);
        } catch (py::error_already_set &refused) {
            // The same refusal, quoting its value; another one is the
            // half's alone.
            if (refused.matches(type.ptr()) &&
                (out_of_range ||
                 truthy(without_position(refused.value()).attr("startswith")(stem + py::str(": ")))))
                throw;
            if (!refused.matches(PyExc_ValueError) && !refused.matches(PyExc_TypeError)) throw;
        }
    }
}

// What the memo keeps of a reading, and the reading back.
py::object memo_entry(const Reading &r) {
    return py::make_tuple(r.wall_clock, r.instants, r.zone, py::bool_(r.several_zones),
                          py::int_(static_cast<int>(r.order)));
}

Reading remembered(py::handle entry) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(entry);
    Reading r;
    r.wall_clock = t[0].cast<py::array_t<int64_t>>();
    r.instants = t[1].cast<py::array_t<int64_t>>();
    r.zone = t[2];
    r.several_zones = truthy(t[3]);
    r.order = static_cast<DayOrder>(t[4].cast<int>());
    return r;
}

// Dates of the values of `column` as a Series with the column's index and
// name when the column is a Series.
py::object like_column(py::handle column, py::object dates) {
    py::module_ pd = import("pandas");
    if (!py::isinstance(column, pd.attr("Series"))) return dates;
    return pd.attr("Series")(dates, py::arg("index") = column.attr("index"),
                             py::arg("name") = column.attr("name"));
}

// Each date's own offset-aware Timestamp (NaT where missing), as objects.
py::object own_timestamps(const Reading &r) {
    py::module_ np = import("numpy");
    const Py_ssize_t n = r.instants.shape(0);
    py::array out = np.attr("full")(n, import("pandas").attr("NaT"), py::arg("dtype") = "O");
    std::vector<int64_t> offsets;
    std::vector<std::vector<Py_ssize_t>> rows;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (r.instants.data()[i] == nat) continue;
        const int64_t offset = r.wall_clock.data()[i] - r.instants.data()[i];
        size_t k = 0;
        while (k < offsets.size() && offsets[k] != offset) ++k;
        if (k == offsets.size()) {
            offsets.push_back(offset);
            rows.emplace_back();
        }
        rows[k].push_back(i);
    }
    py::object take = np.attr("asarray")(r.instants).attr("take");
    for (size_t k = 0; k < offsets.size(); ++k) {
        py::array_t<Py_ssize_t> positions(static_cast<Py_ssize_t>(rows[k].size()), rows[k].data());
        py::object zoned = naive_dates(take(positions).cast<py::array_t<int64_t>>())
                               .attr("tz_localize")("UTC")
                               .attr("tz_convert")(fixed_zone(offsets[k]));
        out.attr("__setitem__")(positions, zoned.attr("astype")("O"));
    }
    return import("pandas").attr("Index")(out, py::arg("dtype") = "O");
}

}  // namespace

Reading read(py::handle values, bool private_copy, std::optional<DayOrder> order) {
    if (!order) order = date_memo::fixed_order(values);
    // A column read before in this call, found without copying it (the
    // search compares pointers and runs no Python code).
    if (py::object entry = date_memo::find(values, order)) return remembered(entry);
    py::object source = owned_values(values);
    if (py::object entry = date_memo::find(source, order)) return remembered(entry);
    // Texts in forms that read alike everywhere, in the column's day order.
    const date_forms::Forms forms = date_forms::normalize(source, order);
    // A column of texts and numbers alone holds no datetime object.
    if (!forms.immutable) check_datetime_offsets(source);
    Reading r;
    try {
        bool read_fast = false;
        iso_offsets::Column split;
        if (iso_offsets::split_column(forms.texts, split)) try {
                r = read_split(split, source);
                read_fast = true;
            } catch (py::error_already_set &e) {
                // Other errors are raised by pandas' reading of the texts
                // as given, which names them; a date out of nanosecond
                // bounds is out of them there too (where pandas 2 would
                // give a wrong one).
                if (!e.matches(PyExc_ValueError) || e.matches(out_of_bounds())) throw;
            }
        if (!read_fast) r = read_general(forms, source);
    } catch (py::error_already_set &e) {
        name_unconvertible(e, source);
        quote_blamed(e, forms.texts, source, forms.order);
        quote_as_given(e, forms.texts, source);
        throw;
    }
    r.order = forms.order;
    // A copy made above is the reading's own: the memo keeps it as it is.
    if (date_memo::remembering())
        date_memo::remember(source, memo_entry(r), r.order, forms.own,
                            private_copy || source.ptr() != values.ptr(), forms.immutable);
    return r;
}

void check_offsets(py::handle values) { check_datetime_offsets(values); }

py::str without_position(py::handle message) {
    return import("re").attr("sub")(", at position [0-9]+", "", py::str(message));
}

py::object as_written(py::handle value) {
    if (PyBytes_Check(value.ptr()) && !PyBytes_CheckExact(value.ptr())) {
        PyObject *plain =
            PyBytes_FromStringAndSize(PyBytes_AS_STRING(value.ptr()), PyBytes_GET_SIZE(value.ptr()));
        if (!plain) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(plain);
    }
    if (!PyUnicode_Check(value.ptr()) || PyUnicode_CheckExact(value.ptr()))
        return py::reinterpret_borrow<py::object>(value);
    return exact_text(value);
}

py::object naive_dates(const py::array_t<int64_t> &nanoseconds) {
    // A copy: the memo keeps the originals.
    py::object copy = import("numpy").attr("array")(nanoseconds, py::arg("dtype") = "int64");
    return import("pandas").attr("DatetimeIndex")(copy.attr("view")("datetime64[ns]"));
}

py::object datetimes(const Reading &dates) {
    if (dates.several_zones) return own_timestamps(dates);
    if (dates.zone.is_none()) return naive_dates(dates.instants);
    return naive_dates(dates.instants).attr("tz_localize")("UTC").attr("tz_convert")(dates.zone);
}

py::object to_datetime(py::handle values) { return like_column(values, datetimes(read(values))); }

py::object wall_clock(py::handle values) {
    return like_column(values, naive_dates(read(values).wall_clock));
}

py::object instants(py::handle values) {
    return like_column(values, naive_dates(read(values).instants));
}

}  // namespace zk::dates
