/*
 * Answers `x in container` for a list, tuple, set or frozenset, without Python calls where the
 * items allow it. The Matcher copies the items into a tuple once and sorts each into a text, None,
 * number or opaque reference. A large set holding only texts and None gets a TextSet hash table
 * instead, and other containers or large mixed sets go through PySequence_Contains. When no item
 * is opaque, a CellCodes gives each text an id, and found_ records which codes mean a match. Typed
 * array elements arrive as a double, long long or Text and are compared exactly against the number
 * and text references.
 */
#include "kernels/membership.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zk::kernels {
namespace {

// Python's ==, which may run Python code; an error raised there becomes a C++ exception.
bool rich_equal(PyObject *a, PyObject *b) {
    int r = PyObject_RichCompareBool(a, b, Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// The value of an exact int or bool; false when it does not fit.
bool int_value(PyObject *o, Tag tag, long long &out) {
    // With the Bool tag the value is 1 only for Py_True, without calling the int interface.
    if (tag == Tag::Bool) {
        out = o == Py_True ? 1 : 0;
        return true;
    }
    // An int outside the long long range sets overflow; callers then keep fits false or fall back
    // to rich_equal.
    int overflow = 0;
    out = PyLong_AsLongLongAndOverflow(o, &overflow);
    return overflow == 0;
}

// Items that are all texts (str, numpy str_) or None.
bool texts_only(const py::tuple &items) {
    // None is allowed alongside texts, so a set like {'a', None} still gets the text table; any
    // other item sends the set elsewhere.
    for (py::handle item : items)
        if (!is_plain_text(item.ptr()) && !item.is_none()) return false;
    return true;
}

// A hash of a text's stored code points (equal texts are stored alike).
std::uint64_t text_hash(const Text &t) {
    const auto *b = static_cast<const unsigned char *>(t.data);
    size_t bytes = static_cast<size_t>(t.length) * static_cast<size_t>(t.kind);
    // The seed mixes in length and kind, so texts of other lengths or widths start from different
    // states.
    std::uint64_t h = (static_cast<std::uint64_t>(t.length) * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(t.kind);
    for (; bytes >= 8; bytes -= 8, b += 8) {
        std::uint64_t w;
        std::memcpy(&w, b, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The 1 to 7 remaining bytes are packed low byte first into one word: a 5-character two-byte
    // text hashes bytes 0 to 7, then bytes 8 and 9 here.
    if (bytes) {
        std::uint64_t w = 0;
        for (size_t k = 0; k < bytes; ++k) w |= static_cast<std::uint64_t>(b[k]) << (8 * k);
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    return h ^ (h >> 29);
}

// t stored as Python stores a str, in the narrowest width that holds its
// code points (numpy's str arrays use four bytes for every character): t
// itself when it is, else a copy in `buffer`.
Text stored_as_str(const Text &t, std::vector<unsigned char> &buffer) {
    // A one-byte text is already in the narrowest kind.
    if (t.kind == 1) return t;
    Py_UCS4 top = 0;
    for (Py_ssize_t i = 0; i < t.length; ++i) top = std::max(top, t.at(i));
    const int kind = top < 0x100 ? 1 : top < 0x10000 ? 2 : 4;
    if (kind == t.kind) return t;
    // The copy lives in the caller's buffer and is valid only until that buffer is next reused.
    buffer.resize(static_cast<size_t>(t.length) * static_cast<size_t>(kind));
    for (Py_ssize_t i = 0; i < t.length; ++i) PyUnicode_WRITE(kind, buffer.data(), i, t.at(i));
    return Text{buffer.data(), t.length, kind};
}

}  // namespace

// Duplicates are skipped, so each text is stored once.
void TextSet::add(const Text &text) {
    if (contains(text)) return;
    // The slots double before passing half full, starting at 64: the 33rd text in 64 slots makes
    // 128, and every text is placed again under the new mask.
    if ((texts_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
        for (std::uint32_t k = 0; k < texts_.size(); ++k) place(k);
    }
    // Text keeps a pointer to the bytes; the Matcher's snapshot tuple keeps the str objects they
    // belong to alive.
    texts_.push_back({text_hash(text), text});
    place(static_cast<std::uint32_t>(texts_.size() - 1));
}

void TextSet::place(std::uint32_t k) {
    const size_t mask = slots_.size() - 1;
    size_t at = texts_[k].first & mask;
    while (slots_[at]) at = (at + 1) & mask;
    // Slots hold an index plus one, so 0 marks an empty slot.
    slots_[at] = k + 1;
}

bool TextSet::contains(const Text &stored) const {
    // Before the first add there are no slots to probe.
    if (slots_.empty()) return false;
    // The hash reads the stored bytes: the texts are compared as str stores them.
    thread_local std::vector<unsigned char> buffer;
    // A numpy str element uses four bytes per character; 'ab' is narrowed to one byte per
    // character so its hash and bytes match the str 'ab'.
    const Text text = stored_as_str(stored, buffer);
    const std::uint64_t h = text_hash(text);
    const size_t mask = slots_.size() - 1;
    for (size_t at = h & mask; slots_[at]; at = (at + 1) & mask) {
        const auto &entry = texts_[slots_[at] - 1];
        if (entry.first == h && same_text(entry.second, text)) return true;
    }
    return false;
}

// Compares a float and an int exactly, as Python's == does, without rounding a large int to a
// double.
bool double_equals_int(double value, long long integer) {
    constexpr long long exact = 1LL << 53;
    // Ints within ±2^53 convert to double exactly, so one double compare decides.
    if (integer >= -exact && integer <= exact) return static_cast<double>(integer) == value;
    // Outside [-2^63, 2^63), and for NaN, which fails both tests, no long long can be equal.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
    if (value != std::floor(value)) return false;
    // The double is integral and in range, so the cast is exact: the int 2^60 + 1 against the
    // double 2^60 casts to 2^60 and compares unequal.
    return static_cast<long long>(value) == integer;
}

const PyASCIIObject CellCodes::not_text_{};

CellCodes::CellCodes(bool ask_numbers) {
    static PyObject *const zero = PyFloat_FromDouble(0.0);
    // The static is set only once, so after a failed first creation every later construction
    // throws too.
    if (!zero) throw py::error_already_set();
    zero_float_ = zero;
    // The state bits of a compact ASCII str, built through the bit-fields and kept as one raw word
    // in ascii_state_.
    decltype(PyASCIIObject::state) probe{};
    probe.compact = 1;
    probe.ascii = 1;
    static_assert(sizeof probe == sizeof ascii_state_, "text state is one word");
    std::memcpy(&ascii_state_, &probe, sizeof probe);
    // With ask_numbers, float, int and bool cells get kAsk and go to the caller's ask; without it
    // they get code 0.
    const unsigned numbers = ask_numbers ? kAsk : 0;
    float_code_ = numbers;
    // None's type codes straight to kNone.
    const TypeEntry known[] = {{&PyUnicode_Type, 0, 1, 0},
                               {&PyFloat_Type, numbers, 0, 1},
                               {&PyLong_Type, numbers, 0, 0},
                               {&PyBool_Type, numbers, 0, 0},
                               {Py_TYPE(Py_None), kNone, 0, 0}};
    // A shift of the type's address that gives each a slot of its own.
    for (type_shift_ = 0;; ++type_shift_) {
        // Shifts are tried upward until the five type addresses, shifted and taken mod 64, set
        // five distinct bits: types 0x40 apart collide at shift 0 but differ at shift 6.
        std::uint64_t used = 0;
        for (const TypeEntry &e : known)
            used |= std::uint64_t(1) << ((reinterpret_cast<std::uintptr_t>(e.type) >> type_shift_) & 63);
        if (__builtin_popcountll(used) == 5) break;
        // This bounds the search instead of looping forever.
        if (type_shift_ == 40) throw std::logic_error("builtin types share a slot");
    }
    for (const TypeEntry &e : known)
        types_[(reinterpret_cast<std::uintptr_t>(e.type) >> type_shift_) & 63] = e;
    // Masks and words hold bytes in memory order: the text's characters end
    // the word.
    for (Py_ssize_t n = 1; n <= kShort; ++n) {
        unsigned char bytes[8] = {};
        std::memset(bytes + 8 - n, 0xff, static_cast<size_t>(n));
        std::memcpy(&slots_[n].mask, bytes, 8);
    }
}

std::uint8_t CellCodes::add_text(const Text &text) {
    // Linear search: a text already added returns its id, so repeated items share one id.
    for (const auto &known : texts_)
        if (same_text(known.first, text)) return known.second;
    // Past kMaxTexts a text gets id 0, which found_[0] later marks as not found and which sends
    // its slot to kAsk.
    const auto id = static_cast<std::uint8_t>(texts_.size() < kMaxTexts ? texts_.size() + 1 : 0);
    texts_.emplace_back(text, id);
    const Py_ssize_t n = text.length;
    unsigned char bytes[8] = {};
    bool ascii = true;
    // Reading stops at the first non-ASCII character; for ASCII texts the last characters fill the
    // end of bytes, so 'abc' fills bytes 5 to 7.
    for (Py_ssize_t i = 0; i < n && ascii; ++i) {
        const Py_UCS4 c = text.at(i);
        ascii = c < 128;
        if (i >= n - 8) bytes[8 - n + i] = static_cast<unsigned char>(c);
    }
    // Only texts of the same length and storage can be equal.
    Slot &slot = slots_[(n < 15 ? n : 15) | (ascii ? 0 : 16)];
    // A text of ASCII characters stored otherwise than compact (made by an
    // old interface) is compared in full.
    if (ascii && n > 0) slots_[(n < 15 ? n : 15) | 16].ask = kAsk;
    // k is the first free word place of the two in the slot; 2 means both are taken.
    const int k = slot.id[0] == 0 ? 0 : slot.id[1] == 0 ? 1 : 2;
    // A text that one word compare cannot settle (long, non-ASCII, id 0 or a third of its length)
    // makes the whole slot ask, so such cells get a full comparison.
    if (n > kShort || !ascii || id == 0 || k == 2) {
        slot.ask = kAsk;
        return id;
    }
    std::memcpy(&slot.word[k], bytes, 8);
    slot.id[k] = id;
    return id;
}

Matcher::Matcher(py::handle container)
    : container_(py::reinterpret_borrow<py::object>(container)) {
    PyObject *c = container.ptr();
    PyTypeObject *t = Py_TYPE(c);
    set_semantics_ = t == &PySet_Type || t == &PyFrozenSet_Type;
    const bool known = t == &PyList_Type || t == &PyTuple_Type || t == &PySet_Type ||
                       t == &PyFrozenSet_Type;
    // Sets above kScannedSetSize are not scanned item by item.
    const bool large_set = set_semantics_ && PySet_GET_SIZE(c) > kScannedSetSize;
    if (known) {
        // Later changes to the list or set do not reach the snapshot, while the items it holds
        // stay alive for the refs.
        snapshot_ = py::reinterpret_steal<py::tuple>(PySequence_Tuple(c));
        if (!snapshot_) throw py::error_already_set();
    }
    if (large_set && texts_only(snapshot_)) {
        // Texts (and None) are found in a table of their own.
        text_set_ = std::make_unique<TextSet>();
        for (py::handle item : snapshot_) {
            if (item.is_none()) {
                has_none_ = true;
                continue;
            }
            const Text text = text_of(item.ptr());
            text_set_->add(text);
            // One bit per length below 63 rejects a text whose length no item has before any
            // hashing; longer texts share the long_texts_ flag.
            if (text.length < 63) text_lengths_ |= std::uint64_t(1) << text.length;
            else long_texts_ = true;
        }
        simple_ = true;
        found_[1] = true;
        found_[CellCodes::kNone] = has_none_;
        return;
    }
    // Other container types and large mixed sets are asked through PySequence_Contains for every
    // entry.
    if (!known || large_set) {
        opaque_ = 1;  // every entry goes through the container itself
        generic_ = true;
        return;
    }
    for (py::handle item : snapshot_) {
        PyObject *o = item.ptr();
        Ref ref{o, Ref::Opaque};
        Tag tag = tag_of(o);
        // numpy str_ items count as texts too.
        if (tag == Tag::Str || Py_TYPE(o) == numpy_str_type()) {
            ref.kind = Ref::TextRef;
            ref.text = text_of(o);
            if (ref.text.length < 63) text_lengths_ |= std::uint64_t(1) << ref.text.length;
            else long_texts_ = true;
        } else if (tag == Tag::None) {
            ref.kind = Ref::NoneRef;
            has_none_ = true;
        } else if (tag == Tag::Float) {
            ++numbers_;
            ref.kind = Ref::Number;
            ref.is_float = true;
            ref.d = PyFloat_AS_DOUBLE(o);
        } else if (tag == Tag::Int || tag == Tag::Bool) {
            ++numbers_;
            ref.kind = Ref::Number;
            ref.fits = int_value(o, tag, ref.i);
        } else {
            // Any other item can only be matched through Python's ==.
            ++opaque_;
        }
        refs_.push_back(ref);
    }
    simple_ = opaque_ == 0;
    if (!simple_) return;
    // Number refs make every number cell ask, since CellCodes does not compare them itself.
    codes_ = std::make_unique<CellCodes>(numbers_ > 0);
    for (const Ref &ref : refs_)
        if (ref.kind == Ref::TextRef) found_[codes_->add_text(ref.text)] = true;
    // Code 0 (no text id) never counts as found, even if a text past kMaxTexts set it above.
    found_[0] = false;
    found_[CellCodes::kNone] = has_none_;
}

bool Matcher::equal_known(const Ref &ref, PyObject *entry, Tag tag) const {
    switch (tag) {
    case Tag::Str: return ref.kind == Ref::TextRef && same_text(ref.text, text_of(entry));
    case Tag::Float: {
        if (ref.kind != Ref::Number) return false;
        const double f = PyFloat_AS_DOUBLE(entry);
        // NaN never matches here; callers test identity before this.
        if (ref.is_float) return f == ref.d;
        if (ref.fits) return double_equals_int(f, ref.i);
        // A ref int too big for long long is compared exactly by Python.
        return rich_equal(ref.obj, entry);
    }
    case Tag::Int:
    case Tag::Bool: {
        if (ref.kind != Ref::Number) return false;
        long long v = 0;
        if (!int_value(entry, tag, v)) return rich_equal(ref.obj, entry);
        if (ref.is_float) return double_equals_int(ref.d, v);
        // A ref that did not fit cannot equal an entry that fits.
        return ref.fits && ref.i == v;
    }
    case Tag::None:
    case Tag::Other: break;
    }
    return false;
}

// Without opaque references, the order of the comparisons does not matter:
// none of them can fail or run Python code.
bool Matcher::contains_known(PyObject *entry, Tag tag) const {
    switch (tag) {
    case Tag::Str: {
        const Py_ssize_t n = text_length(entry);
        // Items 'ab' and 'xyz' set bits 2 and 3, so a 5-character cell is rejected here.
        if (n < 63 ? !((text_lengths_ >> n) & 1) : !long_texts_) return false;
        return contains_text(text_of(entry));
    }
    case Tag::None: return has_none_;
    case Tag::Int:
    case Tag::Float:
    case Tag::Bool:
        if (numbers_ == 0) return false;
        // Identity is tried first, so a NaN float that is itself an item is found.
        for (const Ref &ref : refs_)
            if (ref.obj == entry || equal_known(ref, entry, tag)) return true;
        return false;
    case Tag::Other: break;
    }
    return false;
}

bool Matcher::contains_any(PyObject *entry) const {
    const Tag tag = tag_of(entry);
    // Unknown containers, entries of other types, and sets with opaque items go through the
    // container itself.
    const bool through_python = generic_ || tag == Tag::Other || (set_semantics_ && opaque_ > 0);
    // Held: the Python code of a comparison may drop the caller's reference.
    const py::object hold = through_python || opaque_ > 0
                                ? py::reinterpret_borrow<py::object>(entry)
                                : py::object();
    if (through_python) {
        int r = PySequence_Contains(container_.ptr(), entry);
        if (r < 0) throw py::error_already_set();
        return r == 1;
    }
    if (opaque_ == 0) return contains_known(entry, tag);
    // Refs are tried in container order, because an opaque comparison can run code or raise.
    for (const Ref &ref : refs_) {
        if (ref.obj == entry) return true;
        if (ref.kind == Ref::Opaque) {
            if (rich_equal(ref.obj, entry)) return true;
        } else if (equal_known(ref, entry, tag)) {
            return true;
        }
    }
    return false;
}

// Texts and None never equal a float, so only number refs are tried.
bool Matcher::contains_double(double value) const {
    for (const Ref &ref : refs_) {
        if (ref.kind != Ref::Number) continue;
        if (ref.is_float) {
            if (value == ref.d) return true;
        } else if (ref.fits) {
            if (double_equals_int(value, ref.i)) return true;
        } else {
            // A ref int beyond long long is compared by boxing the value as a Python float.
            py::float_ boxed(value);
            if (rich_equal(ref.obj, boxed.ptr())) return true;
        }
    }
    return false;
}

bool Matcher::contains_int(long long value) const {
    for (const Ref &ref : refs_) {
        if (ref.kind != Ref::Number) continue;
        // A ref int that did not fit lies outside long long, so it cannot equal value.
        if (ref.is_float ? double_equals_int(ref.d, value) : (ref.fits && ref.i == value))
            return true;
    }
    return false;
}

bool Matcher::contains_text(const Text &text) const {
    if (text.length < 63 ? !((text_lengths_ >> text.length) & 1) : !long_texts_) return false;
    // A large all-text set is looked up in its hash table; otherwise the text refs are scanned.
    if (text_set_) return text_set_->contains(text);
    for (const Ref &ref : refs_)
        if (ref.kind == Ref::TextRef && same_text(ref.text, text)) return true;
    return false;
}

}  // namespace zk::kernels
