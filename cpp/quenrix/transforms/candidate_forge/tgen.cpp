// TGen: a function or fitted estimator over column tuples of any arity.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

void register_tgen(py::module_ &m) {
    zk::ClassBuilder cls(m, "TGen", transformer_bases(m));
    cls.def("__init__",
            {arg("self"), arg("fun"), arg("name"), arg("arg_count"), arg("datatypes_list"),
             arg("feat_constraints_list"), arg("tgraph", py::none()), arg("apply_all", py::bool_(true)),
             arg("col_names", py::none()), arg("col_dtypes", py::none()),
             arg("col_as_json_objects", py::none())},
            [m](zk::Args &a) mutable -> py::object {
                py::object self = a["self"], fun = a["fun"], name = a["name"];
                for (const char *key :
                     {"col_names", "col_dtypes", "col_as_json_objects", "tgraph", "apply_all"})
                    self.attr(key) = a[key];
                auto has_method = [&](const char *method) {
                    return py::hasattr(fun, method) && PyCallable_Check(fun.attr(method).ptr());
                };
                self.attr("transform_type") = has_method("fit") && has_method("transform") ? "B" : "A";
                self.attr("fun") = fun;
                self.attr("name") = name.is_none() ? py::object(fun.attr("__name__")) : name;
                py::object arg_count = a["arg_count"];
                py::object datatypes_list = a["datatypes_list"];
                py::object feat_constraints_list = a["feat_constraints_list"];
                self.attr("arg_count") = arg_count;
                self.attr("datatypes_list") = datatypes_list;
                self.attr("feat_constraints_list") = feat_constraints_list;
                if (arg_count < py::int_(1))
                    zk::raise(PyExc_ValueError, "Need at least 1 argument. Provided " +
                                                    py::str(arg_count).cast<std::string>());
                py::int_ n_types(py::len(datatypes_list)), n_constraints(py::len(feat_constraints_list));
                if (!zk::equals(n_types, arg_count) || !zk::equals(n_constraints, arg_count))
                    zk::raise(PyExc_ValueError,
                              "Argument count does not match datatype_list (" +
                                  py::str(n_types).cast<std::string>() + ") or fc_list (" +
                                  py::str(n_constraints).cast<std::string>() + ")");
                self.attr("uid") = make_uid(m, "Tgen-", name);
                self.attr("long_name") = self.attr("uid");
                return py::none();
            });
    cls.finish();
}

}  // namespace candidate_forge
