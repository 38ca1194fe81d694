/*
 * Reads the buffer layout of one numeric column into a NumericColumn and walks it once to find the
 * lowest and highest whole-number key, the NaN count, whether the keys never decrease, and the
 * sign of the first zero. numeric_column has to succeed before key_span runs on its result, and
 * the array must stay alive while the raw pointer is read.
 */
#include "dense_keys.hpp"

namespace forge_addons {

using zk::kernels::Layout;

bool numeric_column(py::handle array, py::ssize_t j, NumericColumn &out) {
    if (!zk::kernels::is_plain_ndarray(array)) return false;
    py::array a = py::reinterpret_borrow<py::array>(array);
    const Layout layout = zk::kernels::layout_of(a);
    if (layout != Layout::Int && layout != Layout::Float64) return false;
    // j < 0 needs a 1-D array; otherwise the array must be 2-D with j below its column count.
    // Example: shape (5, 3) with j = 2 is accepted.
    if (j < 0 ? a.ndim() != 1 : a.ndim() != 2 || j >= a.shape(1)) return false;
    // Strides are in bytes, so column j starts j * strides(1) bytes in. Rows are then walked by
    // strides(0).
    out.data = static_cast<const char *>(a.data()) + (j < 0 ? 0 : j * a.strides(1));
    out.size = a.shape(0);
    out.stride = a.strides(0);
    out.itemsize = a.itemsize();
    out.is_float = layout == Layout::Float64;
    return true;
}

bool key_span(const NumericColumn c, double max_slots, KeySpan &span) {
    KeySpan r;  // a local, kept in registers through the walk
    bool any = false;
    // NaN rows skip the update of previous, so sortedness is judged over the whole keys only.
    long long previous = 0;
    for (py::ssize_t i = 0; i < c.size; ++i) {
        long long key = 0;
        switch (read_key(c, c.at(i), key)) {
        // The first non-whole value ends the walk, and span is left unwritten.
        case KeyKind::Other: return false;
        case KeyKind::Missing: ++r.missing; continue;
        case KeyKind::Whole: break;
        }
        if (!any) {
            r.lo = r.hi = key;
            any = true;
        } else {
            r.sorted = r.sorted && key >= previous;
            r.lo = key < r.lo ? key : r.lo;
            r.hi = key > r.hi ? key : r.hi;
        }
        // Only the first zero is checked for a sign, e.g. [-0.0, 0.0] sets negative_zero.
        if (key == 0 && c.is_float && !r.saw_zero) {
            r.saw_zero = true;
            r.negative_zero = std::signbit(zk::kernels::value_at<double>(c.at(i)));
        }
        previous = key;
    }
    // The result is written even when the width test below fails. Example: keys 3..10 with
    // max_slots 8 give 7 < 8, true, and slots() is 8.
    span = r;
    // The width in floating point: hi - lo itself may not fit in 64 bits.
    return any && static_cast<double>(r.hi) - static_cast<double>(r.lo) < max_slots;
}

}  // namespace forge_addons
