// Sentence vectors: the mean of the vectors of the words a Word2Vec model knows.
#pragma once

#include "definitions.hpp"

#include <array>

namespace prose {

// The word-vector table `wv` of one model. A table of gensim's own class is
// read straight from its key_to_index dict and vectors matrix (the numbers
// wv[word] gives); any other table, and any word that is not a str, goes
// through `word in wv` and `wv[word]`. Errors of a word (Exception, not
// interrupts) skip that word.
class WordTable {
public:
    explicit WordTable(py::handle model);

    // The sentence vector of `words` (any iterable): the sum of the known
    // words' vectors divided by their count (by 1 when there is none).
    // Returned as a new float64 array of 50 numbers.
    py::object mean(py::handle words);

    // The same into out[0..49], for callers that fill a matrix.
    void mean_into(py::handle words, double *out);

    // The model's tables are read again before the next word (after Python
    // code that may have rebound them).
    void invalidate();

private:
    using Sum = std::array<double, kVectorSize>;

    // Adds every word's vector it can into sum (counting them), switching to
    // a Python accumulator, which it returns, once a word needs the general
    // way; count ends at least 1.
    py::object accumulate(py::handle words, Sum &sum, long long &count);
    static void divide(const Sum &sum, long long count, double *out);

    // Adds the vector of a str word when the fast table knows it; returns
    // false when the word must take the general way.
    bool add_fast(PyObject *word, Sum &sum, long long &count);
    void resolve();
    // Whether the vectors still have the shape and element type resolve()
    // found: Python code run between two words may change them in place.
    bool same_geometry() const;

    py::handle model_;
    bool resolved_ = false;
    py::object wv_;            // empty when reading model.wv failed
    py::object index_;         // key_to_index, when fast
    py::array vectors_;        // vectors, when fast
    bool single_ = false;      // float32 vectors
    int type_num_ = 0;         // element type and byte order of the vectors
    char byteorder_ = 0;
    bool fast_ = false;
};

}  // namespace prose
