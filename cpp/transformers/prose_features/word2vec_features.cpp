// Word2Vec features of one text column: per row the mean vector of its known
// words, in batches of 8000 rows, reduced by the column's PCA, which is fitted
// at its first use after fit (on at most pca_max_size rows) and then kept
// until the next fit; with the projection of each row on its own, a row gets
// the same features, to the bit, in any batch.
#include "definitions.hpp"
#include "pca_rows.hpp"
#include "sentence_vectors.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

using zk::arg;

namespace {

py::slice rows(py::ssize_t start, py::ssize_t end) { return py::slice(start, end, 1); }

// numpy's nan_to_num of one value.
double finite(double v) {
    if (std::isnan(v)) return 0.0;
    if (std::isinf(v)) return v > 0 ? DBL_MAX : -DBL_MAX;
    return v;
}

// Sentence vectors of the rows start..end of column into `embeddings`, an
// (n, 50) array of this call's own. The rows a slice yields are counted: a
// slice of another length than the batch's is written through numpy's
// assignment, which broadcasts one row and refuses any other count.
void embed_batch(py::handle column, py::ssize_t start, py::ssize_t end, py::handle model,
                 py::handle method, bool native, py::array_t<double> &embeddings,
                 const py::module_ &m) {
    py::object cells = column[rows(start, end)];
    if (native) {
        prose::WordTable table(model);
        std::vector<double> vectors;
        vectors.reserve(static_cast<size_t>((end - start) * prose::kVectorSize));
        // Cells of another kind than an array, list or tuple, and words of
        // another cell than a str, come through Python code: the model's
        // tables are then read again.
        const bool plain_cells = PyList_CheckExact(cells.ptr()) || PyTuple_CheckExact(cells.ptr()) ||
                                 zk::kernels::is_plain_ndarray(cells);
        for (py::handle cell : cells) {
            py::object words = prose::split_words(cell);
            if (!plain_cells || !PyUnicode_CheckExact(cell.ptr())) table.invalidate();
            vectors.resize(vectors.size() + prose::kVectorSize);
            double *out = vectors.data() + vectors.size() - prose::kVectorSize;
            table.mean_into(words, out);
            for (py::ssize_t j = 0; j < prose::kVectorSize; ++j) out[j] = finite(out[j]);
        }
        const auto count = static_cast<py::ssize_t>(vectors.size()) / prose::kVectorSize;
        if (count == end - start) {
            std::copy(vectors.begin(), vectors.end(),
                      embeddings.mutable_data() + start * prose::kVectorSize);
            return;
        }
        py::object block = py::list();  // numpy's nan_to_num of no vectors
        if (count > 0) {
            py::array_t<double> filled({count, prose::kVectorSize});
            std::copy(vectors.begin(), vectors.end(), filled.mutable_data());
            block = std::move(filled);
        }
        embeddings[rows(start, end)] = m.attr("np").attr("nan_to_num")(block);
        return;
    }
    py::list words, vectors;
    for (py::handle cell : cells) words.append(prose::split_words(cell));
    for (py::handle sentence : words) vectors.append(method(model, sentence));
    embeddings[rows(start, end)] = m.attr("np").attr("nan_to_num")(vectors);
}

// Whether the sentence vectors still have the shape and order they were
// made with: n rows of 50 numbers in C order.
bool as_made(const py::array_t<double> &embeddings, py::ssize_t n) {
    return embeddings.ndim() == 2 && embeddings.shape(0) == n &&
           embeddings.shape(1) == prose::kVectorSize &&
           (embeddings.flags() & py::array::c_style) != 0;
}

}  // namespace

namespace prose {

void add_word2vec_features(zk::ClassBuilder &cls, const py::module_ &m) {
    // The native w2v_for_sentence, so generate_feature can tell whether a
    // subclass replaced it.
    auto own_method = std::make_shared<py::object>();

    cls.def("generate_feature", {arg("self"), arg("index"), arg("column_val")},
            [m, own_method](zk::Args &a) -> py::object {
                py::object self = a["self"], index = a["index"], column = a["column_val"];
                py::object np = m.attr("np");
                const py::ssize_t n = static_cast<py::ssize_t>(py::len(column));
                py::object reduced = np.attr("zeros")(py::make_tuple(n, self.attr("output_dim")));
                // The sentence vectors, in an array of this call's own that no
                // Python code reaches before it is filled.
                py::array_t<double> embeddings({n, kVectorSize});
                std::fill_n(embeddings.mutable_data(), n * kVectorSize, 0.0);
                const py::ssize_t batches = num_batches(n, kFeatureBatch);

                py::object model = self.attr("w2v_models")[index];
                py::object method = self.attr("w2v_for_sentence");
                const bool native = PyMethod_Check(method.ptr()) &&
                                    PyMethod_GET_FUNCTION(method.ptr()) == own_method->ptr() &&
                                    PyMethod_GET_SELF(method.ptr()) == self.ptr();
                for (py::ssize_t b = 0; b < batches; ++b)
                    embed_batch(column, b * kFeatureBatch, end_index(n, b, batches, kFeatureBatch),
                                model, method, native, embeddings, m);

                // Fitted once per fit: a later call of any size reuses the PCA,
                // whose basis the features downstream were learnt in. An empty
                // call fits nothing; a failed fit leaves the column unfitted.
                // Of the threads that transform at once, the first to get here
                // fits it, and the others project with that fit.
                if (n > 0 && !zk::truthy(self.attr("is_svd_fit")[index]))
                    under_first_transform_lock([&] {
                        if (zk::truthy(self.attr("is_svd_fit")[index])) return;
                        py::object limit = self.attr("pca_max_size");
                        py::object size = py::int_(n);
                        py::object subset = embeddings;
                        if (!(size < limit)) {
                            py::object drawn = np.attr("random").attr("choice")(
                                size, limit, py::arg("replace") = false);
                            subset = embeddings[drawn];
                        }
                        self.attr("truncated_svd")[index].attr("fit")(subset);
                        self.attr("is_svd_fit")[index] = true;
                        self.attr("prev_fit_size")[index] = subset.attr("shape")[py::int_(0)];
                    });
                py::object pca = self.attr("truncated_svd")[index];
                // scikit-learn's PCA projects each row natively, so a row has
                // the same features in any batch; another object's transform
                // is its own. Python code (the fit, a batch's assignment) could
                // reshape the sentence vectors in place: they are read natively
                // only while they keep the shape they were made with.
                const PcaRows projection(pca, zk::import("sklearn.decomposition").attr("PCA"));
                for (py::ssize_t b = 0; b < batches; ++b) {
                    const py::ssize_t start = b * kFeatureBatch;
                    const py::ssize_t end = end_index(n, b, batches, kFeatureBatch);
                    py::slice batch = rows(start, end);
                    if (projection.usable() && as_made(embeddings, n))
                        reduced[batch] =
                            projection.project(embeddings.data() + start * kVectorSize, end - start);
                    else
                        reduced[batch] = pca.attr("transform")(embeddings[batch]);
                }
                return reduced;
            });

    *own_method = zk::make_function(
        "w2v_for_sentence", "Word2VecTransformer.w2v_for_sentence",
        m.attr("__name__").cast<std::string>(), {arg("self"), arg("train_w2v"), arg("words")},
        [](zk::Args &a) -> py::object { return WordTable(a["train_w2v"]).mean(a["words"]); });
    cls.attr("w2v_for_sentence", *own_method);
}

}  // namespace prose
