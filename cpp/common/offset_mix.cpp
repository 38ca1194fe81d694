#include "offset_mix.hpp"

#include "date_forms.hpp"
#include "dates.hpp"
#include "host.hpp"
#include "shared_state.hpp"

#include "kernels/arrays.hpp"

#include <pybind11/numpy.h>

#include <datetime.h>

#include <limits>
#include <unordered_map>

namespace zk::offset_mix {

namespace {

const char *const missing_offset_end = dates::no_offset_refusal;

// A fitted transform's refusals of a date of the other kind than at fit.
const char *const missing_at_fit_end =
    " has no UTC offset while the dates of its column had one at fit: their instants are "
    "unknown.";

const char *const unexpected_offset_end =
    " has a UTC offset while the dates of its column had none at fit: their instants are "
    "unknown.";

[[noreturn]] void raise_naming(py::handle text, const char *end) {
    raise_with(PyExc_ValueError, py::str(std::string("{!r}") + end).attr("format")(text));
}

// The watches of every module.
struct Watches {
    long alive = 0;
    std::unordered_map<unsigned long, long> reported;  // refusals reported, by thread
    std::unordered_map<unsigned long, py::object> last;  // the last one's message, by thread
};

Watches &watches() { return shared_state<Watches>("zelkor_libs.offset_mix"); }

long &reported_here() { return watches().reported[PyThread_get_thread_ident()]; }

enum class Kind { missing, without_offset, with_offset };

// How one value is written as a date: a text read by Python's ISO reader,
// else by pandas' (as the reading reads its offset), any other value by
// pandas; nothing where it reads as no date.
class KindReader {
public:
    std::optional<Kind> kind_of(py::handle value) {
        py::object date;
        try {
            if (PyUnicode_Check(value.ptr())) try {
                    date = iso_reader_(value);
                } catch (py::error_already_set &e) {
                    if (!e.matches(PyExc_ValueError)) throw;
                }
            if (!date) date = pandas_reader_(value);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
            return std::nullopt;
        }
        if (date.is(missing_)) return Kind::missing;
        return date.attr("utcoffset")().is_none() ? Kind::without_offset : Kind::with_offset;
    }

private:
    py::object iso_reader_ = import_from("datetime", "datetime").attr("fromisoformat");
    py::object pandas_reader_ = import("pandas").attr("Timestamp");
    py::object missing_ = import("pandas").attr("NaT");
};

}  // namespace

bool is_refusal(py::error_already_set &e) {
    if (!e.matches(PyExc_ValueError)) return false;
    PyObject *message = PyObject_Str(e.value().ptr());
    if (!message) {  // an error that cannot say what it is is no refusal
        PyErr_Clear();
        return false;
    }
    py::str text = py::reinterpret_steal<py::str>(message);
    auto holds = [&](const char *part) { return truthy(text.attr("__contains__")(part)); };
    return is_offset_refusal(text) ||
           truthy(text.attr("endswith")(date_forms::both_orders_refusal)) ||
           holds(date_forms::unknown_zone_refusal) ||
           holds(date_forms::utc_name_beside_offset_refusal);
}

bool is_offset_refusal(py::handle message) {
    return truthy(message.attr("endswith")(missing_offset_end));
}

Watch::Watch() {
    ++watches().alive;
    reported_before_ = reported_here();
}

Watch::~Watch() {
    if (--watches().alive == 0) watches().last.clear();
}

bool Watch::saw_refusal() const { return reported_here() != reported_before_; }

py::object Watch::refusal() const { return watches().last[PyThread_get_thread_ident()]; }

void report(py::error_already_set &e) {
    if (watches().alive == 0 || !is_refusal(e)) return;
    ++reported_here();
    watches().last[PyThread_get_thread_ident()] = py::str(e.value());
}

std::optional<Census> census(py::handle values) {
    // Each value read in the form the date reading gives it (a zone name
    // the machine has read as UTC everywhere), named as given.
    py::object forms;
    try {
        forms = date_forms::normalize(values).texts;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return std::nullopt;
    }
    // Lists of their own: Python code runs below.
    py::list owned = builtin("list")(values), read_as = builtin("list")(forms);
    if (owned.size() != read_as.size()) return std::nullopt;
    py::dict known;  // the kind of each distinct text
    KindReader reader;
    Census c;
    for (size_t i = 0; i < owned.size(); ++i) {
        py::object item = owned[i];
        // A text as a plain str: np.str_ and other subclasses read, hash
        // and show as their characters.
        py::object value = item;
        const bool text = PyUnicode_Check(item.ptr());
        if (text) {
            value = py::reinterpret_steal<py::object>(PyUnicode_FromObject(item.ptr()));
            if (!value) throw py::error_already_set();
        }
        py::object form = read_as[i];
        std::optional<Kind> kind;
        if (text && known.contains(value)) {
            kind = static_cast<Kind>(known[value].cast<int>());
        } else {
            kind = reader.kind_of(form);
            if (!kind) return std::nullopt;
            if (text) known[value] = py::int_(static_cast<int>(*kind));
        }
        if (*kind == Kind::with_offset) {
            if (c.with_offset == 0) c.first_with = value;
            ++c.with_offset;
        } else if (*kind == Kind::without_offset) {
            if (c.without_offset == 0) c.first_without = value;
            ++c.without_offset;
        }
    }
    return c;
}

bool mixes_datetime_kinds(py::handle column) {
    if (!py::isinstance<py::array>(column)) return false;
    py::array a = py::reinterpret_borrow<py::array>(column);
    if (a.ndim() != 1 || a.dtype().kind() != 'O') return false;
    if (!PyDateTimeAPI) PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
    const py::object missing = import("pandas").attr("NaT");
    bool with = false, without = false;
    const char *data = static_cast<const char *>(a.data());
    for (Py_ssize_t i = 0; i < a.shape(0) && !(with && without); ++i) {
        PyObject *v = zk::kernels::object_at(data + i * a.strides(0));
        if (v == missing.ptr() || !PyDateTime_Check(v)) continue;
        (PyDateTime_DATE_GET_TZINFO(v) == Py_None ? without : with) = true;
    }
    return with && without;
}

py::str warning_text(py::handle header, const Census &c) {
    return py::str("DateDatasetDetector: column {!r} is no date column: {} of its {} dates lack "
                   "a UTC offset (as {!r}) while the others have one (as {!r}), so their "
                   "instants are unknown; give every date of the column an offset, or none.")
        .attr("format")(header, c.without_offset, c.with_offset + c.without_offset,
                        c.first_without, c.first_with);
}

void refuse_other_kind(py::handle name, py::handle values, bool had_offsets) {
    std::optional<Census> c = census(values);
    if (!c || (had_offsets ? c->without_offset : c->with_offset) == 0) return;
    py::object value = had_offsets ? c->first_without : c->first_with;
    raise_with(PyExc_ValueError,
               py::str(std::string("column {!r}: {!r}") +
                       (had_offsets ? missing_at_fit_end : unexpected_offset_end))
                   .attr("format")(name, value));
}

void check_fitted_kind(py::handle X, py::handle j, bool had_offsets) {
    const dates::Reading dates = dates::read(X[py::make_tuple(py::slice(), j)]);
    if (dates.zoned() == had_offsets) return;
    const int64_t *instants = dates.instants.data();
    for (Py_ssize_t r = 0; r < dates.instants.shape(0); ++r) {
        if (instants[r] == std::numeric_limits<int64_t>::min()) continue;  // missing
        // Indexed in X as it is now (the reading may have run Python code
        // that changed it): IndexError past its end.
        py::object text = dates::as_written(X[py::make_tuple(r, j)]);
        raise_naming(text, had_offsets ? missing_at_fit_end : unexpected_offset_end);
    }
}

}  // namespace zk::offset_mix
