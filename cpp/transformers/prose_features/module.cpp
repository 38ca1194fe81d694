// zelkor_libs.transformers.prose_features: finds the free-text columns of a
// table and turns each into Word2Vec sentence vectors reduced by PCA.
#include "definitions.hpp"

#include "host.hpp"

#include <string>

// The attributes are set before any register call, because the classes built below read them
// through m, some while registering (the estimator bases) and the rest when their methods run.
PYBIND11_MODULE(prose_features, m) {
    m.attr("np") = zk::import("numpy");
    m.attr("statistics") = zk::import("statistics");
    m.attr("gensim") = zk::import("gensim");
    py::module_ base = zk::import("sklearn.base");
    m.attr("BaseEstimator") = base.attr("BaseEstimator");
    m.attr("TransformerMixin") = base.attr("TransformerMixin");
    m.attr("Word2Vec") = zk::import("gensim.models").attr("Word2Vec");
    m.attr("PCA") = zk::import("sklearn.decomposition").attr("PCA");
    py::object version = m.attr("gensim").attr("__version__");
    // The text of gensim.__version__ before its first dot, read as an int; a non-numeric leading
    // part makes int raise ValueError while the module imports.
    m.attr("gensim_major_version") = zk::builtin("int")(version.attr("split")(".")[py::int_(0)]);

    register_text_utilities(m);
    register_prose_features_list(m);
    register_small_data_text_detector(m);
    register_text_transformer(m);
    register_small_data_text_transformer(m);
    register_word2vec_transformer(m);
}
