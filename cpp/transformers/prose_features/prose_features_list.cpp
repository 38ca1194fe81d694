// ProseFeaturesList: the names of the text feature transformers.
#include "definitions.hpp"

void register_prose_features_list(py::module_ &m) {
    zk::ClassBuilder cls(m, "ProseFeaturesList");
    cls.attr("word2vec", py::str("word2vec"));
    cls.finish();
}
