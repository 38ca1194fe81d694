#include "pca_rows.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace prose {
namespace {

// A float64 ndarray of the given shape (a -1 extent takes any length) found
// in the instance dict d under name, or nothing.
py::array float64_entry(const py::dict &d, const char *name, std::vector<py::ssize_t> shape) {
    PyObject *found = PyDict_GetItemString(d.ptr(), name);  // no Python code for a str key
    if (!found || !zk::kernels::is_plain_ndarray(found)) return py::array();
    auto a = py::reinterpret_borrow<py::array>(found);
    if (zk::kernels::layout_of(a) != zk::kernels::Layout::Float64 ||
        a.ndim() != static_cast<py::ssize_t>(shape.size()))
        return py::array();
    for (size_t d2 = 0; d2 < shape.size(); ++d2)
        if (shape[d2] >= 0 && a.shape(static_cast<py::ssize_t>(d2)) != shape[d2]) return py::array();
    return a;
}

// The elements of a float64 array in C order.
std::vector<double> values_of(const py::array &a) {
    std::vector<double> out;
    out.reserve(static_cast<size_t>(a.size()));
    zk::kernels::for_each_element(a, [&](const char *p) {
        double v;
        std::memcpy(&v, p, sizeof v);
        out.push_back(v);
    });
    return out;
}

}  // namespace

PcaRows::PcaRows(py::handle pca, py::handle pca_class) {
    if (!py::type::of(pca).is(pca_class)) return;
    py::object own = py::reinterpret_steal<py::object>(PyObject_GenericGetDict(pca.ptr(), nullptr));
    if (!own) throw py::error_already_set();
    if (!PyDict_Check(own.ptr())) return;
    py::dict d = py::reinterpret_borrow<py::dict>(own);
    // The truth test of whiten may run Python code: it comes before the
    // arrays are read, and nothing after it does.
    PyObject *whiten = PyDict_GetItemString(d.ptr(), "whiten");
    if (!whiten) return;
    const bool whitened = zk::truthy(py::reinterpret_borrow<py::object>(whiten));
    py::array components = float64_entry(d, "components_", {-1, kVectorSize});
    py::array mean = float64_entry(d, "mean_", {kVectorSize});
    if (!components || !mean) return;
    const py::ssize_t k = components.shape(0);
    py::array variance;
    if (whitened) {
        variance = float64_entry(d, "explained_variance_", {k});
        if (!variance) return;
    }

    components_ = k;
    mean_ = values_of(mean);
    const std::vector<double> rows = values_of(components);
    transposed_.assign(static_cast<size_t>(kVectorSize * k), 0.0);
    for (py::ssize_t j = 0; j < k; ++j)
        for (py::ssize_t i = 0; i < kVectorSize; ++i)
            transposed_[static_cast<size_t>(i * k + j)] = rows[static_cast<size_t>(j * kVectorSize + i)];
    if (variance) {
        // scikit-learn's scale: the square root of each explained variance,
        // at least the float64 epsilon.
        scale_ = values_of(variance);
        for (double &s : scale_) {
            s = std::sqrt(s);
            if (s < DBL_EPSILON) s = DBL_EPSILON;
        }
    }
    usable_ = true;
}

py::array_t<double> PcaRows::project(const double *rows, py::ssize_t count) const {
    py::array_t<double> result({count, components_});
    double *out_all = result.mutable_data();
    const py::ssize_t k = components_;
    for (py::ssize_t r = 0; r < count; ++r) {
        const double *x = rows + r * kVectorSize;
        double *__restrict out = out_all + r * k;
        std::fill_n(out, k, 0.0);
        // Feature by feature, each component's sum grows in the same order
        // for every row; the inner loop runs across components, so it may
        // be vectorised without reordering any sum.
        for (py::ssize_t i = 0; i < kVectorSize; ++i) {
            const double centred = x[i] - mean_[static_cast<size_t>(i)];
            const double *__restrict column = transposed_.data() + i * k;
            for (py::ssize_t j = 0; j < k; ++j) out[j] += centred * column[j];
        }
        if (!scale_.empty())
            for (py::ssize_t j = 0; j < k; ++j) out[j] /= scale_[static_cast<size_t>(j)];
    }
    return result;
}

}  // namespace prose
