// MakeDFReady: a frame made ready for the transforms.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

void register_make_df_ready(py::module_ &m) {
    zk::ClassBuilder cls(m, "MakeDFReady");
    cls.finish();
}

}  // namespace candidate_forge
