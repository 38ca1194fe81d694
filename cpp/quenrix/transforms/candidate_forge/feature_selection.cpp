// Column selectors: FS1 (univariate scores) and FS2 (importances of an
// evaluation estimator) keep must-keep columns plus the best-scoring others;
// FS3 drops listed columns.
#include "registrations.hpp"

#include "fitted_output.hpp"
#include "host.hpp"
#include "transform_support.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace candidate_forge {

using zk::arg;

namespace {

// How a selector gets its per-column scores of X and y.
using Scoring = py::object (*)(py::module_ &m, py::handle self, py::handle X, py::handle y);

// A ptype equal to "classification" scores with f_classif; any other value uses f_regression.
// SelectKBest with k="all" only serves to compute scores_ for every column.
py::object univariate_scores(py::module_ &m, py::handle self, py::handle X, py::handle y) {
    py::object score_func = m.attr("f_classif");
    if (!zk::equals(self.attr("ptype"), py::str("classification")))
        // force_finite=False: a NaN score stays NaN for the count rule to see.
        score_func = zk::import("functools").attr("partial")(m.attr("f_regression"),
                                                             py::arg("force_finite") = false);
    py::object selector = m.attr("SelectKBest")(score_func, py::arg("k") = "all");
    selector.attr("fit")(X, y);
    return selector.attr("scores_");
}

// A class is instantiated with random_state=7. An instance is deep-copied, so the object passed in
// is not fitted. The fitted estimator is kept in eval_algo_ while its importances are read.
py::object importance_scores(py::module_ &m, py::handle self, py::handle X, py::handle y) {
    py::object eval_algo = self.attr("eval_algo");
    self.attr("eval_algo_") = zk::truthy(m.attr("inspect").attr("isclass")(eval_algo))
                                  ? eval_algo(py::arg("random_state") = 7)
                                  : m.attr("copy").attr("deepcopy")(eval_algo);
    self.attr("eval_algo_").attr("fit")(X, y);
    return self.attr("eval_algo_").attr("feature_importances_");
}

// params are both the __init__ argument names and the attribute names they are stored under.
struct Selector {
    const char *name;
    std::vector<const char *> params;
    Scoring scores;
    bool zero_nan_scores;  // FS1 sets NaN scores to 0 after the count rule
    bool drop_fitted;      // FS2 forgets its fitted estimator
};

// k_ from a = additional_col_count_to_keep: a itself for a >= 1, a share of
// the columns not kept anyway for 0 < a < 1, else the count of scores above
// their mean.
py::object count_rule(py::module_ &m, py::handle self, py::handle X, py::handle scores) {
    // Three cases of a: a = 3 gives 3. For a = 0.5 with 10 columns and 2 must-keep ids, int(8 *
    // 0.5) = 4. For a <= 0, the result is the count of scores strictly above their mean. If any
    // score is NaN, the mean is NaN, no comparison is true, and the count is 0.
    py::object a = self.attr("additional_col_count_to_keep");
    py::int_ one(1), zero(0);
    if (a >= one) return a;
    if (zero < a && a < one) {
        py::object free = py::object(X.attr("shape")[py::int_(1)]) - py::int_(py::len(self.attr("cols_ids_must_keep")));
        return zk::builtin("int")(free * a);
    }
    py::object np = m.attr("np");
    return zk::builtin("int")(
        np.attr("sum")(np.attr("greater")(scores, np.attr("mean")(scores))));
}

void register_selector(py::module_ &m, const Selector &row) {
    zk::ClassBuilder cls(m, row.name, transformer_bases(m));
    std::vector<zk::Param> init_params = {arg("self")};
    for (const char *param : row.params) init_params.push_back(arg(param));
    std::string prefix = std::string(row.name) + "-";
    // uid and long_name are the same string, the selector name followed by "-" and a uuid4.
    cls.def("__init__", init_params, [m, row, prefix](zk::Args &a) -> py::object {
        py::object self = a["self"];
        for (const char *param : row.params) self.attr(param) = a[param];
        self.attr("long_name") = py::str(prefix) + py::str(m.attr("uuid").attr("uuid4")());
        self.attr("uid") = self.attr("long_name");
        self.attr("name") = py::str(row.name);
        return py::none();
    });
    cls.def("transform", {arg("self"), arg("X"), arg("n_jobs", py::int_(1))},
            [](zk::Args &a) -> py::object {
                py::object self = a["self"], X = a["X"];
                // The selection is by column position. On an Exception, the error, the kept
                // positions and the column count are printed, and the error is raised again.
                // Errors that are not Exception subclasses are re-raised without printing.
                try {
                    return X[py::make_tuple(all_rows(),
                                            self.attr("cols_to_keep_final_"))];
                } catch (py::error_already_set &e) {
                    if (!e.matches(PyExc_Exception)) throw;
                    zk::print(py::str("Error in executing FS") + py::str(e.value()));
                    zk::print(py::str("columns to keep") +
                              py::str(self.attr("cols_to_keep_final_")));
                    zk::print(py::str("# of columns in df : ") +
                              py::str(X.attr("shape")[py::int_(1)]));
                    throw;
                }
            });
    cls.def("fit", {arg("self"), arg("X"), arg("y")}, [m, row](zk::Args &a) mutable -> py::object {
        py::object self = a["self"], X = a["X"];
        py::object scores = row.scores(m, self, X, a["y"]);
        // k_ is fixed before any NaN is zeroed, so the count rule sees the raw scores.
        self.attr("k_") = count_rule(m, self, X, scores);
        if (row.zero_nan_scores) {
            py::object np = m.attr("np");
            py::object nan = np.attr("isnan")(scores);
            if (zk::truthy(np.attr("any")(nan))) {
                // np.array makes a float64 copy, so zeroing the NaN entries does not change the
                // array the scorer returned.
                scores = np.attr("array")(scores, py::arg("dtype") = "float64");
                scores[nan] = 0;
            }
        }
        self.attr("find_k_top_indices")(scores);
        // FS2 deletes its fitted estimator once the columns are chosen.
        if (row.drop_fitted) py::delattr(self, "eval_algo_");
        return self;
    });
    cls.def("find_k_top_indices", {arg("self"), arg("fs_scores")}, [](zk::Args &a) -> py::object {
        py::object self = a["self"];
        // kept is stored on self before it is filled and is filled in place. Must-keep positions
        // are set to -inf in the working copy so a later round never picks them again.
        py::list working = zk::builtin("list")(a["fs_scores"]);
        py::list kept;
        self.attr("cols_to_keep_final_") = kept;
        py::float_ minus_inf(-std::numeric_limits<double>::infinity());
        for (py::handle position : self.attr("cols_ids_must_keep")) {
            kept.append(position);
            working[position] = minus_inf;
        }
        // Scores that are all floats are compared as doubles, with the same
        // results (NaN is never greater, and never equal to -inf).
        Py_ssize_t n = py::len(working);
        std::vector<double> values;
        for (py::handle score : working) {
            if (!PyFloat_Check(score.ptr())) break;
            values.push_back(PyFloat_AS_DOUBLE(score.ptr()));
        }
        // The fast path is taken only if every score passes PyFloat_Check, which also accepts
        // float subclasses. A single non-float falls back to Python comparisons.
        bool native = static_cast<Py_ssize_t>(values.size()) == n;
        auto greater = [&](Py_ssize_t p, Py_ssize_t q) {
            return native ? values[p] > values[q] : working[p] > working[q];
        };
        auto exhausted = [&](Py_ssize_t p) {
            return native ? values[p] == -std::numeric_limits<double>::infinity()
                          : zk::equals(working[p], minus_inf);
        };
        // Each of the k_ rounds picks the highest remaining score, and a strict comparison keeps
        // the lowest position on ties. For example, scores [0.2, 0.9, 0.9] with k_ = 2 pick 1 then
        // 2. A round stops the loop early when there are no scores or the best one left is -inf.
        for (py::handle round : zk::builtin("range")(self.attr("k_"))) {
            (void)round;
            Py_ssize_t held = 0;
            for (Py_ssize_t p = 1; p < n; ++p)
                if (greater(p, held)) held = p;
            if (n == 0 || exhausted(held)) break;
            kept.append(py::int_(held));
            if (native) values[held] = -std::numeric_limits<double>::infinity();
            else working[held] = minus_inf;
        }
        // The result is in ascending position order, not score order.
        kept.attr("sort")();
        return py::none();
    });
    cls.finish();
}

void register_fs3(py::module_ &m) {
    zk::ClassBuilder cls(m, "FS3", transformer_bases(m));
    cls.def("__init__", {arg("self"), arg("colids_to_remove")}, [](zk::Args &a) -> py::object {
        a["self"].attr("colids_to_remove") = a["colids_to_remove"];
        return py::none();
    });
    cls.def("fit", {arg("self"), arg("X"), arg("y")},
            [](zk::Args &a) -> py::object { return a["self"]; });
    cls.def("transform", {arg("self"), arg("X")}, [](zk::Args &a) -> py::object {
        py::object X = a["X"];
        // Listed positions are removed from 0 .. width-1. A position that is absent, or listed
        // twice, makes list.remove raise ValueError.
        py::list kept(zk::builtin("range")(X.attr("shape")[py::int_(1)]));
        for (py::handle position : zk::builtin("list")(a["self"].attr("colids_to_remove")))
            kept.attr("remove")(position);
        return X[py::make_tuple(all_rows(), kept)];
    });
    cls.finish();
}

}  // namespace

void register_feature_selection(py::module_ &m) {
    // FS1 zeroes NaN scores after the count rule and keeps no estimator. FS2 leaves scores as
    // given and drops eval_algo_ after fitting.
    register_selector(m, {"FS1",
                          {"cols_ids_must_keep", "additional_col_count_to_keep", "ptype"},
                          univariate_scores, true, false});
    register_selector(m, {"FS2",
                          {"cols_ids_must_keep", "additional_col_count_to_keep", "ptype",
                           "eval_algo"},
                          importance_scores, false, true});
    register_fs3(m);
}

}  // namespace candidate_forge
