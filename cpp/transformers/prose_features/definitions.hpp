// One register function per definition of the module, in the module's order,
// and the C++ pieces the definitions share.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "class_builder.hpp"

#include <cstring>
#include <functional>
#include <vector>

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
constexpr py::ssize_t kFeatureBatch = 8000;

// Row batches: how many batches of batch_size cover n rows, and where batch
// `index` ends (exclusive).
py::ssize_t num_batches(py::ssize_t n, py::ssize_t batch_size);
py::ssize_t end_index(py::ssize_t n, py::ssize_t index, py::ssize_t batches,
                      py::ssize_t batch_size);

// Counts of the distinct values of aux, which is left sorted.
py::object custom_unique(py::handle aux);

// A column's values as text with missing cells and "nan" turned into "" (a
// new text array below 10000 values; the column itself, rewritten in place,
// from there on).
py::object replace_nan(py::handle column);

// values.astype("str"), a missing cell (pandas' isnull: None, NaN, NaT,
// pd.NA) read as NaN, that is as "nan".
py::object texts_missing_as_nan(py::handle values);

// texts_missing_as_nan of values with every "nan" turned into the empty text.
py::object texts_without_nan(py::handle values);

// texts as a one-dimensional array of native unicode (itself when it is one,
// else numpy's conversion to "str" of its flattened values).
py::array native_texts(py::handle texts);

// Calls f(const Py_UCS4 *text, py::ssize_t length) for each element of a
// one-dimensional native text array (see native_texts), without its trailing
// NUL padding. f runs no Python code.
template <typename F> void for_each_text(const py::array &texts, F &&f) {
    const py::ssize_t width = texts.itemsize() / 4, step = texts.strides(0), n = texts.shape(0);
    const char *base = static_cast<const char *>(texts.data());
    std::vector<Py_UCS4> cell(static_cast<size_t>(width));  // aligned copy of one element
    for (py::ssize_t i = 0; i < n; ++i) {
        if (width > 0) std::memcpy(cell.data(), base + i * step, static_cast<size_t>(width) * 4);
        py::ssize_t length = width;
        while (length > 0 && cell[static_cast<size_t>(length - 1)] == 0) --length;
        f(static_cast<const Py_UCS4 *>(cell.data()), length);
    }
}

// One text with its characters outside ASCII removed.
py::object replace_unicode(py::handle text);

// Each column of X through replace_nan and every value through
// replace_unicode, into a new object array of whole values.
py::object clean_table(py::handle X);

// The words of a cell: str.split() without arguments; none for a missing
// cell, as for the empty text a NaN is cleaned into.
py::object split_words(py::handle cell);

// The text columns a fit works on: those given (`text_columns`), else those
// an earlier fit found (`text_columns_`); None when neither is there. Fit
// keeps what it uses in `text_columns_` and leaves the parameter as given.
inline py::object text_columns_to_fit(py::handle self) {
    py::object given = self.attr("text_columns");
    return given.is_none() ? py::getattr(self, "text_columns_", py::none()) : given;
}

// The text columns a transform works on: those of the last fit, else those
// given.
inline py::object fitted_text_columns(py::handle self) {
    return py::hasattr(self, "text_columns_") ? self.attr("text_columns_") : self.attr("text_columns");
}

// Binds a setting on the package's behalf (fit, transform, an options
// mapping): get_params keeps reporting the value the caller had set, until
// the caller sets the setting again (see given_settings.cpp).
void bind_setting(py::handle self, const char *name, py::handle value);

// Keeps `given` as the value get_params reports for `name`, for a setter
// that stores another object in its place.
void keep_given(py::handle self, const char *name, py::handle given);

// get_params over the kept values, and __setattr__ dropping a kept value
// when the caller sets the setting.
void def_given_settings(zk::ClassBuilder &cls);

// Runs `step` holding the lock of the first transforms' bookkeeping (naming
// the new columns, fitting a column's PCA): the threads that call a first
// transform at once take turns there, and each checks again under the lock
// whether the step is still to do. Python code may run inside; the lock is
// reentrant.
void under_first_transform_lock(const std::function<void()> &step);

// The module's numpy and a module attribute read at call time.
inline py::object np(const py::module_ &m) { return m.attr("np"); }

}  // namespace prose

namespace prose {

// generate_feature and w2v_for_sentence of Word2VecTransformer.
void add_word2vec_features(zk::ClassBuilder &cls, const py::module_ &m);

}  // namespace prose
