// DropTransform: drops named columns of a frame.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

void register_drop_transform(py::module_ &m) {
    zk::ClassBuilder cls(m, "DropTransform", transformer_bases(m));
    cls.finish();
}

}  // namespace candidate_forge
