// State that every module of the package shares: each module links its own
// copy of the common code, so the one instance lives in pybind11's table of
// data shared between modules, under `key`.
#pragma once

#include <pybind11/pybind11.h>

namespace zk {

template <typename T> T &shared_state(const char *key) {
    static T *shared = nullptr;
    if (!shared) {
        shared = static_cast<T *>(pybind11::get_shared_data(key));
        if (!shared) shared = static_cast<T *>(pybind11::set_shared_data(key, new T()));
    }
    return *shared;
}

}  // namespace zk
