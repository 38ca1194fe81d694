// zelkor_libs.sklearn.rank_coder: scikit-learn's ordinal encoder, encoding
// object columns through per-column lookup tables kept from the fit.
#include "rank_coder.hpp"

#include "host.hpp"

PYBIND11_MODULE(rank_coder, m) {
    m.attr("OrdinalEncoder") = zk::import_from("sklearn.preprocessing", "OrdinalEncoder");
    m.attr("np") = zk::import("numpy");
    rank_coder::def_encoding_functions(m);
    rank_coder::register_rank_coder(m);
}
