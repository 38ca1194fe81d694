// DatasetS: one data frame and the target type of a learning problem.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

void register_dataset_s(py::module_ &m) {
    zk::ClassBuilder cls(m, "DatasetS");
    cls.finish();
}

}  // namespace candidate_forge
