#include "sentence_vectors.hpp"

#include "host.hpp"
#include "kernels/arrays.hpp"

namespace prose {
namespace {

// Runs f; an Exception it raises is dropped (the word is skipped), anything
// else (KeyboardInterrupt, SystemExit) goes on to the caller.
template <typename F> void skipping_errors(F &&f) {
    try {
        f();
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
}

py::object keyed_vectors_class() {
    static py::object *cls = new py::object(  // kept for the process
        zk::import("gensim.models.keyedvectors").attr("KeyedVectors"));
    return *cls;
}

}  // namespace

WordTable::WordTable(py::handle model) : model_(model) {}

void WordTable::invalidate() { resolved_ = false; }

void WordTable::resolve() {
    resolved_ = true;
    fast_ = false;
    wv_ = py::object();
    index_ = py::object();
    vectors_ = py::array();
    try {
        wv_ = model_.attr("wv");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        return;
    }
    if (!py::type::of(wv_).is(keyed_vectors_class())) return;
    py::dict own = wv_.attr("__dict__");
    if (!own.contains("key_to_index") || !own.contains("vectors")) return;
    index_ = own["key_to_index"];
    py::object vectors = own["vectors"];
    if (!PyDict_CheckExact(index_.ptr()) || !py::isinstance<py::array>(vectors)) return;
    vectors_ = py::reinterpret_borrow<py::array>(vectors);
    py::dtype dt = vectors_.dtype();
    if (vectors_.ndim() != 2 || vectors_.shape(1) != kVectorSize || dt.kind() != 'f' ||
        (dt.itemsize() != 4 && dt.itemsize() != 8) ||
        zk::kernels::layout_of(vectors_) != (dt.itemsize() == 4 ? zk::kernels::Layout::Float32
                                                                 : zk::kernels::Layout::Float64))
        return;
    single_ = dt.itemsize() == 4;
    auto *descr = py::detail::array_descriptor_proxy(py::detail::array_proxy(vectors_.ptr())->descr);
    type_num_ = descr->type_num;
    byteorder_ = descr->byteorder;
    fast_ = true;
}

bool WordTable::same_geometry() const {
    auto *array = py::detail::array_proxy(vectors_.ptr());
    auto *descr = py::detail::array_descriptor_proxy(array->descr);
    return array->nd == 2 && array->dimensions[1] == kVectorSize && descr->type_num == type_num_ &&
           descr->byteorder == byteorder_;
}

bool WordTable::add_fast(PyObject *word, Sum &sum, long long &count) {
    if (!fast_ || !PyUnicode_CheckExact(word)) return false;
    // The lookup compares the word with keys of the same hash, which runs
    // Python code when a key is not a plain str: that code may change the
    // vectors in place, so their geometry and buffer are read after it.
    PyObject *found = PyDict_GetItemWithError(index_.ptr(), word);
    if (!found) {
        if (!PyErr_Occurred()) return true;  // unknown word: skipped
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        PyErr_Clear();
        return true;
    }
    if (!PyLong_CheckExact(found) || !same_geometry()) return false;
    int overflow = 0;
    const long long row = PyLong_AsLongLongAndOverflow(found, &overflow);
    auto *array = py::detail::array_proxy(vectors_.ptr());
    // A row the vectors lack: wv[word] fails, and the word is skipped.
    if (overflow != 0 || row < 0 || row >= array->dimensions[0]) return true;
    const char *p = array->data + row * array->strides[0];
    const py::ssize_t step = array->strides[1];
    if (single_)
        for (py::ssize_t j = 0; j < kVectorSize; ++j) {
            float v;
            std::memcpy(&v, p + j * step, sizeof v);
            sum[static_cast<size_t>(j)] += static_cast<double>(v);
        }
    else
        for (py::ssize_t j = 0; j < kVectorSize; ++j) {
            double v;
            std::memcpy(&v, p + j * step, sizeof v);
            sum[static_cast<size_t>(j)] += v;
        }
    ++count;
    return true;
}

py::object WordTable::accumulate(py::handle words, Sum &sum, long long &count) {
    py::object vec;  // the general way's accumulator, once a word needs it
    // Taking the next item of another iterable runs Python code, which may
    // rebind the model's tables: they are looked up again for each word.
    const bool plain = PyList_CheckExact(words.ptr()) || PyTuple_CheckExact(words.ptr());
    for (py::handle word : words) {
        if (!plain) invalidate();
        if (!resolved_) resolve();
        if (!vec && add_fast(word.ptr(), sum, count)) continue;
        if (!vec) {
            py::array_t<double> start(kVectorSize);
            std::copy(sum.begin(), sum.end(), start.mutable_data());
            vec = std::move(start);
        }
        skipping_errors([&] {
            if (!wv_) wv_ = model_.attr("wv");
            const int known = PySequence_Contains(wv_.ptr(), word.ptr());
            if (known < 0) throw py::error_already_set();
            if (known == 0) return;
            py::object value = wv_[word];
            PyObject *added = PyNumber_InPlaceAdd(vec.ptr(), value.ptr());
            if (!added) throw py::error_already_set();
            vec = py::reinterpret_steal<py::object>(added);
            ++count;
        });
    }
    if (count == 0) count = 1;
    return vec;
}

py::object WordTable::mean(py::handle words) {
    Sum sum{};
    long long count = 0;
    py::object vec = accumulate(words, sum, count);
    if (vec) return vec / py::int_(count);
    py::array_t<double> out(kVectorSize);
    divide(sum, count, out.mutable_data());
    return std::move(out);
}

void WordTable::mean_into(py::handle words, double *out) {
    Sum sum{};
    long long count = 0;
    py::object vec = accumulate(words, sum, count);
    if (!vec) return divide(sum, count, out);
    py::array_t<double, py::array::c_style | py::array::forcecast> mean(vec / py::int_(count));
    if (mean.ndim() != 1 || mean.shape(0) != kVectorSize)
        zk::raise(PyExc_ValueError, "a sentence vector must hold 50 numbers");
    std::copy(mean.data(), mean.data() + kVectorSize, out);
}

void WordTable::divide(const Sum &sum, long long count, double *out) {
    for (py::ssize_t j = 0; j < kVectorSize; ++j)
        out[j] = sum[static_cast<size_t>(j)] / static_cast<double>(count);
}

}  // namespace prose
