// ExtraMetrics: the metric functions as static methods; constructing it
// registers them as scorers and as names of sklearn.metrics.
#include "extra_metrics.hpp"

#include "class_builder.hpp"
#include "host.hpp"

#include <cmath>
#include <memory>

namespace extra_metrics {

using zk::arg;

namespace {

struct Registration {
    const char *key, *name;
    bool greater_is_better;
};

const Registration kScorers[] = {
    {"neg_root_mean_squared_error", "root_mean_squared_error", false},
    {"neg_root_mean_squared_log_error", "root_mean_squared_log_error", false},
    {"normalized_gini_coefficient", "normalized_gini_coefficient", true},
};

void register_scorers(py::module_ &m) {
    py::object cls = m.attr("ExtraMetrics");
    py::object scorers = m.attr("SCORERS");
    for (const Registration &r : kScorers) {
        py::object function = cls.attr(r.name);
        scorers[r.key] =
            m.attr("make_scorer")(function, py::arg("greater_is_better") = r.greater_is_better);
        m.attr("me").attr("__dict__")[r.name] = function;
    }
    try {
        py::object composite = m.attr("__dict__")["CompositeScorer"];
        scorers["CompositeScorer"] = composite(py::arg("use_cache") = false);
    } catch (py::error_already_set &) {
        // Optional: without it (or when it fails) there is no entry.
    }
}

// x ** 0.5 as Python (a float) or numpy (an array of per-output errors) takes it.
py::object square_root(py::handle value) {
    PyObject *root = PyNumber_Power(value.ptr(), py::float_(0.5).ptr(), Py_None);
    if (!root) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(root);
}

// A Python float, as scikit-learn returns an averaged error (not numpy's
// float64, which py::float_ would keep).
py::object as_float(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return py::float_(v);
}

// The root of a scikit-learn error of y_true and y_pred. For several outputs
// the root is taken per output, then averaged as `multioutput` says (evenly,
// or by its weights), as scikit-learn defines its root errors; one output,
// and "raw_values", give the root of the error itself.
zk::Body root_of(py::module_ &m, const char *error) {
    return [m, error](zk::Args &a) -> py::object {
        py::object multioutput = a["multioutput"];
        auto error_of = [&](py::handle how) {
            return m.attr(error)(a["y_true"], a["y_pred"],
                                 py::arg("sample_weight") = a["sample_weight"],
                                 py::arg("multioutput") = how);
        };
        // "raw_values", and texts scikit-learn refuses, go to it unchanged.
        if (PyUnicode_Check(multioutput.ptr()) &&
            !zk::equals(multioutput, py::str("uniform_average")))
            return square_root(error_of(multioutput));
        py::object per_output = error_of(py::str("raw_values"));
        const py::ssize_t outputs = static_cast<py::ssize_t>(py::len(per_output));
        const bool uniform = PyUnicode_Check(multioutput.ptr());
        if (outputs == 1) {
            // One output: its error is the average (weights for one output are
            // scikit-learn's to refuse, before it computes anything).
            if (!uniform) return square_root(error_of(multioutput));
            return square_root(as_float(per_output[py::int_(0)]));
        }
        py::object np = m.attr("np");
        py::object weights = py::none();
        if (!uniform) {
            // scikit-learn checks the weights (an array of one per output,
            // not summing to zero) on a one-row stand-in of as many outputs,
            // so a bad one gets its own error.
            py::object zeros = np.attr("zeros")(py::make_tuple(1, outputs));
            m.attr(error)(zeros, zeros, py::arg("multioutput") = multioutput);
            weights = multioutput;
        }
        return as_float(
            np.attr("average")(np.attr("sqrt")(per_output), py::arg("weights") = weights));
    };
}

// (n + 1) / 2 as Python computes (n + 1) * 0.5, for any length.
py::object half_past(py::ssize_t n) {
    return (py::int_(n) + py::int_(1)) * py::float_(0.5);
}

// gini as numpy computes it, for inputs the direct sums do not take.
py::object numpy_gini(py::module_ &m, py::handle actual, py::handle pred, py::ssize_t n) {
    py::object np = m.attr("np");
    py::object table = np.attr("asarray")(
        np.attr("c_")[py::make_tuple(actual, pred, np.attr("arange")(n))],
        py::arg("dtype") = zk::builtin("float"));
    auto column = [](py::handle t, int j) {
        return t[py::make_tuple(py::reinterpret_steal<py::object>(
                                    PySlice_New(nullptr, nullptr, nullptr)),
                                j)];
    };
    py::object order = np.attr("lexsort")(
        py::make_tuple(column(table, 2), py::int_(-1) * column(table, 1)));
    table = table[order];
    py::object losses = column(table, 0);
    py::object gini_sum = losses.attr("cumsum")().attr("sum")() / losses.attr("sum")();
    gini_sum = gini_sum - half_past(n);
    return gini_sum / py::int_(n);
}

// The coefficient from its sums, divided as numpy float64 scalars (with
// numpy's warnings for a zero total).
py::object gini_of(py::module_ &m, const GiniSums &sums, py::ssize_t n) {
    py::object float64 = m.attr("np").attr("float64");
    py::object gini_sum = float64(sums.running) / float64(sums.total);
    gini_sum = gini_sum - half_past(n);
    return gini_sum / py::int_(n);
}

py::ssize_t checked_length(py::handle actual, py::handle pred) {
    const py::ssize_t n = static_cast<py::ssize_t>(py::len(actual));
    zk::check_assert(n == static_cast<py::ssize_t>(py::len(pred)));
    return n;
}

// Refuses NaN and infinities among `values`, as scikit-learn's metrics do,
// once `read` (the values as 64-bit floats) holds one: scikit-learn's own
// check of the input gives its error; values it does not read as numbers
// (None, texts such as "nan") get the same error as its numeric conversion
// leads to. Nothing is refused under scikit-learn's assume_finite setting.
void refuse_non_finite(py::handle values, const py::array_t<double> &read) {
    const double *v = read.data();
    const py::ssize_t n = read.size();
    py::ssize_t i = 0;
    while (i < n && std::isfinite(v[i])) ++i;
    if (i == n) return;
    zk::import_from("sklearn.utils", "check_array")(
        values, py::arg("ensure_2d") = false, py::arg("dtype") = py::none(),
        py::arg("ensure_min_samples") = 0, py::arg("allow_nd") = true,
        py::arg("ensure_all_finite") = true);
    if (zk::truthy(zk::import_from("sklearn", "get_config")()["assume_finite"])) return;
    bool nan = false;
    for (py::ssize_t k = i; k < n && !nan; ++k) nan = std::isnan(v[k]);
    zk::raise(PyExc_ValueError,
              nan ? "Input contains NaN."
                  : "Input contains infinity or a value too large for dtype('float64').");
}

// float_column (true when it reads the values) with the check above. Values
// it does not take are checked as numpy reads them as floats, when it can;
// those it cannot are left to the computation's own error.
bool finite_column(py::module_ &m, py::handle values, py::ssize_t n, py::array_t<double> &out) {
    if (float_column(values, n, out)) {
        refuse_non_finite(values, out);
        return true;
    }
    py::object read;
    try {
        read = m.attr("np").attr("asarray")(values, py::arg("dtype") = zk::builtin("float"));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    }
    auto floats = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(read);
    if (!floats) throw py::error_already_set();
    refuse_non_finite(values, floats);
    return false;
}

py::object gini(py::module_ &m, py::handle actual, py::handle pred) {
    const py::ssize_t n = checked_length(actual, pred);
    py::array_t<double> a, p;
    const bool direct = finite_column(m, actual, n, a);
    if (!finite_column(m, pred, n, p) || !direct) return numpy_gini(m, actual, pred, n);
    return gini_of(m, sums_by_prediction(a, p), n);
}

// gini(a, p) / gini(a, a) in one pass over a's values, when both are this
// module's gini; otherwise through the class, as looked up now.
py::object normalized_gini(py::module_ &m, py::handle own_gini, py::handle a, py::handle p) {
    py::object metrics = m.attr("ExtraMetrics");
    if (metrics.attr("gini").ptr() != own_gini.ptr()) {
        py::object by_prediction = metrics.attr("gini")(a, p);
        return by_prediction / metrics.attr("gini")(a, a);
    }
    const py::ssize_t n = checked_length(a, p);
    py::array_t<double> actual, pred;
    // a is converted once; each gini falls back to numpy alone where its
    // own inputs are not numeric columns.
    const bool direct = finite_column(m, a, n, actual);
    py::object by_prediction = finite_column(m, p, n, pred) && direct
                                   ? gini_of(m, sums_by_prediction(actual, pred), n)
                                   : numpy_gini(m, a, p, n);
    return by_prediction / (direct ? gini_of(m, sums_by_value(actual), n) : numpy_gini(m, a, a, n));
}

}  // namespace

void register_extra_metrics(py::module_ &m) {
    zk::ClassBuilder cls(m, "ExtraMetrics");
    cls.def("__init__", {arg("self")}, [m](zk::Args &) -> py::object {
        py::module_ mod = m;
        register_scorers(mod);
        return py::none();
    });
    const std::vector<zk::Param> error_params{arg("y_true"), arg("y_pred"),
                                              arg("sample_weight", py::none()),
                                              arg("multioutput", py::str("uniform_average"))};
    cls.def_static("root_mean_squared_log_error", error_params,
                   root_of(m, "mean_squared_log_error"));
    cls.def_static("root_mean_squared_error", error_params, root_of(m, "mean_squared_error"));
    cls.def_static("gini", {arg("actual"), arg("pred")}, [m](zk::Args &a) -> py::object {
        py::module_ mod = m;
        return gini(mod, a["actual"], a["pred"]);
    });
    // The class's own gini, known once the class exists.
    auto own_gini = std::make_shared<py::object>();
    cls.def_static("normalized_gini_coefficient", {arg("a"), arg("p")},
                   [m, own_gini](zk::Args &a) -> py::object {
                       py::module_ mod = m;
                       return normalized_gini(mod, *own_gini, a["a"], a["p"]);
                   });
    *own_gini = cls.finish().attr("gini");
}

}  // namespace extra_metrics
