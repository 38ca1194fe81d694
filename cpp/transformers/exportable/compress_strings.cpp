// CompressStrings: strips the whitespace from, or hashes, the values of the
// free-text columns of an array, into a copy of it.
#include "definitions.hpp"
#include "frame.hpp"
#include "skeleton.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "rebuilding_set_params.hpp"

namespace py = pybind11;
using zk::arg;

namespace {

// The settings the constructor gives a default in place of None.
std::vector<zk::NoneDefault> compress_defaults(const py::module_ &m) {
    // Each call of a lambda yields a new empty list, so instances do not share one mutable
    // default. The reference-list default reads the module attribute when called, not when these
    // defaults are built.
    return {{"dtypes_list", [] { return py::list(); }},
            {"misslist_list", [] { return py::list(); }},
            {"missing_values_reference_list",
             [m] { return m.attr("global_missing_values_reference_list"); }}};
}

}  // namespace

void register_compress_strings(py::module_ &m) {
    zk::ClassBuilder cls(m, "CompressStrings", exportable::estimator_bases(m));
    cls.doc("\n    Removes spaces and special characters from string columns of a numpy array\n    ");
    const std::vector<zk::NoneDefault> defaults = compress_defaults(m);
    // The attributes keep the values as passed, None included; fill_none_defaults then replaces
    // the None ones. a[4] is missing_values_reference_list and a[5] is activate_flag, following
    // the argument order.
    cls.def("__init__",
            {arg("self"), arg("compress_type", py::str("string")), arg("dtypes_list", py::none()),
             arg("misslist_list", py::none()), arg("missing_values_reference_list", py::none()),
             arg("activate_flag", py::bool_(true))},
            [defaults](zk::Args &a) -> py::object {
                py::handle self = a[0];
                self.attr("compress_type") = a[1];
                self.attr("dtypes_list") = a[2];
                self.attr("misslist_list") = a[3];
                self.attr("activate_flag") = a[5];
                self.attr("missing_values_reference_list") = a[4];
                zk::fill_none_defaults(self, defaults);
                return py::none();
            });
    // set_params uses the same defaults, so a None passed later is filled in as at construction.
    zk::def_none_defaults_set_params(cls, defaults);
    exportable::def_plain_fit(cls, m, exportable::Steps{
        false, "activate_flag",
        {"CompressStrings: Starting fit(", "CompressStrings: Ending fit("}});
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        // Built once, on the first transform; the first field is true here but false for fit.
        static const exportable::Steps steps{
            true, "activate_flag",
            {"CompressStrings: Starting transform(", "CompressStrings: Ending transform("}};
        py::handle self = a[0], X = a[1];
        return exportable::transform_skeleton(m, self, X, steps, [&]() -> py::object {
            // Writes go into this copy, so the caller's X is left as it was.
            py::object Y = X.attr("copy")();
            // The count comes from X, so dtypes_list and misslist_list need at least this many
            // entries. A shorter list raises on the first missing index, even when that column is
            // not "char_str".
            const py::ssize_t columns = zk::as_count(X.attr("shape")[py::int_(1)]);
            py::object dtypes_list = self.attr("dtypes_list");
            py::object misslist_list = self.attr("misslist_list");
            py::object compress_type = self.attr("compress_type");
            py::str char_str("char_str");
            for (py::ssize_t j = 0; j < columns; ++j) {
                py::int_ index(j);
                // Both entries are read for every column.
                py::object dtype_str = dtypes_list[index];
                py::object misslist = misslist_list[index];
                // Only columns tagged "char_str" are compressed. With dtypes_list ["char_str",
                // "float_str"], column 0 goes to compress_str_column and column 1 stays as copied.
                if (!zk::equals(dtype_str, char_str)) continue;
                // The column handed over is Y's own (a view holding X's
                // values): "string" mode writes into it, so X stays as it is.
                py::object column = exportable::take_columns(Y, index);
                py::object compressed =
                    m.attr("compress_str_column")(column, misslist, compress_type);
                // When compress_str_column hands back the same object it was given, its changes
                // are already in Y, so nothing is written back. A new object is assigned into
                // column j.
                if (!compressed.is(column)) exportable::set_column(Y, index, compressed);
            }
            return Y;
        });
    });
    cls.finish();
}
