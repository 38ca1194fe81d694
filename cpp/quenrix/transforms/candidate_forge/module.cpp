// zelkor_libs.quenrix.transforms.candidate_forge: the feature-engineering
// registry, candidate spaces, column descriptions and the transforms.
#include "registrations.hpp"

// Calls each registration in turn. register_setup runs first and binds the imports and description
// constants that the later registrations' lambdas read from m.
PYBIND11_MODULE(candidate_forge, m) {
    using namespace candidate_forge;
    register_setup(m);
    register_descriptors(m);
    register_dataset_s(m);
    register_make_df_ready(m);
    register_feature_selection(m);
    register_tproxy(m);
    register_data_utils(m);
    register_tnoop(m);
    register_ta1(m);
    register_ta2(m);
    register_tgen(m);
    register_tb1(m);
    register_tb2(m);
    register_tam(m);
    register_drop_transform(m);
    register_transform_base(m);
    register_preprocess_df(m);
}
