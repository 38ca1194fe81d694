// FS1, FS2, FS3: ranking and reduction of generated columns.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

void register_feature_selection(py::module_ &m) {
    for (const char *name : {"FS1", "FS2", "FS3"}) {
        zk::ClassBuilder cls(m, name, transformer_bases(m));
        cls.finish();
    }
}

}  // namespace candidate_forge
