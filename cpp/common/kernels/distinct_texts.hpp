// A table of the distinct exact str objects of a column, each with a
// payload, found by the text's own (cached) hash and its characters: open
// addressing over slots that double at half full. The table holds a
// reference to each text it keeps; looking one up runs no Python code (the
// hash of an exact str runs none).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zk::kernels {

template <typename Payload> class DistinctTexts {
public:
    struct Entry {
        pybind11::object text;
        Py_hash_t hash;
        Payload payload;
    };

    // The entry of an exact str, or null where it has not been seen.
    Entry *find(PyObject *text, Py_hash_t hash) {
        for (size_t slot = static_cast<size_t>(hash) & mask();; slot = (slot + 1) & mask()) {
            const int64_t at = slots_[slot];
            if (at < 0) return nullptr;
            Entry &e = entries_[static_cast<size_t>(at)];
            if (e.text.ptr() == text || (e.hash == hash && same_characters(e.text.ptr(), text)))
                return &e;
        }
    }

    size_t size() const { return entries_.size(); }

    Entry &add(pybind11::object text, Py_hash_t hash, Payload payload) {
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        entries_.push_back({std::move(text), hash, std::move(payload)});
        place(entries_.size() - 1);
        return entries_.back();
    }

private:
    size_t mask() const { return slots_.size() - 1; }

    static bool same_characters(PyObject *a, PyObject *b) {
        const Py_ssize_t n = PyUnicode_GET_LENGTH(a);
        return n == PyUnicode_GET_LENGTH(b) && PyUnicode_KIND(a) == PyUnicode_KIND(b) &&
               std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b),
                           static_cast<size_t>(n) * PyUnicode_KIND(a)) == 0;
    }

    void place(size_t index) {
        size_t slot = static_cast<size_t>(entries_[index].hash) & mask();
        while (slots_[slot] >= 0) slot = (slot + 1) & mask();
        slots_[slot] = static_cast<int64_t>(index);
    }

    void grow() {
        slots_.assign(slots_.size() * 2, -1);
        for (size_t i = 0; i < entries_.size(); ++i) place(i);
    }

    std::vector<int64_t> slots_ = std::vector<int64_t>(1024, -1);
    std::vector<Entry> entries_;
};

}  // namespace zk::kernels
