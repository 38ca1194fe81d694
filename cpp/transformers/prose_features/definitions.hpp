// One register function per definition of the module, in the module's order,
// and the C++ pieces the definitions share.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "class_builder.hpp"

namespace py = pybind11;

void register_text_utilities(py::module_ &m);
void register_prose_features_list(py::module_ &m);
void register_small_data_text_detector(py::module_ &m);
void register_text_transformer(py::module_ &m);
void register_small_data_text_transformer(py::module_ &m);
void register_word2vec_transformer(py::module_ &m);

namespace prose {

constexpr py::ssize_t kVectorSize = 50;  // Word2Vec vector size, fixed
constexpr py::ssize_t kNanBatch = 10000;
constexpr py::ssize_t kCleanBatch = 50000;
constexpr py::ssize_t kFeatureBatch = 8000;

// Row batches: how many batches of batch_size cover n rows, and where batch
// `index` ends (exclusive).
py::ssize_t num_batches(py::ssize_t n, py::ssize_t batch_size);
py::ssize_t end_index(py::ssize_t n, py::ssize_t index, py::ssize_t batches,
                      py::ssize_t batch_size);

// Counts of the distinct values of aux, which is left sorted.
py::object custom_unique(py::handle aux);

// A column's values as text with "nan" turned into "" (a new text array below
// 10000 values; the column itself, rewritten in place, from there on).
py::object replace_nan(py::handle column);

// One text with its characters outside ASCII removed.
py::object replace_unicode(py::handle text);

// Each column of X through replace_nan and every value through
// replace_unicode, into a new object array of whole values.
py::object clean_table(py::handle X);

// The words of a cell: str.split() without arguments.
py::object split_words(py::handle cell);

// The module's numpy and a module attribute read at call time.
inline py::object np(const py::module_ &m) { return m.attr("np"); }

}  // namespace prose

namespace prose {

// generate_feature and w2v_for_sentence of Word2VecTransformer.
void add_word2vec_features(zk::ClassBuilder &cls, const py::module_ &m);

}  // namespace prose
