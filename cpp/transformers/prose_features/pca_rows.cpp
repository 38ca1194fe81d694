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
    const double *matrix = transposed_.data();
    double centred[kVectorSize];
    for (py::ssize_t r = 0; r < count; ++r) {
        const double *x = rows + r * kVectorSize;
        double *out = out_all + r * k;
        for (py::ssize_t i = 0; i < kVectorSize; ++i) centred[i] = x[i] - mean_[static_cast<size_t>(i)];
        // Each component's sum runs over the features first to last, the
        // same for every row. Four components at a time keep four sums
        // apart in registers; the rest take one at a time, in that order.
        py::ssize_t j = 0;
        for (; j + 4 <= k; j += 4) {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (py::ssize_t i = 0; i < kVectorSize; ++i) {
                const double *c = matrix + i * k + j;
                s0 += centred[i] * c[0];
                s1 += centred[i] * c[1];
                s2 += centred[i] * c[2];
                s3 += centred[i] * c[3];
            }
            out[j] = s0;
            out[j + 1] = s1;
            out[j + 2] = s2;
            out[j + 3] = s3;
        }
        for (; j < k; ++j) {
            double sum = 0.0;
            for (py::ssize_t i = 0; i < kVectorSize; ++i) sum += centred[i] * matrix[i * k + j];
            out[j] = sum;
        }
        if (!scale_.empty())
            for (py::ssize_t q = 0; q < k; ++q) out[q] /= scale_[static_cast<size_t>(q)];
    }
    return result;
}

}  // namespace prose
