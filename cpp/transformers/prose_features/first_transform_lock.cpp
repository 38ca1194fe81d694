// One reentrant lock for the bookkeeping of first transforms. Blocking on it
// releases the GIL, so a thread that holds it may run Python code while the
// others wait.
#include "definitions.hpp"

#include "host.hpp"

namespace prose {

void under_first_transform_lock(const std::function<void()> &step) {
    // Made on first use and kept for the life of the process.
    static py::object *lock = new py::object(zk::import("threading").attr("RLock")());
    lock->attr("acquire")();
    try {
        step();
    } catch (...) {
        lock->attr("release")();
        throw;
    }
    lock->attr("release")();
}

}  // namespace prose
