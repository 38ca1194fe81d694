// make_holdout_split: holdout rows cut from the training data, stratified
// (or fairness-aware) for classification, with a doubling holdout share
// until both parts hold two distinct labels.
#include "reserve_split.hpp"

#include "annotations.hpp"
#include "compat.hpp"
#include "function.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <string>
#include <vector>

namespace reserve_split {

using zk::kwonly;

namespace {

const char *const kFewHoldoutRows =
    "The number of classes is greater than the number of rows reserved as holdout data. To "
    "resolve this, either increase the proportion of the holdout data, or increase the size of "
    "the data set.";

const char *const kImbalanced = "Label distribution is too imbalanced to generate a holdout set";

// What a split has to go on with: the row positions as the range the
// fairness split gets, and as the array that train_test_split indexes at
// numpy speed (its position parts are then made the lists a range gives).
struct Problem {
    py::handle x, y, rows, positions, random_state, fairness_info;
};

// The six parts of a split; `listed` marks position parts that are arrays
// of train_test_split, to be made lists when they are returned.
struct Split {
    std::vector<py::object> parts;
    bool listed = false;

    py::object positions(size_t i) const {
        if (listed && py::hasattr(parts[i], "tolist")) return parts[i].attr("tolist")();
        return parts[i];
    }
};

// train_test_split of x, y and the row positions at holdout share t;
// `stratify` null leaves the keyword out.
Split plain_split(py::module_ &m, const Problem &p, double t, py::handle stratify) {
    py::dict kw;
    kw["test_size"] = py::float_(t);
    kw["random_state"] = p.random_state;
    if (stratify) kw["stratify"] = stratify;
    kw["shuffle"] = true;
    return {zk::unpack(m.attr("train_test_split")(p.x, p.y, p.positions, **kw), 6), true};
}

// The fairness-aware split, imported anew at each attempt.
Split fair_split(const Problem &p, double t) {
    py::object split =
        zk::import_from("brindle.lib.ondex42.util", "fair_stratified_train_test_split");
    py::object favorable = p.fairness_info["favorable_labels"];
    py::object protected_attributes = p.fairness_info["protected_attributes"];
    return {zk::unpack(split(p.x, p.y, p.rows, py::arg("favorable_labels") = favorable,
                             py::arg("protected_attributes") = protected_attributes,
                             py::arg("test_size") = t, py::arg("random_state") = p.random_state),
                       6)};
}

// One attempt at share t: the stratified (or fairness-aware) split, with the
// splitter's errors translated, or one unstratified split when a class is
// too small to stratify.
Split attempt(py::module_ &m, const Problem &p, double t) {
    try {
        return p.fairness_info.is_none() ? plain_split(m, p, t, p.y) : fair_split(p, t);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        const std::string text = zk::text_bytes(e.value());
        if (text.find("test_size") != std::string::npos &&
            text.find("should be greater or equal to the number of classes") != std::string::npos) {
            py::raise_from(e, PyExc_ValueError, kFewHoldoutRows);
            throw py::error_already_set();
        }
        if (!zk::compat::too_few_members_text(text)) throw;
    }
    return plain_split(m, p, t, py::none());
}

// len(np.unique(labels)) > 1; for numbers without NaN, whether the least
// and the greatest differ.
bool several_labels(py::module_ &m, py::handle labels) {
    py::object np = m.attr("np");
    if (zk::kernels::is_plain_ndarray(labels)) {
        auto a = py::reinterpret_borrow<py::array>(labels);
        const char kind = a.dtype().kind();
        if (a.ndim() == 1 && (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f')) {
            if (a.size() == 0) return false;
            py::object least = np.attr("min")(a), greatest = np.attr("max")(a);
            if (kind != 'f' || !zk::truthy(np.attr("isnan")(least)))
                return !zk::equals(least, greatest);
        }
    }
    return py::len(np.attr("unique")(labels)) > 1;
}

Split classification_split(py::module_ &m, const Problem &p, double t) {
    for (;;) {
        Split split = attempt(m, p, t);
        if (several_labels(m, split.parts[2]) && several_labels(m, split.parts[3])) return split;
        if (t >= 0.5) zk::raise(PyExc_ValueError, kImbalanced);
        t = t + t;
    }
}

// The truth of None, a bool, an int or a str (whose truth test runs no
// Python code); -1 for any other value.
int plain_truth(py::handle value) {
    PyObject *v = value.ptr();
    if (v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyUnicode_CheckExact(v))
        return zk::truthy(value) ? 1 : 0;
    return -1;
}

const char *const kDoc = R"(
    Reserves a share of the rows of x and y as holdout data.

    For classification ("classification", "binary" or "multiclass") the split
    is stratified by y, or fairness-aware when fairness_info is given, and is
    retried with a doubled holdout share until the training and the holdout
    part each hold at least two distinct labels. Any other learning_type gets
    one shuffled split.

    :param x: the feature rows, a numpy array or a pandas DataFrame
    :param y: the target, one entry per row of x
    :param learning_type: "classification", "binary", "multiclass" or "regression"
    :param test_size: the share of the rows to reserve, between 0 and 1
    :param random_state: the random state of every split
    :param fairness_info: None, or a dict with the keys "favorable_labels" and
        "protected_attributes", for example
        {"protected_attributes": [{"feature": "Age", "reference_group": [[20, 40]]}],
         "favorable_labels": ["No Risk"]}
    :param return_only_holdout: whether to return the holdout parts only
    :return: (x_holdout, y_holdout, holdout_indices) when return_only_holdout is
        true, else (x_train, x_holdout, y_train, y_holdout, train_indices,
        holdout_indices); the indices are the 0-based positions of the rows in x
    )";

}  // namespace

void def_make_holdout_split(py::module_ &m) {
    const HoldoutOnly tools = holdout_only_tools(m);
    py::object f = zk::def(
        m, "make_holdout_split",
        {kwonly("x"), kwonly("y"), kwonly("learning_type"), kwonly("test_size"),
         kwonly("random_state", py::int_(33)), kwonly("fairness_info", py::none()),
         kwonly("return_only_holdout", py::bool_(true))},
        [m, tools](zk::Args &a) -> py::object {
            py::module_ mod = m;
            const double test_size = PyFloat_AsDouble(a["test_size"].ptr());
            if (test_size == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            zk::check_argument_type(a["learning_type"], &PyUnicode_Type, "learning_type");
            py::handle learning_type = a["learning_type"];
            const py::ssize_t n = static_cast<py::ssize_t>(py::len(a["x"]));
            bool classification = false;
            for (const char *name : {"classification", "binary", "multiclass"})
                classification = classification || zk::equals(learning_type, py::str(name));
            // Only the holdout parts asked for, by a flag whose truth test
            // runs no code: the training parts need not be made.
            if (!classification && plain_truth(a["return_only_holdout"]) == 1) {
                py::object holdout = holdout_only(tools, mod, a["x"], a["y"], n, test_size,
                                                  a["random_state"]);
                if (holdout) return holdout;
            }
            py::object rows = zk::builtin("range")(n);
            py::object positions = mod.attr("np").attr("arange")(n);
            // The labels are sorted (stratification, the count of distinct
            // labels): an unset cell is given as the None numpy reads in it.
            py::object labels = zk::kernels::unset_as_none(a["y"]);
            Problem p{a["x"], labels, rows, positions, a["random_state"], a["fairness_info"]};
            const Split split = classification ? classification_split(mod, p, test_size)
                                               : plain_split(mod, p, test_size, py::handle());
            const std::vector<py::object> &parts = split.parts;
            if (zk::truthy(a["return_only_holdout"]))
                return py::make_tuple(parts[1], parts[3], split.positions(5));
            return py::make_tuple(parts[0], parts[1], parts[2], parts[3], split.positions(4),
                                  split.positions(5));
        },
        kDoc);

    py::object np_array = m.attr("array");
    py::object str_type = zk::builtin("str");
    py::dict annotations;
    annotations["x"] = np_array;
    annotations["y"] = np_array;
    annotations["learning_type"] = str_type;
    annotations["test_size"] = zk::builtin("float");
    annotations["random_state"] = zk::builtin("int");
    annotations["fairness_info"] = m.attr("Dict")[py::make_tuple(str_type, zk::builtin("list"))];
    annotations["return_only_holdout"] = zk::builtin("bool");
    py::object tuple = m.attr("Tuple");
    annotations["return"] = m.attr("Union")[py::make_tuple(
        tuple[py::make_tuple(np_array, np_array, np_array)],
        tuple[py::make_tuple(np_array, np_array, np_array, np_array, np_array, np_array)])];
    zk::annotate(f, annotations);
}

}  // namespace reserve_split
