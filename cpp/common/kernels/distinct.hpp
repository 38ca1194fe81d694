// One answer per distinct value of a column: a cell whose value was seen
// before costs one hash lookup instead of the work of its answer.
#pragma once

#include "kernels/values.hpp"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zk::kernels {

// An exact str's value as a lookup key: its length, kind and bytes as
// CPython stores them (each str in its narrowest kind, so equal strs give
// equal keys), with a hash. Texts of up to 16 bytes are held whole in two
// words; longer ones are compared through their bytes.
struct TextKey {
    std::uint64_t hash = 0;
    std::uint64_t w0 = 0, w1 = 0;
    Py_ssize_t length = 0;
    int kind = 0;
    const void *data = nullptr;  // the bytes (of the str the key was made from)

    explicit TextKey(const Text &t);
    TextKey() = default;

    bool operator==(const TextKey &o) const {
        if (hash != o.hash || length != o.length || kind != o.kind || w0 != o.w0 || w1 != o.w1)
            return false;
        const std::size_t n = bytes();
        return n <= 16 || std::memcmp(data, o.data, n) == 0;
    }
    std::size_t bytes() const { return static_cast<std::size_t>(length) * static_cast<std::size_t>(kind); }
};

namespace distinct_detail {

inline std::uint64_t load8(const unsigned char *p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline std::uint64_t load4(const unsigned char *p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline std::uint64_t finish(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

std::uint64_t long_text_hash(const unsigned char *p, std::size_t n, std::uint64_t seed);

}  // namespace distinct_detail

inline TextKey::TextKey(const Text &t) : length(t.length), kind(t.kind), data(t.data) {
    using namespace distinct_detail;
    const auto *p = static_cast<const unsigned char *>(t.data);
    const std::size_t n = bytes();
    // Every byte of a short text lands in w0/w1 (the loads overlap rather
    // than read past its end), so short keys of one length are equal
    // exactly when their words are.
    if (n >= 8) {
        w0 = load8(p);
        w1 = load8(p + (n <= 16 ? n - 8 : 8));
    } else if (n >= 4) {
        w0 = load4(p) | (load4(p + n - 4) << 32);
    } else if (n > 0) {
        w0 = p[0] | (std::uint64_t(p[n / 2]) << 8) | (std::uint64_t(p[n - 1]) << 16);
    }
    const std::uint64_t seed =
        0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(t.length) * 4 + static_cast<std::uint64_t>(t.kind));
    if (n > 16) {
        hash = long_text_hash(p, n, seed);
    } else {
        std::uint64_t h = (seed ^ w0) * 0xFF51AFD7ED558CCDull;
        h = (h ^ (h >> 29) ^ w1) * 0xC4CEB9FE1A85EC53ull;
        hash = finish(h);
    }
}

// Answers (of type V) remembered per key object. A cell finds its key by
// identity first (the pointer), then, for an exact str, by value (length,
// kind and code points, as str's == compares them). Every other object
// matches by identity only. The memo owns its keys (a new reference each),
// so a key is never freed and its address never reused while the memo
// lives, whatever Python code runs meanwhile. Needs the interpreter lock.
//
// A column whose cells are mostly distinct gains nothing: after enough
// lookups with few hits the memo turns itself off (active() false) and the
// caller works per cell.
template <typename V> class DistinctMemo {
public:
    // trial_misses: the misses after which a memo whose lookups mostly
    // missed turns off; small where an answer costs little more than a
    // lookup.
    explicit DistinctMemo(std::size_t trial_misses = std::size_t(1) << 15)
        : trial_misses_(trial_misses) {
        reset_tables(16);
    }
    DistinctMemo(const DistinctMemo &) = delete;
    DistinctMemo &operator=(const DistinctMemo &) = delete;
    ~DistinctMemo() {
        for (Entry &entry : entries_) Py_DECREF(entry.key);
    }

    bool active() const { return active_; }

    // The answer remembered for o, or nullptr.
    V *find(PyObject *o) {
        ++lookups_;
        pending_text_ = Py_TYPE(o) == &PyUnicode_Type;
        // A str is found by value anyway: its identity is tried first only
        // while that pays (while cells often repeat the key objects).
        if (!pending_text_ || by_identity_) {
            for (std::size_t i = pointer_slot(o);; i = (i + 1) & mask_) {
                const PointerSlot &s = pointers_[i];
                if (s.key == o) {
                    ++identity_hits_;
                    return &entries_[s.entry].value;
                }
                if (!s.key) break;
            }
        }
        if (!pending_text_) return nullptr;
        pending_ = TextKey(text_of(o));
        const auto tag = static_cast<std::uint32_t>(pending_.hash >> 32);
        for (std::size_t i = pending_.hash & mask_;; i = (i + 1) & mask_) {
            const ValueSlot &s = values_[i];
            if (s.entry == 0) break;
            if (s.tag != tag) continue;
            Entry &entry = entries_[s.entry - 1];
            if (entry.text == pending_) {
                if (by_identity_ && ++value_hits_ >= kTrialValueHits && identity_hits_ < value_hits_ / 8)
                    by_identity_ = false;
                return &entry.value;
            }
        }
        return nullptr;
    }

    // Remembers `value` for o, which the last find() did not know; returns
    // the stored answer (valid until the next add()).
    V &add(PyObject *o, V value) {
        ++misses_;
        Py_INCREF(o);
        entries_.push_back(Entry{o, pending_text_ ? pending_ : TextKey(), pending_text_, std::move(value)});
        if (entries_.size() * 4 > mask_ + 1) {  // a quarter full at most: most lookups probe once
            reset_tables((mask_ + 1) * 2);
        } else {
            index(entries_.size() - 1);
        }
        if ((misses_ >= trial_misses_ && misses_ * 2 > lookups_) || entries_.size() >= kMaxEntries)
            active_ = false;  // mostly distinct so far: stop remembering
        return entries_.back().value;
    }

    // The answer for o: the remembered one, or compute() remembered from
    // now on (while the memo is active; after that, kept only until the
    // next call). compute() may run Python code only if the caller keeps o
    // alive across it.
    template <typename F> const V &answer(PyObject *o, F &&compute) {
        if (active_) {
            if (V *known = find(o)) return *known;
            return add(o, compute());
        }
        latest_ = compute();
        return latest_;
    }

private:
    static constexpr std::size_t kMaxEntries = std::size_t(1) << 30;
    // Cells found by value after which identity is no longer tried first
    // for strs, unless it found at least one in eight as often.
    static constexpr std::size_t kTrialValueHits = 1024;

    struct Entry {
        PyObject *key;  // owned
        TextKey text;   // the key's value, when by_value
        bool by_value;
        V value;
    };
    struct PointerSlot {
        PyObject *key = nullptr;
        std::uint32_t entry = 0;
    };
    struct ValueSlot {
        std::uint32_t entry = 0;  // entry index + 1, 0 for an empty slot
        std::uint32_t tag = 0;    // the high half of the entry's hash
    };

    std::size_t pointer_slot(PyObject *o) const {
        const auto bits = reinterpret_cast<std::uintptr_t>(o) >> 4;
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }

    void index(std::size_t e) {
        const Entry &entry = entries_[e];
        std::size_t i = pointer_slot(entry.key);
        while (pointers_[i].key) i = (i + 1) & mask_;
        pointers_[i] = PointerSlot{entry.key, static_cast<std::uint32_t>(e)};
        if (!entry.by_value) return;
        i = entry.text.hash & mask_;
        while (values_[i].entry) i = (i + 1) & mask_;
        values_[i] = ValueSlot{static_cast<std::uint32_t>(e + 1),
                               static_cast<std::uint32_t>(entry.text.hash >> 32)};
    }

    void reset_tables(std::size_t capacity) {
        mask_ = capacity - 1;
        pointers_.assign(capacity, PointerSlot{});
        values_.assign(capacity, ValueSlot{});
        for (std::size_t e = 0; e < entries_.size(); ++e) index(e);
    }

    std::vector<Entry> entries_;
    std::vector<PointerSlot> pointers_;
    std::vector<ValueSlot> values_;
    std::size_t trial_misses_;
    std::size_t mask_ = 0;
    std::size_t lookups_ = 0, misses_ = 0, identity_hits_ = 0, value_hits_ = 0;
    bool by_identity_ = true;
    TextKey pending_;  // the value of the last str find() did not know
    bool pending_text_ = false;
    bool active_ = true;
    V latest_{};
};

}  // namespace zk::kernels
