// Membership of values in a small collection of reference values, with
// Python's semantics, compared in C++ wherever both sides are builtin scalars.
#pragma once

#include "kernels/values.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zk::kernels {

// What an object element is, as far as marker tests care, told without a
// branch per type and without calling Python: the number of the reference
// text it equals, None, a float NaN, or "ask" when only the full test can
// tell (a type other than str, int, float, bool and None; a text the table
// cannot decide; a number when numbers are among the references).
class CellCodes {
public:
    static constexpr std::uint8_t kNothing = 0;
    static constexpr std::uint8_t kMaxTexts = 60;  // text numbers 1 ... kMaxTexts
    static constexpr std::uint8_t kNone = 61, kNaN = 62, kAsk = 0x80;
    // ASCII texts of up to kShort characters are compared as one word, with
    // up to two reference texts of each such length.
    static constexpr Py_ssize_t kShort = 8;

    // `ask_numbers`: ints, floats and bools are asked.
    explicit CellCodes(bool ask_numbers);

    // The number of a reference text (equal texts share one); 0 when the
    // table is full, and the elements of its length are asked then.
    std::uint8_t add_text(const Text &text);

    // Straight-line code: elements of mixed types in random order would
    // make every branch a guess.
    __attribute__((always_inline)) std::uint8_t code(PyObject *o) const {
        PyTypeObject *t = Py_TYPE(o);
        // What the type says, from a small table (other types: ask).
        const TypeEntry *e = &types_[(reinterpret_cast<std::uintptr_t>(t) >> type_shift_) & 63];
        e = static_cast<const TypeEntry *>(pick(e->type == t, e, &other_type_));
        // Reads go to harmless stand-ins where the element is of another type.
        const auto *s = static_cast<const PyASCIIObject *>(pick(e->text, o, &not_text_));
        const Py_ssize_t n = s->length;
        std::uint32_t state;
        std::memcpy(&state, &s->state, sizeof state);
        // The eight bytes that end where a short text ends (within the
        // object whatever the text is): its characters in the top bytes.
        std::uint64_t word;
        std::memcpy(&word, reinterpret_cast<const char *>(s + 1) + (n < kShort ? n : kShort) - 8,
                    sizeof word);
        const std::size_t kind = static_cast<std::size_t>(n < 15 ? n : 15) |
                                 static_cast<std::size_t>((state & ascii_state_) != ascii_state_) << 4;
        const Slot &slot = slots_[kind];
        word &= slot.mask;
        unsigned code = (slot.id[0] & -static_cast<unsigned>(word == slot.word[0])) |
                        (slot.id[1] & -static_cast<unsigned>(word == slot.word[1]));
        const auto *f = static_cast<const PyFloatObject *>(pick(e->floating, o, zero_float_));
        code |= kNaN & -static_cast<unsigned>(f->ob_fval != f->ob_fval);
        return static_cast<std::uint8_t>(code | e->code | slot.ask);
    }

    // code(o) of a float o.
    __attribute__((always_inline)) std::uint8_t float_code(PyObject *o) const {
        const double d = PyFloat_AS_DOUBLE(o);
        return static_cast<std::uint8_t>(float_code_ | (kNaN & -static_cast<unsigned>(d != d)));
    }

private:
    // Slots by kind of element: bits 0-3 the length of a text (15: 15 or
    // more), bit 4 set for a text other than compact ASCII (no text of
    // length 0 is: slot 16 stands for anything but a text).
    struct Slot {
        std::uint64_t mask = 0;     // the bytes of the text
        std::uint64_t word[2] = {}; // reference texts of the kind
        unsigned id[2] = {};        // their numbers (0: none)
        unsigned ask = 0;           // kAsk: the word cannot tell
    };
    // A builtin type and what it says of its objects: the bits of their
    // code it decides, and whether they are texts or floats.
    struct TypeEntry {
        PyTypeObject *type = nullptr;
        unsigned code = kAsk;
        unsigned text = 0, floating = 0;
    };

    // a when `which` is 1, b when it is 0, without a branch (compilers
    // like to turn a plain ?: into one).
    __attribute__((always_inline)) static const void *pick(unsigned which, const void *a,
                                                           const void *b) {
#if defined(__x86_64__)
        asm("test %2, %2\n\tcmovne %1, %0" : "+r"(b) : "r"(a), "r"(which) : "cc");
        return b;
#else
        const std::uintptr_t m = -static_cast<std::uintptr_t>(which);
        return reinterpret_cast<const void *>((reinterpret_cast<std::uintptr_t>(a) & m) |
                                              (reinterpret_cast<std::uintptr_t>(b) & ~m));
#endif
    }

    static const PyASCIIObject not_text_;  // length 0, not compact: slot 16
    PyObject *zero_float_;                 // 0.0 (kept for the process)
    TypeEntry other_type_;
    std::uint32_t ascii_state_ = 0;  // the state bits of a compact ASCII text
    unsigned type_shift_ = 0;
    unsigned float_code_ = 0;  // the code bits every float gets
    TypeEntry types_[64];
    Slot slots_[64];
    std::vector<std::pair<Text, std::uint8_t>> texts_;  // every reference text and its number
};

// A set of str texts, found by their code points whatever the width they
// are looked up in (the texts are viewed: their owner keeps them).
class TextSet {
public:
    void add(const Text &text);
    bool contains(const Text &text) const;

private:
    void place(std::uint32_t k);
    std::vector<std::pair<std::uint64_t, Text>> texts_;  // hash, text
    std::vector<std::uint32_t> slots_;                   // 1 + index in texts_, 0: free
};

class Matcher {
public:
    static constexpr Py_ssize_t kScannedSetSize = 8;

    // `container` holds the references; the matcher keeps it and a snapshot
    // of its items, so Python code run while matching (an entry's __hash__
    // or __eq__) may change or free the caller's container. In a set
    // an entry is found as a set finds it (hash, then identity or ==); in a
    // list or tuple as they find it (identity or == with each item, in
    // order); any other container is asked itself. A set of more than
    // kScannedSetSize entries is asked itself too (its hash table beats a
    // scan), unless it holds texts and None only: those go to a table.
    explicit Matcher(py::handle container);

    // `entry in container`; raises what Python would raise.
    __attribute__((always_inline)) bool contains(PyObject *entry) const {
        PyTypeObject *t = Py_TYPE(entry);
        if (simple_) {
            if (t == &PyUnicode_Type) {
                const Py_ssize_t n = text_length(entry);
                if (n < 63 ? !((text_lengths_ >> n) & 1) : !long_texts_) return false;
                return contains_text(text_of(entry));
            }
            if (numbers_ == 0 && (t == &PyFloat_Type || t == &PyLong_Type)) return false;
        }
        return contains_any(entry);
    }

    // contains(entry) runs no Python code (so cannot change what the caller
    // holds): builtin scalar entries and references other than opaque ones.
    bool answers_natively(PyObject *entry) const {
        return opaque_ == 0 && tag_of(entry) != Tag::Other;
    }

    // The same for entries read from typed numpy buffers (fresh Python
    // scalars, so never identical to a reference). Valid only when
    // `typed_ok()`.
    bool typed_ok() const { return opaque_ == 0; }
    bool contains_double(double value) const;
    bool contains_int(long long value) const;
    bool contains_text(const Text &text) const;
    bool has_none() const { return has_none_; }

    // The codes of object elements against the references, where a code
    // other than kAsk tells the answer (found(code)); nothing when every
    // element must be asked through contains().
    const CellCodes *codes() const { return codes_.get(); }
    // The same for a large set of texts: code 1 for a text found.
    bool set_coded() const { return text_set_ != nullptr; }
    __attribute__((always_inline)) std::uint8_t code(PyObject *o) const {
        PyTypeObject *t = Py_TYPE(o);
        if (t == &PyUnicode_Type) return contains_text(text_of(o)) ? 1 : 0;
        if (t == &PyFloat_Type) return float_code(o);
        if (t == &PyLong_Type || t == &PyBool_Type) return 0;
        return o == Py_None ? CellCodes::kNone : CellCodes::kAsk;
    }
    __attribute__((always_inline)) std::uint8_t float_code(PyObject *o) const {
        const double d = PyFloat_AS_DOUBLE(o);
        return d != d ? CellCodes::kNaN : 0;
    }
    bool found(std::uint8_t code) const { return found_[code & 63]; }
    const std::array<bool, 64> &answers() const { return found_; }

private:
    struct Ref {
        PyObject *obj;
        enum Kind { TextRef, NoneRef, Number, Opaque } kind;
        Text text{};
        bool is_float = false;  // Number: a float (value in d) or an int
        double d = 0;
        bool fits = false;  // Number int: value fits in long long
        long long i = 0;
    };

    bool equal_known(const Ref &ref, PyObject *entry, Tag tag) const;
    bool contains_known(PyObject *entry, Tag tag) const;
    bool contains_any(PyObject *entry) const;

    py::object container_;
    py::tuple snapshot_;  // owns every reference in refs_
    bool set_semantics_;
    std::vector<Ref> refs_;
    int opaque_ = 0;
    int numbers_ = 0;
    std::uint64_t text_lengths_ = 0;  // bit n: a text reference of length n (n < 63)
    bool long_texts_ = false;         // a text reference of length 63 or more
    bool generic_ = false;
    bool simple_ = false;  // builtin scalar references only
    bool has_none_ = false;
    std::unique_ptr<CellCodes> codes_;
    std::unique_ptr<TextSet> text_set_;
    std::array<bool, 64> found_{};
};

// Python's == between an exact float or int (or bool) and a reference number.
bool double_equals_int(double value, long long integer);

}  // namespace zk::kernels
