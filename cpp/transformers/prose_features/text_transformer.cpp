// TextTransformer: finds the sentence columns of a table, cleans them in the
// caller's array, trains one text transformer per options entry and appends
// their features, keeping the header list in step with the columns.
#include "definitions.hpp"

#include "compat.hpp"
#include "frame_refusal.hpp"
#include "host.hpp"

#include <algorithm>

using zk::arg;

namespace {

py::object all_rows(py::handle columns) {
    return py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), columns);
}

// The text columns of X replaced by their cleaned values, in X itself.
void clean_in_place(py::handle text_columns, py::handle self, py::handle X) {
    py::object where = all_rows(text_columns);
    X[where] = self.attr("replace_special_chars")(X[where]);
}

// The header list without the headers of the deleted output columns. The
// list holds the given headers of X's columns (given_count of them, which
// may be fewer than X's width) and then one header per new column; a
// position counts in the output of `width` columns, of which X's are the
// first x_width, as numpy's delete reads it. A position whose column has no
// header in the list deletes none; with one given header per column of X
// the list index is the position itself. Each header goes once, the largest
// index first, so that earlier indices keep their meaning.
void delete_positions(py::list &headers, py::handle positions, py::ssize_t given_count,
                      py::ssize_t x_width, py::ssize_t width) {
    std::vector<py::ssize_t> order;
    const auto listed = static_cast<py::ssize_t>(headers.size());
    for (py::handle p : positions) {
        // An integer (operator.index); one past the machine size clips, and
        // so lies outside the output like any position too large.
        py::ssize_t column = PyNumber_AsSsize_t(p.ptr(), nullptr);
        if (column == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (column < 0) column += width;
        if (column < 0 || column >= width) continue;  // numpy's delete reports it
        const py::ssize_t at = column < x_width ? column : given_count + (column - x_width);
        if ((column < x_width && column >= given_count) || at >= listed) continue;
        order.push_back(at);
    }
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (auto p = order.rbegin(); p != order.rend(); ++p) headers.attr("__delitem__")(*p);
}

}  // namespace

void register_text_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "TextTransformer",
                         py::make_tuple(m.attr("BaseEstimator"), m.attr("TransformerMixin")));
    cls.doc("\n    TextTransformer is the point of entry from zelkor_core. The output is "
            "transforming the text columns\n    ");

    cls.def("__init__",
            {arg("self"), arg("text_processing_options"), arg("column_headers_list", py::list()),
             arg("drop_columns", py::bool_(false)), arg("min_num_words", py::int_(3)),
             arg("columns_to_be_deleted", py::list()), arg("text_columns", py::none()),
             arg("activate_flag", py::bool_(true))},
            [m](zk::Args &a) -> py::object {
                py::object self = a["self"];
                for (const char *name :
                     {"text_processing_options", "column_headers_list", "drop_columns",
                      "min_num_words", "columns_to_be_deleted", "text_columns", "activate_flag"})
                    self.attr(name) = a[name];
                self.attr("is_first") = true;
                self.attr("columns_added_flag") = false;
                py::dict transformers;
                transformers[m.attr("ProseFeaturesList").attr("word2vec")] =
                    m.attr("Word2VecTransformer");
                self.attr("transformer_map") = transformers;
                self.attr("transformer_objs") = py::list();
                self.attr("text_detector") = m.attr("SmallDataTextDetector")();
                return py::none();
            });

    cls.def("replace_special_chars", {arg("self"), arg("X")},
            [](zk::Args &a) -> py::object { return prose::clean_table(a["X"]); });

    // fit and transform rebind text_columns, columns_to_be_deleted and
    // column_headers_list, and keep the same values in text_columns_,
    // columns_to_be_deleted_ and new_column_headers_list; get_params reports
    // the settings as the caller set them, so that a clone starts afresh.
    prose::def_given_settings(cls);

    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [](zk::Args &a) -> py::object {
        py::object self = a["self"], X = a["X"];
        zk::refuse_data_frame(X, "TextTransformer");
        X = zk::compat::writable(X);  // its text columns are cleaned in place
        py::object text_columns = prose::text_columns_to_fit(self);
        if (text_columns.is_none()) {
            text_columns = self.attr("text_detector").attr("detect_sentence_type")(
                X, self.attr("min_num_words"));
            prose::bind_setting(self, "text_columns", text_columns);
        }
        self.attr("text_columns_") = text_columns;
        // Until a transform adds features, the output's headers are X's.
        if (zk::truthy(self.attr("is_first")))
            self.attr("new_column_headers_list") =
                zk::import("copy").attr("copy")(self.attr("column_headers_list"));
        py::object deleted = self.attr("columns_to_be_deleted");
        self.attr("columns_to_be_deleted_") = deleted;
        // No text column, found or given: nothing to clean or train.
        if (py::len(text_columns) == 0) return self;

        const bool drop = self.attr("drop_columns").ptr() == Py_True;
        if (!deleted.is_none() && drop)
            deleted = py::list(py::set(deleted).attr("union")(py::set(text_columns)));
        else if (drop)
            deleted = text_columns;
        prose::bind_setting(self, "columns_to_be_deleted", deleted);
        self.attr("columns_to_be_deleted_") = deleted;

        clean_in_place(text_columns, self, X);

        py::object options = self.attr("text_processing_options");
        for (py::handle name : options.attr("keys")()) {
            py::object transformer_class = self.attr("transformer_map")[name];
            py::dict settings = zk::builtin("dict")(options[name]);
            settings["text_columns"] = text_columns;
            settings["column_headers_list"] = self.attr("column_headers_list");
            settings["drop_columns"] = false;
            py::object transformer =
                transformer_class(py::arg("text_processing_options") = settings);
            transformer.attr("fit")(X);
            self.attr("transformer_objs").attr("append")(transformer);
        }
        return self;
    });

    cls.def("transform", {arg("self"), arg("X"), arg("y", py::none())},
            [m](zk::Args &a) -> py::object {
                py::object self = a["self"], X = a["X"], np = m.attr("np");
                zk::refuse_data_frame(X, "TextTransformer");
                X = zk::compat::writable(X);
                const bool first = zk::truthy(self.attr("is_first"));
                py::list new_headers;
                py::object text_columns = prose::fitted_text_columns(self);
                if (!zk::truthy(self.attr("activate_flag")) || py::len(text_columns) == 0)
                    return X;

                clean_in_place(text_columns, self, X);
                py::object result = X;
                py::object width = X.attr("shape")[py::int_(1)];
                py::object from_width = all_rows(py::slice(width, py::none(), py::none()));
                for (py::handle transformer : py::list(self.attr("transformer_objs"))) {
                    py::object features = transformer.attr("transform")(X);
                    result = np.attr("hstack")(py::make_tuple(result, features[from_width]));
                    if (first)
                        new_headers.attr("extend")(transformer.attr("column_headers_list")[
                            py::slice(width, py::none(), py::none())]);
                }
                py::object deleted = py::getattr(self, "columns_to_be_deleted_",
                                                 self.attr("columns_to_be_deleted"));
                // The headers are built once, by the first of the threads that
                // transform at once to get here.
                if (first)
                    prose::under_first_transform_lock([&] {
                        if (!zk::truthy(self.attr("is_first"))) return;
                        self.attr("is_first") = false;
                        self.attr("columns_added_flag") = true;
                        py::list headers = zk::builtin("list")(self.attr("column_headers_list"));
                        const auto given_count = static_cast<py::ssize_t>(headers.size());
                        headers.attr("extend")(new_headers);
                        if (py::len(deleted) > 0)
                            delete_positions(headers, deleted, given_count, zk::as_count(width),
                                             zk::as_count(result.attr("shape")[py::int_(1)]));
                        prose::bind_setting(self, "column_headers_list", headers);
                        self.attr("new_column_headers_list") = headers;
                    });
                if (py::len(deleted) > 0)
                    result = np.attr("delete")(result, deleted, py::arg("axis") = 1);
                return result;
            });
    cls.finish();
}
