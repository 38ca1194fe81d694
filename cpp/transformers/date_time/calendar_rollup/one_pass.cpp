#include "one_pass.hpp"

#include "civil_calendar.hpp"
#include "dates.hpp"
#include "epoch_seconds.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace calendar_rollup {

namespace {

const char *const extractor_names[] = {
    "DatetimeExtractTransformer", "DateToFloatTimestampTransformer",
    "DateToTimestampTransformer", "TimestampExtractTransformer",
    "FloatTimestampExtractTransformer", "FloatTimestampExtractTransformer32",
    "YearExtractTransformer", "MonthExtractTransformer", "WeekExtractTransformer",
    "DayOfYearExtractTransformer", "DayExtractTransformer", "DayOfWeekExtractTransformer",
    "HourExtractTransformer", "MinuteExtractTransformer", "SecondExtractTransformer"};

// What an extractor's transform goes through.
const char *const method_names[] = {"__init__", "fit_transform", "fit", "transform",
                                    "perform_transformation", "perform_delete"};

constexpr int64_t nat = std::numeric_limits<int64_t>::min();

enum class Kind { datetime, float_nanoseconds, int_nanoseconds, float32_seconds, calendar };

// What one extractor writes: a kind of timestamp, or a calendar field.
struct Output {
    Kind kind;
    zk::CalendarField field;
};

Output output_of(const std::string &extractor) {
    using F = zk::CalendarField;
    static const std::pair<const char *, Output> outputs[] = {
        {"DatetimeExtractTransformer", {Kind::datetime, F::year}},
        {"DateToFloatTimestampTransformer", {Kind::float_nanoseconds, F::year}},
        {"FloatTimestampExtractTransformer", {Kind::float_nanoseconds, F::year}},
        {"DateToTimestampTransformer", {Kind::int_nanoseconds, F::year}},
        {"TimestampExtractTransformer", {Kind::int_nanoseconds, F::year}},
        {"FloatTimestampExtractTransformer32", {Kind::float32_seconds, F::year}},
        {"YearExtractTransformer", {Kind::calendar, F::year}},
        {"MonthExtractTransformer", {Kind::calendar, F::month}},
        {"WeekExtractTransformer", {Kind::calendar, F::iso_week}},
        {"DayOfYearExtractTransformer", {Kind::calendar, F::day_of_year}},
        {"DayExtractTransformer", {Kind::calendar, F::day}},
        {"DayOfWeekExtractTransformer", {Kind::calendar, F::day_of_week}},
        {"HourExtractTransformer", {Kind::calendar, F::hour}},
        {"MinuteExtractTransformer", {Kind::calendar, F::minute}},
        {"SecondExtractTransformer", {Kind::calendar, F::second}}};
    for (const auto &[name, output] : outputs)
        if (extractor == name) return output;
    throw std::logic_error("unknown extractor " + extractor);
}

py::object signature_of(py::handle cls) {
    py::list parts;
    parts.append(cls);
    for (const char *name : method_names) parts.append(py::getattr(cls, name, py::none()));
    return py::tuple(parts);
}

bool same_objects(py::handle a, py::handle b) {
    py::tuple x = py::reinterpret_borrow<py::tuple>(a), y = py::reinterpret_borrow<py::tuple>(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].ptr() != y[i].ptr()) return false;
    return true;
}

// One parsed date column: the nanoseconds of its instants (UTC), those of
// its wall-clock times (the same for dates without time zone) and, for zoned
// dates, the Timestamps that column stacking gives.
struct DateColumn {
    py::array_t<int64_t> nanoseconds, wall_clock;
    py::object zoned_holder;
    const char *zoned_datetimes = nullptr;
    Py_ssize_t zoned_stride = 0;
    bool has_nat = false;
};

PyObject *new_reference(PyObject *o) {
    if (!o) throw py::error_already_set();
    return o;
}

// Python ints of a small range of field values, made once per call.
class SmallInts {
public:
    PyObject *get(int64_t value) {
        if (value < 0 || value >= static_cast<int64_t>(cache_.size()))
            return new_reference(PyLong_FromLongLong(value));
        py::object &held = cache_[value];
        if (!held) held = py::reinterpret_steal<py::object>(new_reference(PyLong_FromLongLong(value)));
        return py::object(held).release().ptr();
    }

private:
    std::vector<py::object> cache_ = std::vector<py::object>(3000);
};

// The cell of one new column for row r, as column stacking gives it: a
// Python int for int64 values, a float for float64 and float32 values, an
// int (nanoseconds) or a zoned Timestamp for datetimes, None for a missing
// one whatever the dates' zones.
PyObject *cell(Output output, const DateColumn &column, Py_ssize_t r,
               const zk::CivilFields &fields, SmallInts &ints) {
    const int64_t v = column.nanoseconds.data()[r];
    switch (output.kind) {
    case Kind::datetime:
        if (v == nat) return py::none().release().ptr();
        if (column.zoned_datetimes) {
            PyObject *timestamp =
                zk::kernels::object_at(column.zoned_datetimes + r * column.zoned_stride);
            Py_INCREF(timestamp);
            return timestamp;
        }
        return new_reference(PyLong_FromLongLong(v));
    case Kind::int_nanoseconds: return new_reference(PyLong_FromLongLong(v));
    case Kind::float_nanoseconds: return new_reference(PyFloat_FromDouble(static_cast<double>(v)));
    case Kind::float32_seconds:  // as FloatTimestampExtractTransformer32 computes them
        return new_reference(
            PyFloat_FromDouble(static_cast<float>(zk::seconds_since_1970(v))));
    default:
        if (v == nat)
            return new_reference(PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN()));
        const int64_t value = zk::field_of(fields, output.field);
        if (column.has_nat) return new_reference(PyFloat_FromDouble(static_cast<double>(value)));
        return ints.get(value);
    }
}

}  // namespace

py::object extractor_signatures(py::module_ &m) {
    py::dict signatures;
    for (const char *name : extractor_names) signatures[name] = signature_of(m.attr(name));
    return signatures;
}

py::object expand_in_one_pass(py::handle signatures, py::handle X, py::handle indices,
                              py::handle applied, py::dict classes, bool delete_sources) {
    py::module_ np = zk::import("numpy");
    if (Py_TYPE(X.ptr()) != reinterpret_cast<PyTypeObject *>(np.attr("ndarray").ptr()))
        return py::object();
    {
        py::array a = py::reinterpret_borrow<py::array>(X);
        if (a.ndim() != 2 || a.dtype().kind() != 'O') return py::object();
    }
    if (!PyList_CheckExact(indices.ptr())) return py::object();

    // The extractors, by kind, still the module's own.
    std::vector<Output> outputs;
    bool wants_fields = false, wants_datetimes = false;
    for (py::handle name : applied) {
        py::object cls = classes[name];
        py::object class_name = py::getattr(cls, "__name__", py::none());
        if (!PyUnicode_Check(class_name.ptr()) || !signatures.contains(class_name))
            return py::object();
        if (!same_objects(signatures[class_name], signature_of(cls))) return py::object();
        outputs.push_back(output_of(class_name.cast<std::string>()));
        wants_fields |= outputs.back().kind == Kind::calendar;
        wants_datetimes |= outputs.back().kind == Kind::datetime;
    }

    // Distinct ints within the columns (the list is read once: no Python
    // code runs on exact ints).
    const Py_ssize_t width = py::reinterpret_borrow<py::array>(X).shape(1);
    std::vector<Py_ssize_t> date_columns;
    std::vector<char> is_date(static_cast<size_t>(width), 0);
    for (py::handle index : py::reinterpret_borrow<py::list>(indices)) {
        if (!PyLong_CheckExact(index.ptr())) return py::object();
        Py_ssize_t j = PyLong_AsSsize_t(index.ptr());
        if (j == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return py::object();
        }
        if (j < 0 || j >= width || is_date[j]) return py::object();
        is_date[j] = 1;
        date_columns.push_back(j);
    }

    // Parse each date column once (this runs Python code, which may resize
    // X: the reading owns its copy of the column, and nothing below reads
    // the column view again).
    std::vector<DateColumn> parsed;
    for (Py_ssize_t j : date_columns) {
        const zk::dates::Reading dates = zk::dates::read(X[py::make_tuple(py::slice(), j)]);
        DateColumn column;
        column.nanoseconds = dates.instants;
        column.wall_clock = dates.wall_clock;
        const int64_t *ns = column.nanoseconds.data();
        for (Py_ssize_t r = 0; r < column.nanoseconds.shape(0); ++r)
            if (ns[r] == nat) column.has_nat = true;
        if (wants_datetimes && dates.zoned()) {
            py::array timestamps =
                np.attr("asarray")(zk::dates::datetimes(dates), py::arg("dtype") = "O");
            if (timestamps.ndim() != 1 || timestamps.shape(0) != column.nanoseconds.shape(0))
                return py::object();
            column.zoned_datetimes = static_cast<const char *>(timestamps.data());
            column.zoned_stride = timestamps.strides(0);
            column.zoned_holder = std::move(timestamps);
        }
        parsed.push_back(std::move(column));
    }

    // The array as it is now (Python code ran while parsing).
    py::array source = py::reinterpret_borrow<py::array>(X);
    if (source.ndim() != 2 || source.shape(1) != width) return py::object();
    const Py_ssize_t rows = source.shape(0);
    for (const DateColumn &column : parsed)
        if (column.nanoseconds.shape(0) != rows) return py::object();

    std::vector<Py_ssize_t> kept;
    for (Py_ssize_t j = 0; j < width; ++j)
        if (!(delete_sources && is_date[j])) kept.push_back(j);
    const Py_ssize_t out_width =
        static_cast<Py_ssize_t>(kept.size() + outputs.size() * date_columns.size());
    // Null cells until written; every cell is written before the array is
    // handed out (a failure drops it, and numpy frees null cells).
    py::array out(py::dtype("O"), std::vector<Py_ssize_t>{rows, out_width});
    // From here no Python code runs: Python ints and floats are made,
    // nothing else.
    auto *cells = static_cast<PyObject **>(out.mutable_data());
    const char *base = static_cast<const char *>(source.data());
    const Py_ssize_t s0 = source.strides(0), s1 = source.strides(1);
    SmallInts ints;
    std::vector<zk::CivilFields> fields(parsed.size());
    for (Py_ssize_t r = 0; r < rows; ++r) {
        PyObject **row = cells + r * out_width;
        Py_ssize_t c = 0;
        for (Py_ssize_t j : kept) {
            PyObject *v = zk::kernels::object_at(base + r * s0 + j * s1);
            Py_INCREF(v);
            row[c] = v;
            ++c;
        }
        for (size_t d = 0; wants_fields && d < parsed.size(); ++d) {
            const int64_t v = parsed[d].wall_clock.data()[r];
            if (v != nat) fields[d] = zk::civil_fields(v);
        }
        for (Output output : outputs)
            for (size_t d = 0; d < parsed.size(); ++d) {
                PyObject *value = cell(output, parsed[d], r, fields[d], ints);
                row[c] = value;
                ++c;
            }
    }
    return std::move(out);
}

}  // namespace calendar_rollup
