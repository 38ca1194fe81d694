// DatasetS of this module: a held frame and the target type.
#include "registrations.hpp"

#include "dataset_holder.hpp"

namespace candidate_forge {

void register_dataset_s(py::module_ &m) {
    using zk::arg;
    zk::register_dataset_holder(m, {arg("self"), arg("fun")}, [m]() -> py::object {
        return m.attr("column_predicates").attr("is_not_categorical");
    });
}

}  // namespace candidate_forge
