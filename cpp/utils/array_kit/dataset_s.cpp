// DatasetS of this module: its AddNewColumns also takes the (unread) colnames.
#include "dataset_s.hpp"

#include "dataset_holder.hpp"
#include "fcplus_parts.hpp"

void register_dataset_s(pybind11::module_ &m) {
    using zk::arg;
    zk::register_dataset_holder(m, {arg("self"), arg("fun"), arg("colnames")},
                                [m] { return fcplus::predicate(m, "is_not_categorical"); });
}
