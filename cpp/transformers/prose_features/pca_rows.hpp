// A fitted PCA's projection of sentence vectors, one row at a time in one
// fixed order of sums: a row's features have the same bits in a batch of any
// size, which a matrix product (another path for one row than for many) does
// not give.
#pragma once

#include "definitions.hpp"

#include <vector>

namespace prose {

class PcaRows {
public:
    // Copies the fitted state of pca when it is scikit-learn's own PCA
    // (`pca_class`) fitted in float64 on 50 features; otherwise usable() is
    // false and the caller takes pca.transform, which also reports a PCA
    // that is not fitted.
    PcaRows(py::handle pca, py::handle pca_class);

    bool usable() const { return usable_; }

    // The (count, components) projection of count rows of 50 numbers, C
    // order: per row and component the sum over the 50 features, first to
    // last, of (x - mean) * component, divided by the whitening scale.
    py::array_t<double> project(const double *rows, py::ssize_t count) const;

private:
    bool usable_ = false;
    py::ssize_t components_ = 0;
    std::vector<double> mean_;        // 50
    std::vector<double> transposed_;  // 50 x components: feature-major
    std::vector<double> scale_;       // components, empty without whitening
};

}  // namespace prose
