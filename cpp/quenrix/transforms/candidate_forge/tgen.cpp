// TGen: a function, or one fitted copy of an estimator, applied to ordered
// tuples of distinct columns whose datatypes and predicates fit each argument
// position.
#include "registrations.hpp"

#include "fitted_output.hpp"
#include "host.hpp"

namespace candidate_forge {

using zk::arg;

namespace {

// getattr(obj, name, None), where only AttributeError means absent.
py::object attribute_or_none(py::handle obj, const char *name) {
    // PyObject_GetAttrString returns a new reference, which is stolen so that it is released
    // exactly once.
    PyObject *value = PyObject_GetAttrString(obj.ptr(), name);
    if (value) return py::reinterpret_steal<py::object>(value);
    // Any error other than AttributeError propagates as a Python exception. Only a missing
    // attribute is turned into None.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::none();
}

// None and other non-callables give false, so a missing fit or transform counts as absent.
bool is_callable(py::handle value) { return PyCallable_Check(value.ptr()) == 1; }

// The columns of X that qualify for argument position `position`, ascending.
py::list qualifying_for_argument(py::handle self, py::handle X, Py_ssize_t position,
                                 py::handle col_names, py::handle col_dtypes, py::module_ &m) {
    // The datatypes for this argument position are resolved on every call, not stored back on
    // self.
    py::object accepted = m.attr("resolve_basic_datatypes")(
        self.attr("datatypes_list")[py::int_(position)]);
    py::object fcs = self.attr("feat_constraints_list")[py::int_(position)];
    py::object check = self.attr("all_fc_satisifed");
    return qualifying_columns(X, col_names, col_dtypes, accepted,
                              [&](py::handle column, py::handle name) {
                                  // This position's own constraint list goes to all_fc_satisifed
                                  // together with the column and its name.
                                  return zk::truthy(check(fcs, column, name));
                              });
}

Py_ssize_t arg_count(py::handle self) {
    return as_size(self.attr("arg_count"));
}

void register_tgen_construction(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name"), arg("arg_count"), arg("datatypes_list"),
             arg("feat_constraints_list"), arg("tgraph", py::none()),
             arg("apply_all", py::bool_(true)), arg("col_names", py::none()),
             arg("col_dtypes", py::none()), arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], fun = a["fun"], name = a["name"];
                for (const char *key : {"col_names", "col_dtypes", "col_as_json_objects",
                                        "tgraph", "apply_all"})
                    self.attr(key) = a[key];
                py::object fit = attribute_or_none(fun, "fit");
                py::object transform = attribute_or_none(fun, "transform");
                // transform_type is "B" only when both fit and transform are callable. A plain
                // function, or an object with fit but no transform, gets "A".
                self.attr("transform_type") =
                    py::str(is_callable(fit) && is_callable(transform) ? "B" : "A");
                self.attr("fun") = fun;
                self.attr("name") = name.is_none() ? fun.attr("__name__") : name;
                for (const char *key : {"arg_count", "datatypes_list", "feat_constraints_list"})
                    self.attr(key) = a[key];
                py::object count = a["arg_count"];
                // The attributes above are already set when these checks run. A failing check
                // therefore leaves them on self.
                if (count < py::int_(1))
                    zk::raise_with(PyExc_ValueError,
                                   py::str("Need at least 1 argument. Provided ") + py::str(count));
                py::int_ types(py::len(a["datatypes_list"]));
                py::int_ fcs(py::len(a["feat_constraints_list"]));
                // Both lists must have exactly arg_count entries. For example, arg_count 2 with
                // one constraint list raises a ValueError that reports "(2)" and "(1)".
                if (!zk::equals(types, count) || !zk::equals(fcs, count))
                    zk::raise_with(PyExc_ValueError,
                                   py::str("Argument count does not match datatype_list (") +
                                       py::str(types) + py::str(") or fc_list (") + py::str(fcs) +
                                       py::str(")"));
                self.attr("uid") = make_uid(m, "Tgen-", name);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
}

void register_tgen_transform(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("transform", transform_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                py::object candidates = self.attr("candidates_");
                // If transform_type is neither "A" nor "B", neither branch runs, and every
                // candidate is skipped below.
                bool estimator = zk::equals(self.attr("transform_type"), py::str("B"));
                bool function = zk::equals(self.attr("transform_type"), py::str("A"));
                py::object col_names = self.attr("col_names_");
                py::object inputs = self.attr("col_as_json_objects_");
                py::object combined = self.attr("combined_param_name");
                MadeColumns out(m, X, col_names, MadeColumns::OutputIndexRecord);
                // The scope object stays alive through the whole loop, so every column is read
                // inside it.
                ReadingScope scope(self, X);
                Py_ssize_t i = 0;
                for (py::handle candidate : candidates) {
                    py::object raw;
                    if (function) {
                        // The function object is fetched anew for every candidate and called with
                        // one positional argument per column, in the candidate's order.
                        py::object fun =
                            self.attr("get_obj_clone_or_new_class_obj")(self.attr("fun"));
                        py::list columns;
                        for (py::handle c : candidate) columns.append(declared_values(self, X, c));
                        raw = fun(*py::tuple(columns));
                    } else if (estimator) {
                        py::object selected =
                            declared_values(self, X, py::list(zk::builtin("list")(candidate)));
                        raw = self.attr("tobjects_")[py::int_(i)].attr("transform")(selected);
                    }
                    // i advances for every candidate, so tobjects_ stays aligned with candidates_
                    // even when a candidate is skipped.
                    ++i;
                    // This tests for a null handle, not falsiness. A function that returns None
                    // still produces a block; only a candidate for which neither branch ran is
                    // skipped.
                    if (!raw) continue;
                    py::list parameters;
                    for (py::handle c : candidate) parameters.append(inputs[c]);
                    // For col_names ["a", "b", "c"] and the candidate (0, 2), the combined name is
                    // "a___c___".
                    out.emit(as_array(m, raw, true), self.attr("name"),
                             py::str(combined(candidate, col_names)), parameters);
                }
                return out.finish(self, a["return_new_cols_only"]);
            });
}

void register_tgen_candidates(zk::ClassBuilder &cls, py::module_ m) {
    cls.def("get_candidates_space_descriptor",
            {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"];
                py::object descriptor = m.attr("CandidatesSpaceDescriptor")();
                Py_ssize_t count = arg_count(self);
                // The descriptor gets one dimension per argument position, each holding the
                // columns that qualify for that position.
                for (Py_ssize_t i = 0; i < count; ++i)
                    descriptor.attr("add_dimension_spec")(qualifying_for_argument(
                        self, a["df"], i, a["col_names"], a["col_dtypes"], m));
                return descriptor;
            });
    cls.def("get_candidates", {arg("self"), arg("df"), arg("col_names"), arg("col_dtypes")},
            [](zk::Args &a) -> py::object {
                py::object self = a["self"];
                // The recursion starts at argument 0 with an empty tuple list.
                py::list candidates = self.attr("get_candidates_sub")(
                    a["df"], 0, py::list(), a["col_names"], a["col_dtypes"]);
                py::object size = self.attr("get_candidates_space_descriptor")(
                                          a["df"], a["col_names"], a["col_dtypes"])
                                      .attr("get_size")();
                // The number of tuples built must equal the descriptor's size, or the check fails.
                zk::check_assert(zk::equals(size, py::int_(py::len(candidates))));
                return candidates;
            });
    cls.def("get_candidates_sub",
            {arg("self"), arg("df"), arg("current_arg"), arg("colids_tuple_list"),
             arg("col_names"), arg("col_dtypes")},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], current = a["current_arg"];
                // Base case: once every argument position is filled, the accumulated tuples are
                // the candidates.
                if (current >= self.attr("arg_count")) return a["colids_tuple_list"];
                // A position that cannot be turned into a size raises IndexError.
                Py_ssize_t position = as_size(current, PyExc_IndexError);
                py::list columns = qualifying_for_argument(self, a["df"], position,
                                                           a["col_names"], a["col_dtypes"], m);
                // If any argument position has no qualifying column, there are no candidates at
                // all.
                if (columns.empty()) return py::list();
                py::list extended;
                // Position 0 seeds one-element tuples, and later positions extend each tuple with
                // every qualifying column not already in it. For example, position 0 columns [0,1]
                // and position 1 columns [0,1,2] give (0,1), (0,2), (1,0) and (1,2).
                if (position == 0) {
                    for (py::handle c : columns) extended.append(py::make_tuple(c));
                } else {
                    for (py::handle tuple : a["colids_tuple_list"]) {
                        for (py::handle c : columns) {
                            if (zk::contains(tuple, c)) continue;
                            extended.append(tuple + py::make_tuple(c));
                        }
                    }
                }
                // If every extension repeated a column, no tuple survives and the result is empty.
                if (extended.empty()) return py::list();
                return self.attr("get_candidates_sub")(a["df"], current + py::int_(1), extended,
                                                       a["col_names"], a["col_dtypes"]);
            });
}

void register_naming(zk::ClassBuilder &cls) {
    cls.def("combined_param_name", {arg("self"), arg("candidate_cols_ids"), arg("col_names")},
            [](zk::Args &a) -> py::object {
                py::list parts;
                py::object names = a["col_names"];
                // Each name is followed by "___", so the result ends with the separator, as in
                // "a___c___".
                for (py::handle c : a["candidate_cols_ids"]) {
                    parts.append(py::str(names[c]));
                    parts.append("___");
                }
                return py::str("").attr("join")(parts);
            });
}

}  // namespace

void register_tgen(py::module_ &m) {
    zk::ClassBuilder cls(m, "TGen", transformer_bases(m));
    register_tgen_construction(cls, m);
    register_tgen_transform(cls, m);
    register_tgen_candidates(cls, m);
    register_naming(cls);
    def_namestr(cls);
    cls.def_static("get_df_from_tuple_of_series", {arg("tofseries")},
                   [m](zk::Args &a) -> py::object {
                       py::list collected;
                       Py_ssize_t k = 0;
                       for (py::handle series : a["tofseries"]) {
                           // Each series is renamed in place to "0", "1" and so on, in order,
                           // before the series are placed side by side as columns.
                           series.attr("name") = py::str(py::int_(k++));
                           collected.append(series);
                       }
                       return m.attr("pd").attr("concat")(collected, py::arg("axis") = 1);
                   });
    cls.def("fit", fit_params(),
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], X = a["X"];
                // Column info is fitted before candidates are chosen into candidates_.
                fit_column_info(m, a);
                py::object candidates = choose_candidates(self, X, "candidates_");
                // A space of one position draws bare column ids: kept as
                // one-element tuples, the form every candidate has here.
                py::list tuples;
                bool bare = false;
                for (py::handle candidate : candidates) {
                    bare = bare || !py::isinstance<py::tuple>(candidate);
                    // For example, the drawn list [3, 5] becomes [(3,), (5,)], while tuples are
                    // kept as they are.
                    tuples.append(py::isinstance<py::tuple>(candidate)
                                      ? py::reinterpret_borrow<py::object>(candidate)
                                      : py::object(py::make_tuple(candidate)));
                }
                // candidates_ is only replaced when at least one bare id was found.
                if (bare) self.attr("candidates_") = candidates = tuples;
                // Type-"A" functions need no fitting, so only type "B" gets one estimator per
                // candidate.
                if (!zk::equals(self.attr("transform_type"), py::str("B"))) return self;
                ReadingScope scope(self, X);
                // Each candidate gets its own copy or new object of fun, fitted on all of its
                // columns as one block.
                fit_estimators(
                    self, candidates,
                    [&] { return self.attr("get_obj_clone_or_new_class_obj")(self.attr("fun")); },
                    [&](py::handle estimator, py::handle candidate) {
                        py::list positions(zk::builtin("list")(candidate));
                        return estimator.attr("fit")(declared_values(self, X, positions));
                    });
                return self;
            });
    cls.def("all_fc_satisifed", {arg("self"), arg("fcs"), arg("dfc"), arg("dfcname")},
            [m](zk::Args &a) mutable -> py::object {
                // Unlike TB1, the constraint list is passed in by the caller, so each argument
                // position can use its own list.
                return py::bool_(constraints_satisfied(m, a["self"], a["fcs"], a["dfc"],
                                                       a["dfcname"]));
            });
    cls.finish();
}

}  // namespace candidate_forge
