// TB2: a fitted estimator per column pair.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

void register_tb2(py::module_ &m) {
    zk::ClassBuilder cls(m, "TB2", transformer_bases(m));
    cls.finish();
}

}  // namespace candidate_forge
