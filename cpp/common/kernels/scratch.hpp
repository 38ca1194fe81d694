// Reuse of the large work vectors of the kernels from one call to the next
// on the same thread, so that big columns do not pay for fresh memory pages
// on every call.
#pragma once

#include <cstddef>
#include <vector>

namespace zk::kernels {

// Vectors kept no larger than this many bytes are kept for reuse.
constexpr std::size_t scratch_limit = std::size_t(1) << 27;

template <typename T> std::vector<std::vector<T>> &scratch_pool() {
    thread_local std::vector<std::vector<T>> pool;
    return pool;
}

// An empty vector, with the capacity of one used before when there is one.
template <typename T> std::vector<T> take_scratch() {
    auto &pool = scratch_pool<T>();
    if (pool.empty()) return {};
    std::vector<T> v = std::move(pool.back());
    pool.pop_back();
    v.clear();
    return v;
}

template <typename T> void give_back(std::vector<T> &&v) {
    auto &pool = scratch_pool<T>();
    if (v.capacity() == 0 || v.capacity() * sizeof(T) > scratch_limit || pool.size() >= 4) return;
    pool.push_back(std::move(v));
}

}  // namespace zk::kernels
