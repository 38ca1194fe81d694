// SmallDataTextTransformer: the base of the text feature transformers. Its
// transform appends one block of generated columns per text column (those
// of the last fit, `text_columns_`, else `text_columns`) and, on its first
// call, extends `column_headers_list` with their names (also kept in
// `new_column_headers_list`; get_params keeps reporting the list given);
// subclasses compute the blocks in generate_feature.
#include "definitions.hpp"

#include "host.hpp"

using zk::arg;

namespace {

// Feature names are filled with the fixed word "NewTextFeature", then a position, the transformer
// name and a header. For example, position 2, name "w2v" and header "desc" give
// "NewTextFeature_2_w2v(desc)".
const char *const kNameFormat = "{}_{}_{}({})";

// A property whose getter and setter are native functions.
py::object make_property(const py::module_ &m, const char *name, zk::Body getter,
                         zk::Body setter) {
    // The getter takes (self) and the setter takes (self, value). Both share one qualname under
    // SmallDataTextTransformer, and the builtin property joins them.
    const std::string module = m.attr("__name__").cast<std::string>();
    const std::string qualname = std::string("SmallDataTextTransformer.") + name;
    py::object get = zk::make_function(name, qualname, module, {arg("self")}, std::move(getter));
    py::object set = zk::make_function(name, qualname, module, {arg("self"), arg("value")},
                                       std::move(setter));
    return zk::builtin("property")(get, set);
}

py::object feature_name(py::handle position, py::handle transformer_name, py::handle header) {
    return py::str(kNameFormat).attr("format")("NewTextFeature", position, transformer_name, header);
}

}  // namespace

void register_small_data_text_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "SmallDataTextTransformer",
                         py::make_tuple(m.attr("BaseEstimator"), m.attr("TransformerMixin")));
    cls.doc("\n    Every text transformer must extend from this class.\n    ");

    cls.def(
        "__init__", {arg("self"), arg("transformer_name")},
        [](zk::Args &a) -> py::object {
            py::object self = a["self"];
            // additional_columns maps each feature name to its output positions. first_time makes
            // transform extend the headers only once. columns_added_flag goes true once
            // text_columns is set to a non-empty value.
            self.attr("transformer_name") = a["transformer_name"];
            self.attr("additional_columns") = py::dict();
            self.attr("first_time") = true;
            self.attr("columns_added_flag") = false;
            return py::none();
        },
        "\n        :param transformer_name: Name of the child transformer for which fit and "
        "transform is being run\n        ");

    cls.attr("column_headers_list",
             make_property(
                 m, "column_headers_list",
                 [](zk::Args &a) -> py::object { return a["self"].attr("_column_headers_list"); },
                 [](zk::Args &a) -> py::object {
                     py::object self = a["self"], value = a["value"];
                     // A falsy value such as None or [] stores a fresh empty list, so transform
                     // falls back to one empty header per text column.
                     if (zk::truthy(value)) {
                         self.attr("_column_headers_list") = value;
                     } else {
                         // get_params reports what was given, not the new list.
                         self.attr("_column_headers_list") = py::list();
                         prose::keep_given(self, "column_headers_list", value);
                     }
                     return py::none();
                 }));
    cls.attr("text_columns",
             make_property(
                 m, "text_columns",
                 [](zk::Args &a) -> py::object { return a["self"].attr("_text_columns"); },
                 [](zk::Args &a) -> py::object {
                     py::object self = a["self"];
                     self.attr("_text_columns") = a["value"];
                     // The value is read back through the getter. The flag is only ever raised
                     // here, never cleared.
                     py::object stored = self.attr("text_columns");
                     if (!stored.is_none() && py::len(stored) > 0)
                         self.attr("columns_added_flag") = true;
                     return py::none();
                 }));

    // Fitting learns nothing and returns self, so fit(X).transform(X) chains.
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [](zk::Args &a) -> py::object { return a["self"]; });

    cls.def("transform", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                py::object self = a["self"], X = a["X"], np = m.attr("np");
                py::object new_data = X;
                // Works on a shallow copy, so the padding below never touches the bound list.
                py::object headers = zk::import("copy").attr("copy")(self.attr("column_headers_list"));
                py::object text_columns = prose::fitted_text_columns(self);
                // With no headers, one empty string per text column lets headers[index] resolve.
                if (py::len(headers) == 0) {
                    headers = py::list();
                    for (size_t k = 0, n = py::len(text_columns); k < n; ++k)
                        headers.attr("append")(py::str(""));
                }
                const bool first_time = zk::truthy(self.attr("first_time"));
                py::list new_headers;
                py::object name = self.attr("transformer_name");
                const bool drop = zk::truthy(self.attr("drop_columns"));
                // Widths stay Python numbers: the positions are range() of them.
                py::object n_in = X.attr("shape")[py::int_(1)];
                py::object range = zk::builtin("range");

                py::ssize_t index = 0;
                for (py::handle col : text_columns) {
                    // The output width before this column's block, where the block starts.
                    py::object last_col = new_data.attr("shape")[py::int_(1)];
                    py::object feature = self.attr("generate_feature")(
                        index, X[py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), col)]);
                    // The header is looked up by column number when the list covers it, else by
                    // loop index. For example, headers ["", ""] and col 4 give index 0 for the
                    // first column.
                    py::object header_at = py::reinterpret_borrow<py::object>(col) < py::int_(py::len(headers))
                                               ? py::reinterpret_borrow<py::object>(col)
                                               : py::object(py::int_(index));
                    // Blocks are appended in text-column order, so positions depend on that order.
                    new_data = np.attr("hstack")(py::make_tuple(new_data, feature));
                    py::object header = headers[header_at];
                    py::object key = feature_name(col, name, header);
                    py::object width = new_data.attr("shape")[py::int_(1)];
                    // Positions are counted from the output's first new column. X of width 10 and
                    // a 3-wide block give range(10-10, 13-10) = [0, 1, 2]. With drop set and 2
                    // text columns, the shift is 2 and the same block gives [8, 9, 10], its place
                    // once the text columns are deleted.
                    py::object shift = drop ? py::object(py::int_(py::len(text_columns))) : n_in;
                    py::list positions(range(last_col - shift, width - shift));
                    self.attr("additional_columns")[key] = positions;
                    // Only the first transform names the columns, one name per position.
                    if (first_time)
                        for (py::handle p : positions)
                            new_headers.append(feature_name(p, name, header));
                    ++index;
                }
                // The names are added once, by the first of the threads that
                // transform at once to get here.
                if (first_time)
                    prose::under_first_transform_lock([&] {
                        // Checked again under the lock, since another thread may already have
                        // added the names.
                        if (!zk::truthy(self.attr("first_time"))) return;
                        prose::bind_setting(self, "column_headers_list", headers + new_headers);
                        // Both attributes end up holding the given headers followed by the new
                        // names.
                        self.attr("new_column_headers_list") = self.attr("column_headers_list");
                        self.attr("first_time") = false;
                    });
                if (drop)
                    new_data = np.attr("delete")(new_data, np.attr("s_")[text_columns],
                                                 py::arg("axis") = 1);
                return new_data;
            });

    prose::def_given_settings(cls);

    cls.def("generate_feature", {arg("self"), arg("index"), arg("column")},
            [](zk::Args &) -> py::object {
                // Subclasses must override this to return the block for one column. The base class
                // always raises.
                zk::raise(PyExc_NotImplementedError, "Please Implement this method");
            });
    cls.finish();
}
