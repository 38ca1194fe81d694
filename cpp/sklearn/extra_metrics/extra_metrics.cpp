// ExtraMetrics: the metric functions as static methods; constructing it
// registers them as scorers and as names of sklearn.metrics.
#include "extra_metrics.hpp"

#include "class_builder.hpp"
#include "host.hpp"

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

// The square root of a scikit-learn error of y_true and y_pred.
zk::Body root_of(py::module_ &m, const char *error) {
    return [m, error](zk::Args &a) -> py::object {
        py::object value =
            m.attr(error)(a["y_true"], a["y_pred"], py::arg("sample_weight") = a["sample_weight"],
                          py::arg("multioutput") = a["multioutput"]);
        PyObject *root = PyNumber_Power(value.ptr(), py::float_(0.5).ptr(), Py_None);
        if (!root) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(root);
    };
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
    gini_sum = gini_sum - py::float_((n + 1) * 0.5);
    return gini_sum / py::int_(n);
}

py::object gini(py::module_ &m, py::handle actual, py::handle pred) {
    const py::ssize_t n = py::len(actual);
    zk::check_assert(n == static_cast<py::ssize_t>(py::len(pred)));
    GiniSums sums;
    if (!gini_sums(actual, pred, sums)) return numpy_gini(m, actual, pred, n);
    // The divisions as numpy float64 scalars, with numpy's warnings for a
    // zero total.
    py::object float64 = m.attr("np").attr("float64");
    py::object gini_sum = float64(sums.running) / float64(sums.total);
    gini_sum = gini_sum - py::float_((n + 1) * 0.5);
    return gini_sum / py::int_(n);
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
    cls.def_static("normalized_gini_coefficient", {arg("a"), arg("p")},
                   [m](zk::Args &a) -> py::object {
                       py::object metrics = m.attr("ExtraMetrics");
                       return metrics.attr("gini")(a["a"], a["p"]) /
                              metrics.attr("gini")(a["a"], a["a"]);
                   });
    cls.finish();
}

}  // namespace extra_metrics
