// sample: the rows that train_test_split keeps as its test part, with their
// positions; stratified unless the labels cannot stratify.
#include "row_subsetter.hpp"

#include "annotations.hpp"
#include "compat.hpp"
#include "function.hpp"
#include "host.hpp"

#include <string>

using zk::arg;

namespace {

bool less(py::handle a, py::handle b) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// A float size must be a fraction, an integer size a row count below
// num_rows. The messages hold str() of the values, whatever their text.
void check_size(py::module_ &m, py::handle size, py::handle num_rows) {
    auto refuse = [&](const char *bounds, py::object tail) {
        zk::raise_with(PyExc_ValueError, py::str("Parameter 'test_size' is of type: ") +
                                             py::str(py::type::of(size)) + py::str(bounds) +
                                             py::str(size) + tail);
    };
    if (PyFloat_Check(size.ptr())) {
        const double d = PyFloat_AS_DOUBLE(size.ptr());
        if (!(0 < d && d < 1))
            refuse(".It should be between 0 and 1. Its current value is: ", py::str(""));
    }
    if (py::isinstance(size, m.attr("numbers").attr("Integral")) &&
        !(less(py::int_(0), size) && less(size, num_rows)))
        refuse(".It should be between 0 and maximum number of 'X' rows. Its current value is: ",
               py::str(". Maximum number of rows is: ") + py::str(num_rows));
}

// Whether a failed stratified split may be made again without stratifying:
// a class with too few members, or labels that are not finite.
bool unstratified_retry(const std::string &error) {
    return error.find("member") != std::string::npos ||
           error.find("infinity") != std::string::npos || zk::compat::nan_target_text(error);
}

// Whether y is known to hold another number of rows than X (its shape's
// first entry, or its length when it has no shape); false when that cannot
// be told.
bool rows_differ(py::handle y, py::handle num_rows) {
    try {
        py::object rows = py::hasattr(y, "shape") ? py::object(y.attr("shape")[py::int_(0)])
                                                  : py::object(py::int_(py::len(y)));
        return !zk::equals(rows, num_rows);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    }
}

}  // namespace

void def_sample(py::module_ &m) {
    py::object f = zk::def(
        m, "sample",
        {arg("X"), arg("y", py::none()), arg("test_size", py::none()),
         arg("random_state", py::int_(33)), arg("shuffle", py::bool_(true)),
         arg("stratify_flag", py::bool_(true))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            py::object X = a["X"], y = a["y"], size = a["test_size"];
            py::object num_rows = X.attr("shape")[py::int_(0)];
            py::object indices = mod.attr("np").attr("arange")(num_rows);
            auto result = [&]() -> py::object {
                if (y.is_none()) return py::make_tuple(X, indices);
                return py::make_tuple(X, y, indices);
            };
            if (size.is_none()) return result();
            check_size(mod, size, num_rows);
            py::object split = mod.attr("train_test_split");
            if (y.is_none()) {
                auto parts = zk::unpack(split(X, indices, py::arg("test_size") = size,
                                              py::arg("random_state") = a["random_state"],
                                              py::arg("shuffle") = a["shuffle"]),
                                        4);
                X = parts[1];
                indices = parts[3];
                return result();
            }
            const bool stratify = zk::truthy(a["stratify_flag"]);
            auto sampled = [&](py::handle labels) {
                auto parts = zk::unpack(split(X, y, indices, py::arg("test_size") = size,
                                              py::arg("random_state") = a["random_state"],
                                              py::arg("shuffle") = true,
                                              py::arg("stratify") = labels),
                                        6);
                X = parts[1];
                y = parts[3];
                indices = parts[5];
            };
            try {
                sampled(stratify ? stratification_labels(y) : py::none());
                return result();
            } catch (py::error_already_set &e) {
                // Rows of X and y that do not line up are never given back.
                if (!e.matches(PyExc_Exception) || !stratify || rows_differ(y, num_rows)) throw;
                // Neither word: the sample is given up and all rows come back.
                if (!unstratified_retry(zk::text_bytes(e.value()))) return result();
            }
            sampled(py::none());
            return result();
        });
    py::dict annotations = sampling_annotations(m, "test_size");
    annotations["shuffle"] = zk::builtin("bool");
    annotations["stratify_flag"] = zk::builtin("bool");
    zk::annotate(f, annotations);
}

py::dict sampling_annotations(py::module_ &m, const char *size_name) {
    py::object frame_or_array =
        m.attr("Union")[py::make_tuple(m.attr("pd").attr("DataFrame"), m.attr("np").attr("ndarray"))];
    py::object optional = m.attr("Optional");
    py::dict annotations;
    annotations["X"] = frame_or_array;
    annotations["y"] = frame_or_array;
    annotations[size_name] =
        optional[m.attr("Union")[py::make_tuple(zk::builtin("int"), zk::builtin("float"))]];
    annotations["random_state"] = optional[zk::builtin("int")];
    return annotations;
}
