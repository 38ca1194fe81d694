// ColumnTransformer: for each column reference (an int or a tuple of ints) a
// subclass hook appends new columns on the right; the source columns can be
// deleted afterwards.
#include "column_transformer.hpp"

#include "annotations.hpp"
#include "class_builder.hpp"
#include "host.hpp"

#include <utility>
#include <vector>

namespace py = pybind11;
using zk::arg;

namespace {

const char *const class_doc =
    "ColumnTransformer represents a transformer that acts on columns or tuples of columns.\n"
    "\n"
    "    Args:\n"
    "        :cols_to_be_transformed: list\n"
    "            A list of column indices to be transformed,\n"
    "            or tuples of indices to be transformed.\n"
    "        :pass_x_and_col_ref_only: bool\n"
    "            If True, perform_transformation will pass the x and the col_ref, not the entire "
    "column\n"
    "        :delete_source_columns: boolean\n"
    "            If True, delete the source columns of the transformation.\n"
    "\n"
    "    Kwargs:\n"
    "    ";

// An index below 0 (an int, numpy integer or other index-like object). Only
// bookkeeping for deletions asks, so a failing __index__ counts as no.
bool is_negative_index(py::handle value) {
    if (!PyIndex_Check(value.ptr())) return false;
    Py_ssize_t index = PyNumber_AsSsize_t(value.ptr(), nullptr);  // clamps big values
    // A genuine index of -1 returns without an error set, so PyErr_Occurred is what tells it apart
    // from a failed __index__.
    if (index == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return index < 0;
}

bool names_negative_index(py::handle column_ref) {
    // A non-tuple reference is tested as one index, and a tuple counts if any of its members is
    // negative.
    if (!PyTuple_Check(column_ref.ptr())) return is_negative_index(column_ref);
    for (py::handle index : py::reinterpret_borrow<py::tuple>(column_ref))
        if (is_negative_index(index)) return true;
    return false;
}

// The columns to delete after the transformations: every index the references
// name, a negative one resolved against the width of the array its reference
// was transformed on, without repeats, in descending order, so that no
// deletion moves a column that a later one names.
py::list deletion_order(const std::vector<std::pair<py::object, py::object>> &transformed) {
    // The set drops an index named by more than one reference, so perform_delete never removes the
    // same column twice.
    py::set indices;
    for (const auto &[column_ref, seen_X] : transformed) {
        py::tuple named = PyTuple_Check(column_ref.ptr())
                              ? py::reinterpret_borrow<py::tuple>(column_ref)
                              : py::make_tuple(column_ref);
        for (py::handle index : named) {
            // seen_X is set only for references holding a negative index. It is the array before
            // that reference's transformation, so it may already be wider than the input. For
            // example, with width 5 and references [1, (-1, 2)], where the first call appends 2
            // columns, -1 resolves against 7 to 6. The deletions then run 6, 2, 1.
            if (seen_X && is_negative_index(index))
                indices.add(index + seen_X.attr("shape")[py::int_(1)]);
            else
                indices.add(index);
        }
    }
    return zk::builtin("sorted")(indices, py::arg("reverse") = true);
}

[[noreturn]] void raise_not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

}  // namespace

void register_column_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "ColumnTransformer", py::make_tuple(m.attr("ZelkorTransformer")));
    cls.doc(class_doc);
    const std::string module = m.attr("__name__").cast<std::string>();
    py::object ndarray = m.attr("np").attr("ndarray");
    py::object bool_type = zk::builtin("bool");
    py::object column_ref_type =
        m.attr("Union")[py::make_tuple(zk::builtin("tuple"), zk::builtin("int"))];
    py::object abstractmethod = m.attr("abc").attr("abstractmethod");

    // Builds each method as a module-level function with a qualified name and its annotations. The
    // three subclass hooks are wrapped in abc.abstractmethod before being set on the class.
    auto add = [&](const char *name, std::vector<zk::Param> params, zk::Body body,
                   py::dict annotations, bool abstract) {
        py::object f = zk::make_function(name, std::string("ColumnTransformer.") + name, module,
                                         std::move(params), std::move(body));
        zk::annotate(f, annotations);
        cls.attr(name, abstract ? abstractmethod(f) : f);
    };
    auto hook_annotations = [&](py::handle result) {
        py::dict annotations;
        annotations["X"] = ndarray;
        annotations["column_ref"] = column_ref_type;
        annotations["return"] = result;
        return annotations;
    };

    py::dict init_annotations;
    init_annotations["cols_to_be_transformed"] =
        m.attr("Union")[py::make_tuple(zk::builtin("list"), zk::builtin("int"))];
    init_annotations["pass_x_and_col_ref_only"] = bool_type;
    init_annotations["delete_source_columns"] = bool_type;
    add("__init__",
        {arg("self"), arg("cols_to_be_transformed"),
         arg("pass_x_and_col_ref_only", py::bool_(false)),
         arg("delete_source_columns", py::bool_(false))},
        [](zk::Args &a) -> py::object {
            py::object self = a[0], cols = a[1];
            // A single int becomes a one-element list; any other value is stored as given and
            // later iterated by is_valid and transform.
            if (PyLong_Check(cols.ptr())) cols = py::list(py::make_tuple(cols));
            self.attr("cols_to_be_transformed") = cols;
            self.attr("pass_x_and_col_ref_only") = a[2];
            self.attr("delete_source_columns") = a[3];
            return py::none();
        },
        init_annotations, false);

    const std::vector<zk::Param> hook_params = {arg("self"), arg("X"), arg("column_ref")};
    // On the base class the hooks only raise NotImplementedError, so a subclass must supply all
    // three before transform or is_valid can run.
    auto not_implemented = [](zk::Args &) -> py::object { raise_not_implemented(); };
    add("perform_transformation", hook_params, not_implemented, hook_annotations(ndarray), true);
    add("is_colref_valid", hook_params, not_implemented, hook_annotations(bool_type), true);
    add("perform_delete", hook_params, not_implemented, hook_annotations(ndarray), true);

    py::dict is_valid_annotations;
    is_valid_annotations["X"] = ndarray;
    is_valid_annotations["return"] = bool_type;
    add("is_valid", {arg("self"), arg("X")},
        [](zk::Args &a) -> py::object {
            py::object self = a[0], X = a[1];
            // Stops at the first reference whose hook returns a falsy value. An empty reference
            // list is valid.
            for (py::handle column_ref : self.attr("cols_to_be_transformed"))
                if (!zk::truthy(self.attr("is_colref_valid")(X, column_ref)))
                    return py::bool_(false);
            return py::bool_(true);
        },
        is_valid_annotations, false);

    py::dict fit_annotations;
    fit_annotations["X"] = ndarray;
    fit_annotations["y"] = ndarray;
    fit_annotations["return"] = "ColumnTransformer";
    // Learns nothing and returns self.
    add("fit", {arg("self"), arg("X"), arg("y", py::none())},
        [](zk::Args &a) -> py::object { return a[0]; }, fit_annotations, false);

    py::dict transform_annotations;
    transform_annotations["X"] = ndarray;
    transform_annotations["return"] = ndarray;
    add("transform", {arg("self"), arg("X")},
        [](zk::Args &a) -> py::object {
            py::object self = a[0], X = a[1];
            // Each reference with the array it was transformed on, kept only
            // when the reference holds a negative index (to resolve it later).
            std::vector<std::pair<py::object, py::object>> transformed;
            // Each reference is transformed on the array the previous hook returned, so later
            // hooks see the columns earlier ones appended. The array is captured before the call,
            // because a negative index refers to that width.
            for (py::handle column_ref : self.attr("cols_to_be_transformed")) {
                py::object seen_X = names_negative_index(column_ref) ? X : py::object();
                X = self.attr("perform_transformation")(X, column_ref);
                transformed.emplace_back(py::reinterpret_borrow<py::object>(column_ref), seen_X);
            }
            // Deletion runs only after every transformation, so appended columns are never shifted
            // mid-loop. Each perform_delete call gets the current array and one index, highest
            // first.
            if (!transformed.empty() && zk::truthy(self.attr("delete_source_columns")))
                for (py::handle index : deletion_order(transformed))
                    X = self.attr("perform_delete")(X, index);
            return X;
        },
        transform_annotations, false);
    cls.finish();
}
