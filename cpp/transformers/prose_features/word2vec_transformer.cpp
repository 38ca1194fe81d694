// Word2VecTransformer: one Word2Vec model and one PCA per text column; the
// features themselves are in word2vec_features.cpp.
#include "definitions.hpp"

#include "host.hpp"
#include "rebuilding_set_params.hpp"

using zk::arg;

namespace {

py::list repeated(py::object value, size_t count) {
    py::list out;
    for (size_t k = 0; k < count; ++k) out.append(value);
    return out;
}

// The options mapping's keys and the settings each one overrides.
const std::pair<const char *, const char *> option_overrides[] = {
    {"output_dim", "output_dim"},
    {"column_headers_list", "column_headers_list"},
    {"svm_num_iter", "svd_num_iter"},
    {"drop_columns", "drop_columns"},
    {"text_columns", "text_columns"},
};

// Puts the values of a non-empty options mapping in place of the settings
// they override; get_params keeps reporting the settings as set.
void apply_option_overrides(py::handle self, py::handle options) {
    if (py::len(options.attr("keys")()) < 1) return;
    for (const auto &[key, attribute] : option_overrides)
        if (zk::contains(options, py::str(key)))
            prose::bind_setting(self, attribute, options[py::str(key)]);
}

}  // namespace

void register_word2vec_transformer(py::module_ &m) {
    zk::ClassBuilder cls(m, "Word2VecTransformer", py::make_tuple(m.attr("SmallDataTextTransformer")));
    auto self_class = cls.handle();
    py::dict default_options;  // the default, made once like every default

    cls.def("__init__",
            {arg("self"), arg("output_dim", py::int_(30)), arg("column_headers_list", py::list()),
             arg("svd_num_iter", py::int_(5)), arg("drop_columns", py::bool_(false)),
             arg("activate_flag", py::bool_(true)), arg("min_count", py::int_(5)),
             arg("text_columns", py::none()), arg("text_processing_options", default_options)},
            [self_class, default_options](zk::Args &a) -> py::object {
                py::object self = a["self"], options = a["text_processing_options"];
                self.attr("output_dim") = a["output_dim"];
                self.attr("svd_num_iter") = a["svd_num_iter"];
                self.attr("text_columns") = a["text_columns"];
                self.attr("activate_flag") = a["activate_flag"];
                self.attr("w2v_models") = py::list();
                self.attr("truncated_svd") = py::list();
                self.attr("min_count") = a["min_count"];
                self.attr("column_headers_list") = a["column_headers_list"];
                self.attr("is_svd_fit") = py::list();
                self.attr("prev_fit_size") = py::list();
                self.attr("drop_columns") = a["drop_columns"];
                // Kept so that get_params, repr and clone see every parameter;
                // an instance built without options gets its own copy of the
                // default, so that editing one instance's options never
                // reaches the next default-built one.
                self.attr("text_processing_options") =
                    options.is(default_options) ? py::object(py::dict(default_options.attr("copy")()))
                                                : options;
                apply_option_overrides(self, options);
                self.attr("pca_max_size") = py::int_(50000);
                zk::builtin("super")(*self_class, self).attr("__init__")("word2vec");
                return py::none();
            });

    // The options override the settings after set_params as at construction.
    std::vector<std::string> overridden{"text_processing_options"};
    for (const auto &override : option_overrides) overridden.emplace_back(override.second);
    zk::def_rebuilding_set_params(cls, std::move(overridden), [](py::handle self) {
        apply_option_overrides(self, self.attr("text_processing_options"));
    });

    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [m](zk::Args &a) -> py::object {
        py::object self = a["self"], X = a["X"];
        // The columns found go to text_columns (through its property);
        // text_columns_ holds those found or given. get_params reports the
        // setting as set.
        py::object text_columns = prose::text_columns_to_fit(self);
        if (text_columns.is_none()) {
            text_columns = m.attr("SmallDataTextDetector")().attr("detect_string_type")(X);
            prose::bind_setting(self, "text_columns", text_columns);
        }
        self.attr("text_columns_") = text_columns;
        const size_t k = py::len(text_columns);
        self.attr("w2v_models") = repeated(py::none(), k);
        self.attr("truncated_svd") = repeated(py::none(), k);
        self.attr("is_svd_fit") = repeated(py::bool_(false), k);
        self.attr("prev_fit_size") = repeated(py::int_(0), k);
        for (size_t i = 0; i < k; ++i)
            self.attr("truncated_svd")[py::int_(i)] =
                m.attr("PCA")(py::arg("n_components") = self.attr("output_dim"));
        const char *size_keyword =
            py::object(m.attr("gensim_major_version")) >= py::int_(4) ? "vector_size" : "size";
        size_t i = 0;
        for (py::handle c : text_columns) {
            py::list words;
            for (py::handle cell : X[py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), c)])
                words.append(prose::split_words(cell));
            py::dict keywords;
            keywords["min_count"] = self.attr("min_count");
            keywords[size_keyword] = py::int_(prose::kVectorSize);
            keywords["workers"] = py::int_(4);
            self.attr("w2v_models")[py::int_(i++)] = m.attr("Word2Vec")(words, **keywords);
        }
        return self;
    });

    prose::add_word2vec_features(cls, m);

    cls.finish();
}
