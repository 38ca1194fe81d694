// The candidate-space descriptors.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"

namespace candidate_forge {

void register_descriptors(py::module_ &m) {
    zk::ClassBuilder abstract(m, "AbstractCandidatesSpaceDescriptor", py::make_tuple(m.attr("ABC")));
    abstract.finish();
    for (const char *name : {"SingletonCandidateSpaceDescriptor", "CandidatesSpaceDescriptor"}) {
        zk::ClassBuilder cls(m, name, py::make_tuple(m.attr("AbstractCandidatesSpaceDescriptor")));
        cls.finish();
    }
}

}  // namespace candidate_forge
