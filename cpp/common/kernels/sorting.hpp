// Sorts the kernels share: numpy's own object sort, replayed, and a radix
// sort of records by a 64-bit key with ties broken by a comparison.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zk::kernels {

// numpy's introsort for object arrays (median-of-three quicksort, insertion
// sort below 17 elements, heapsort past the depth limit), with its exact
// sequence of comparisons: ties and inconsistent orders (NaN) end where
// numpy puts them, and the first comparison that fails is numpy's.

// Sorts a[0 .. n-1] with less(x, y) (x < y); whatever less throws ends the
// sort, leaving a permuted, and so does stop() turning true (checked after
// each comparison; less then answers anything). `a`: a PyObject ** or
// anything whose a[i] is a PyObject *&.
template <typename Array, typename Less, typename Stop>
void numpy_introsort(Array &&a, Py_ssize_t n, Less &&less, Stop &&stop) {
    if (n <= 1) return;
    // The heap of num elements from a[base], numbered from 1.
    auto sift_down = [&](Py_ssize_t base, PyObject *tmp, Py_ssize_t i, Py_ssize_t num) {
        auto at = [&](Py_ssize_t k) -> PyObject *& { return a[base + k - 1]; };
        Py_ssize_t j = i << 1;
        while (j <= num) {
            if (j < num && less(at(j), at(j + 1))) j += 1;
            if (!less(tmp, at(j))) break;
            at(i) = at(j);
            i = j;
            j += j;
        }
        at(i) = tmp;
    };
    struct Frame {
        Py_ssize_t pl, pr;
        int depth;
    };
    std::vector<Frame> stack;
    Py_ssize_t pl = 0, pr = n - 1;
    int cdepth = 0;
    for (Py_ssize_t m = n; m > 1; m >>= 1) cdepth += 2;
    for (;;) {
        if (stop()) return;
        if (cdepth < 0) {
            Py_ssize_t num = pr - pl + 1;
            for (Py_ssize_t l = num >> 1; l > 0; --l) sift_down(pl, a[pl + l - 1], l, num);
            while (num > 1) {
                PyObject *tmp = a[pl + num - 1];
                a[pl + num - 1] = a[pl];
                num -= 1;
                sift_down(pl, tmp, 1, num);
            }
        } else {
            while (pr - pl > 15 && !stop()) {
                const Py_ssize_t pm = pl + ((pr - pl) >> 1);
                if (less(a[pm], a[pl])) std::swap(a[pm], a[pl]);
                if (less(a[pr], a[pm])) std::swap(a[pr], a[pm]);
                if (less(a[pm], a[pl])) std::swap(a[pm], a[pl]);
                PyObject *vp = a[pm];
                Py_ssize_t pi = pl, pj = pr - 1;
                std::swap(a[pm], a[pj]);
                for (;;) {
                    if (stop()) return;
                    do ++pi;
                    while (less(a[pi], vp) && pi < pj);
                    do --pj;
                    while (less(vp, a[pj]) && pj > pi);
                    if (pi >= pj) break;
                    std::swap(a[pi], a[pj]);
                }
                std::swap(a[pi], a[pr - 1]);
                if (pi - pl < pr - pi) {
                    stack.push_back({pi + 1, pr, --cdepth});
                    pr = pi - 1;
                } else {
                    stack.push_back({pl, pi - 1, --cdepth});
                    pl = pi + 1;
                }
            }
            for (Py_ssize_t pi = pl + 1; pi <= pr; ++pi) {
                PyObject *vp = a[pi];
                Py_ssize_t pj = pi;
                while (pj > pl && less(vp, a[pj - 1])) {
                    a[pj] = a[pj - 1];
                    --pj;
                }
                a[pj] = vp;
            }
        }
        if (stack.empty()) break;
        pl = stack.back().pl;
        pr = stack.back().pr;
        cdepth = stack.back().depth;
        stack.pop_back();
    }
}

// Sorts records by their 64-bit `key`, a byte at a time from the least
// significant (skipping the bytes all keys share), then each run of equal
// keys by less(a, b).
template <typename Record, typename Less> void key_sort(std::vector<Record> &v, Less &&less) {
    if (v.size() < 2) return;
    std::uint64_t differ = 0;
    for (const Record &r : v) differ |= r.key ^ v[0].key;
    std::vector<Record> buffer(v.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (!((differ >> shift) & 0xff)) continue;
        size_t count[257] = {0};
        for (const Record &r : v) ++count[((r.key >> shift) & 0xff) + 1];
        for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (const Record &r : v) buffer[count[(r.key >> shift) & 0xff]++] = r;
        v.swap(buffer);
    }
    for (size_t i = 0; i < v.size();) {
        size_t j = i + 1;
        while (j < v.size() && v[j].key == v[i].key) ++j;
        if (j - i > 1)
            std::sort(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(j),
                      less);
        i = j;
    }
}

}  // namespace zk::kernels
