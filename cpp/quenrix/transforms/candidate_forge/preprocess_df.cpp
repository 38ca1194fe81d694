// PreprocessDF: frame preparation as a transform.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

void register_preprocess_df(py::module_ &m) {
    zk::ClassBuilder cls(m, "PreprocessDF", transformer_bases(m));
    cls.finish();
}

}  // namespace candidate_forge
