#include "kernels/unique.hpp"

#include "kernels/scratch.hpp"
#include "kernels/sorting.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace zk::kernels {
namespace {

// ---- grouping by exact type and value --------------------------------------

// A bijection of 64-bit keys that spreads them over the table (every input
// bit reaches the low bits the table index takes).
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    return x ^ (x >> 33);
}

}  // namespace

namespace {

// Storage for `T` left uninitialised when a vector of it grows.
template <typename T> struct Uninitialised {
    T value;
    Uninitialised() {}
};

// Sorts records by their 64-bit `key`, 11 bits at a time from the least
// significant, skipping the digits that all keys share.
template <typename Record> void radix_sort(std::vector<Record> &v) {
    if (v.size() < 2) return;
    constexpr int bits = 11, digits = 6;
    constexpr size_t buckets = size_t(1) << bits;
    std::uint64_t differ = 0;
    for (const Record &r : v) differ |= r.key ^ v[0].key;
    int used[digits], n_used = 0;
    for (int d = 0; d < digits; ++d)
        if ((differ >> (bits * d)) & (buckets - 1)) used[n_used++] = d;
    if (n_used == 0) return;
    std::vector<std::uint32_t> count(static_cast<size_t>(n_used) * buckets, 0);
    for (const Record &r : v)
        for (int u = 0; u < n_used; ++u)
            ++count[u * buckets + ((r.key >> (bits * used[u])) & (buckets - 1))];
    // The passes move the records to the buffer and back in turn.
    auto buffer = take_scratch<Uninitialised<Record>>();
    buffer.resize(v.size());
    const size_t n = v.size();
    for (int u = 0; u < n_used; ++u) {
        const int shift = bits * used[u];
        std::uint32_t *c = &count[static_cast<size_t>(u) * buckets];
        std::uint32_t offset = 0;
        for (size_t i = 0; i < buckets; ++i) {
            const std::uint32_t here = c[i];
            c[i] = offset;
            offset += here;
        }
        auto at = [&](const Record &r) -> std::uint32_t & { return c[(r.key >> shift) & (buckets - 1)]; };
        if (u % 2 == 0) {
            for (size_t i = 0; i < n; ++i) buffer[at(v[i])++].value = v[i];
        } else {
            for (size_t i = 0; i < n; ++i) v[at(buffer[i].value)++] = buffer[i].value;
        }
    }
    if (n_used % 2 == 1)
        for (size_t i = 0; i < n; ++i) v[i] = buffer[i].value;
    give_back(std::move(buffer));
}

bool text_before(const Group &a, const Group &b) {
    if (a.key != b.key) return a.key < b.key;
    return compare_text(text_of(a.rep), text_of(b.rep)) < 0;
}

// Sorts groups of texts into code point order: by the first eight bytes of
// their UTF-8 forms, then each run of equal beginnings by the whole texts.
void sort_texts(std::vector<Group> &groups) {
    radix_sort(groups);
    auto before = [](const Group &a, const Group &b) {
        return compare_text(text_of(a.rep), text_of(b.rep)) < 0;
    };
    for (size_t i = 0; i < groups.size();) {
        size_t j = i + 1;
        while (j < groups.size() && groups[j].key == groups[i].key) ++j;
        if (j - i > 1)
            std::sort(groups.begin() + static_cast<std::ptrdiff_t>(i),
                      groups.begin() + static_cast<std::ptrdiff_t>(j), before);
        i = j;
    }
}

}  // namespace

// Groups builtin scalars by type and value: equal texts, equal ints, floats
// of equal bits. Python's equality across types (1, 1.0, True; 0.0 and -0.0)
// is not applied here. Floats and ints of 64 bits go to NumberGroups; texts
// and the rest go through this hash table, whose slot for each addition is
// asked for a few additions ahead, so that the scattered reads of the table
// overlap. The table's slots are small (an entry's position and part of its
// hash); the entries lie one after another in order of arrival.
class ValueGroups {
public:
    // What the hash table compares (a member type: ValueGroups has external
    // linkage, so its fields may not use the anonymous namespace).
    enum class Key : std::uint8_t { Text, BigInt, Bool, None };

    ValueGroups() : slots_(take_scratch<std::uint64_t>()), entries_(take_scratch<Entry>()) {
        slots_.assign(1024, 0);
    }
    ~ValueGroups() {
        give_back(std::move(slots_));
        give_back(std::move(entries_));
    }

    void push(PyObject *o, Tag tag) {
        Pending &p = pending_[pushed_ % ahead];
        if (pushed_ >= ahead) insert(p.object, p.hash, p.key, p.tag);
        p.object = o;
        p.tag = tag;
        p.hash = hash_of(o, tag, p.key);
        __builtin_prefetch(&slots_[static_cast<size_t>(p.hash) & (slots_.size() - 1)]);
        ++pushed_;
    }

    // Counts `count` more values in the group at `position`.
    void count_more(size_t position, py::ssize_t count) { entries_[position].count += count; }

    // Adds `o` at once (after those pushed), and gives the position of its
    // group among the groups.
    size_t add_now(PyObject *o, Tag tag) {
        flush();
        Key key;
        const std::uint64_t h = hash_of(o, tag, key);
        return insert(o, h, key, tag);
    }

    void flush() {
        for (size_t i = pushed_ > ahead ? pushed_ - ahead : 0; i < pushed_; ++i) {
            const Pending &p = pending_[i % ahead];
            insert(p.object, p.hash, p.key, p.tag);
        }
        pushed_ = 0;
    }

    bool empty() const { return entries_.empty() && pushed_ == 0; }

    void groups(std::vector<Group> &out) {
        flush();
        out.reserve(out.size() + entries_.size());
        for (const Entry &e : entries_) out.push_back(Group{e.rep, e.count, e.order, e.tag, e.numeric});
    }

private:
    struct Entry {
        std::uint64_t hash;
        PyObject *rep;
        py::ssize_t count;
        std::uint64_t order;  // a text's text_order_key, read while it is at hand
        Key key;
        Tag tag;
        bool numeric;  // a text's may_be_number, likewise
    };

    // A slot is 0 when free, else the entry's position + 1 in its low half
    // and the high half of the entry's hash above.
    static std::uint64_t slot_of(std::uint64_t hash, size_t at) {
        return (hash & ~std::uint64_t(0xffffffff)) | (at + 1);
    }

    size_t insert(PyObject *o, std::uint64_t h, Key key, Tag tag) {
        const size_t mask = slots_.size() - 1;
        for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (!slot) {
                if (tag == Tag::Str) {
                    const Text t = text_of(o);
                    entries_.push_back(Entry{h, o, 1, text_order_key(t), key, tag, may_be_number(t)});
                } else {
                    entries_.push_back(Entry{h, o, 1, 0, key, tag, false});
                }
                const size_t added = entries_.size() - 1;
                slots_[at] = slot_of(h, added);
                if (entries_.size() * 2 > slots_.size()) grow(slots_.size() < 4096 ? 2 : 4);
                return added;
            }
            if ((slot ^ h) >> 32) continue;
            const size_t found = (slot & 0xffffffff) - 1;
            Entry &e = entries_[found];
            if (e.hash == h && e.key == key && same(e.rep, o, key)) {
                ++e.count;
                return found;
            }
        }
    }

    static std::uint64_t hash_of(PyObject *o, Tag tag, Key &key) {
        switch (tag) {
        case Tag::Bool: key = Key::Bool; return o == Py_True ? 1 : 0;
        case Tag::None: key = Key::None; return 2;
        case Tag::Str: {
            key = Key::Text;
            Py_hash_t h = reinterpret_cast<PyASCIIObject *>(o)->hash;
            if (h != -1) return mix(static_cast<std::uint64_t>(h));
            break;
        }
        default: key = Key::BigInt; break;
        }
        Py_hash_t h = PyObject_Hash(o);
        if (h == -1) throw py::error_already_set();
        return mix(static_cast<std::uint64_t>(h));
    }

    static bool same(PyObject *a, PyObject *b, Key key) {
        switch (key) {
        case Key::Text: return a == b || same_text(text_of(a), text_of(b));
        case Key::BigInt: {
            int r = PyObject_RichCompareBool(a, b, Py_EQ);
            if (r < 0) throw py::error_already_set();
            return r == 1;
        }
        default: return true;  // True, False and None are singletons
        }
    }

    // Many distinct values: fewer, larger steps.
    void grow(size_t factor) {
        std::vector<std::uint64_t> bigger(slots_.size() * factor, 0);
        const size_t mask = bigger.size() - 1;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t h = entries_[i].hash;
            size_t at = static_cast<size_t>(h) & mask;
            while (bigger[at]) at = (at + 1) & mask;
            bigger[at] = slot_of(h, i);
        }
        slots_.swap(bigger);
    }

    static constexpr size_t ahead = 8;
    struct Pending {
        PyObject *object;
        std::uint64_t hash;
        Key key;
        Tag tag;
    } pending_[ahead];
    size_t pushed_ = 0;
    std::vector<std::uint64_t> slots_;
    std::vector<Entry> entries_;
};

namespace {

// ---- numpy's object sort, replayed -----------------------------------------

bool less_than(PyObject *a, PyObject *b) {
    int r = PyObject_RichCompareBool(a, b, Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// numpy's comparison of two objects while sorting: a < b, else a > b, else
// equal. numpy stops comparing after the first error and raises it when the
// sort ends; here that error is raised at once.
int compare(PyObject *a, PyObject *b) {
    const Tag ta = tag_of(a), tb = tag_of(b);
    if (ta == Tag::Str && tb == Tag::Str) {
        int c = PyUnicode_Compare(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ta == Tag::Float && tb == Tag::Float) {
        double x = PyFloat_AS_DOUBLE(a), y = PyFloat_AS_DOUBLE(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (less_than(a, b)) return -1;
    int r = PyObject_RichCompareBool(a, b, Py_GT);
    if (r < 0) throw py::error_already_set();
    return r == 1 ? 1 : 0;
}

// numpy's object sort with numpy's comparison, ending at the first error.
void numpy_object_sort(std::vector<PyObject *> &v) {
    numpy_introsort(
        v.data(), static_cast<py::ssize_t>(v.size()),
        [](PyObject *a, PyObject *b) { return compare(a, b) < 0; }, [] { return false; });
}

// ---- results ---------------------------------------------------------------

Distinct make_result(const std::vector<PyObject *> &values,
                     const std::vector<py::ssize_t> &counts) {
    const py::ssize_t k = static_cast<py::ssize_t>(values.size());
    py::array out = new_object_array({k});
    char *p = static_cast<char *>(out.mutable_data());
    for (py::ssize_t i = 0; i < k; ++i)
        store_object(p + i * static_cast<py::ssize_t>(sizeof(PyObject *)), values[i]);
    py::array n = new_int_array({k});
    auto *c = static_cast<py::ssize_t *>(n.mutable_data());
    for (py::ssize_t i = 0; i < k; ++i) c[i] = counts[i];
    return Distinct{out, n};
}

Distinct from_groups(const std::vector<Group> &groups) {
    const py::ssize_t k = static_cast<py::ssize_t>(groups.size());
    py::array out = new_object_array({k});
    char *p = static_cast<char *>(out.mutable_data());
    py::array n = new_int_array({k});
    auto *c = static_cast<py::ssize_t *>(n.mutable_data());
    for (py::ssize_t i = 0; i < k; ++i) {
        store_object(p + i * static_cast<py::ssize_t>(sizeof(PyObject *)), groups[i].rep);
        c[i] = groups[i].count;
    }
    return Distinct{out, n};
}

bool not_equal(PyObject *a, PyObject *b) {
    if (tag_of(a) == Tag::Str && tag_of(b) == Tag::Str)
        return !same_text(text_of(a), text_of(b));
    PyObject *r = PyObject_RichCompare(a, b, Py_NE);
    if (!r) throw py::error_already_set();
    int truth = PyObject_IsTrue(r);
    Py_DECREF(r);
    if (truth < 0) throw py::error_already_set();
    return truth == 1;
}

// numpy's own way: sort, then keep each element that differs (!=) from the
// one before it. The items are sorted apart, so that they stay in column
// order should numpy be asked after a failure. The caller owns the items
// when comparisons may run Python code.
Distinct sorted_unique(const std::vector<PyObject *> &items) {
    std::vector<PyObject *> sorted = take_scratch<PyObject *>();
    sorted.assign(items.begin(), items.end());
    numpy_object_sort(sorted);
    std::vector<PyObject *> values;
    std::vector<py::ssize_t> counts;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || not_equal(sorted[i], sorted[i - 1])) {
            values.push_back(sorted[i]);
            counts.push_back(1);
        } else {
            ++counts.back();
        }
    }
    give_back(std::move(sorted));
    return make_result(values, counts);
}

// UTF-8 of the first n code points of t; lone surrogates are written like
// any other code point, so byte order stays code point order.
void append_utf8(std::string &out, const Text &t, py::ssize_t n) {
    for (py::ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = t.at(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

void decode_utf8(const unsigned char *b, size_t n, Py_UCS4 *out) {
    for (size_t i = 0; i < n;) {
        Py_UCS4 c = b[i];
        if (c < 0x80) {
            i += 1;
        } else if (c < 0xE0) {
            c = ((c & 0x1F) << 6) | (b[i + 1] & 0x3F);
            i += 2;
        } else if (c < 0xF0) {
            c = ((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
            i += 3;
        } else {
            c = ((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6) |
                (b[i + 3] & 0x3F);
            i += 4;
        }
        *out++ = c;
    }
}

}  // namespace

NumberGroups::NumberGroups() : slots_(take_scratch<Slot>()), records_(take_scratch<Number>()) {}

NumberGroups::~NumberGroups() {
    give_back(std::move(slots_));
    give_back(std::move(records_));
}

void NumberGroups::grow() {
    if (used_ > table_limit) {
        // Many distinct numbers: sorting them all beats a large table.
        for (const Slot &slot : slots_)
            for (py::ssize_t c = 0; slot.rep && c < slot.count; ++c)
                records_.push_back(Number{slot.key, slot.rep});
        spilled_ = true;
        return;
    }
    std::vector<Slot> bigger(slots_.size() * 2, Slot{0, nullptr, 0});
    const size_t mask = bigger.size() - 1;
    for (const Slot &slot : slots_) {
        if (!slot.rep) continue;
        size_t at = static_cast<size_t>(spread(slot.key)) & mask;
        while (bigger[at].rep) at = (at + 1) & mask;
        bigger[at] = slot;
    }
    slots_.swap(bigger);
}

void NumberGroups::groups(Tag tag, std::vector<Group> &out) {
    if (!spilled_) {
        const size_t first = out.size();
        for (const Slot &slot : slots_)
            if (slot.rep) out.push_back(Group{slot.rep, slot.count, slot.key, tag});
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                  [](const Group &a, const Group &b) { return a.key < b.key; });
        return;
    }
    radix_sort(records_);
    size_t runs = records_.empty() ? 0 : 1;
    for (size_t i = 1; i < records_.size(); ++i) runs += records_[i].key != records_[i - 1].key;
    out.reserve(out.size() + runs);
    for (size_t i = 0; i < records_.size();) {
        size_t j = i + 1;
        while (j < records_.size() && records_[j].key == records_[i].key) ++j;
        out.push_back(Group{records_[i].rep, static_cast<py::ssize_t>(j - i), records_[i].key, tag});
        i = j;
    }
}

Elements::Elements(size_t expected)
    : table_(std::make_unique<ValueGroups>()), floats_(std::make_unique<NumberGroups>()),
      ints_(std::make_unique<NumberGroups>()) {
    items = take_scratch<PyObject *>();
    items.reserve(expected);
    loose_ = take_scratch<PyObject *>();
    hits_.push_back(0);  // the sink of left_out
    remembered_.push_back(Remembered{nullptr, number_group});
    forget_seen();
}

Elements::~Elements() {
    if (owned_) {
        if (!each_item_owned_) {
            for (size_t id = 1; id < remembered_owned_; ++id) Py_DECREF(remembered_[id].object);
            for (PyObject *o : loose_) Py_DECREF(o);
        }
        for (size_t i = each_item_owned_ ? 0 : owned_from_; i < items.size(); ++i)
            Py_DECREF(items[i]);
    }
    give_back(std::move(items));
    give_back(std::move(loose_));
}

void Elements::own() {
    if (owned_) return;
    if (builtin_) {
        // One reference per distinct object keeps every item alive.
        remembered_owned_ = remembered_.size();
        for (size_t id = 1; id < remembered_owned_; ++id) Py_INCREF(remembered_[id].object);
        for (PyObject *o : loose_) Py_INCREF(o);
    } else {
        // Not tracked past the first element of another type.
        for (PyObject *o : items) Py_INCREF(o);
        each_item_owned_ = true;
    }
    owned_from_ = items.size();
    owned_ = true;
    held_.clear();
    // The objects add_all_unless left out are not among the items: their
    // addresses may be reused once Python code runs.
    forget_seen();
}

void Elements::forget_seen() {
    seen_.assign(64, Seen{nullptr, 0});
    seen_shift_ = 64 - 6;
    seen_used_ = late_misses_ = 0;
}

void Elements::stop_seeing() {
    // Nothing found, nothing added: every element is grouped by value.
    seen_.assign(64, Seen{nullptr, 0});
    seen_shift_ = 64 - 6;
    late_misses_ = 0;
}

void Elements::remember(PyObject *o, std::uint32_t id) {
    if (seen_used_ >= seen_limit) return missed();
    seen_slot(o) = Seen{o, id};
    // At most a quarter full: few lookups go past their first slot.
    if (++seen_used_ * 4 <= seen_.size()) return;
    std::vector<Seen> old(seen_.size() * 2, Seen{nullptr, 0});
    old.swap(seen_);
    --seen_shift_;
    for (const Seen &s : old)
        if (s.object) seen_slot(s.object) = s;
}

Elements::Elements(const py::array &v) : Elements(static_cast<size_t>(v.size())) {
    if (v.ndim() == 1) {
        const char *p = static_cast<const char *>(v.data());
        const py::ssize_t n = v.shape(0), step = v.strides(0);
        for (py::ssize_t i = 0; i < n; ++i) {
            if (i + 16 < n) __builtin_prefetch(object_at(p + (i + 16) * step));
            add(object_at(p + i * step));
        }
    } else {
        for_each_element(v, [&](const char *p) { add(object_at(p)); });
    }
}

void Elements::add_other(PyObject *o) {
    const Tag tag = tag_of(o);
    switch (tag) {
    case Tag::Str: text_ = true; break;
    case Tag::Int:
    case Tag::Bool: number_ = true; break;
    case Tag::None: none_ = true; break;
    case Tag::Float: break;  // added by add_float
    case Tag::Other:
        builtin_ = false;
        table_.reset();
        floats_.reset();
        ints_.reset();
        return;
    }
    if (seen_used_ >= seen_limit || !may_repeat(o)) {
        table_->push(o, tag);
        missed();
        loose(o);
        return;
    }
    const size_t group = table_->add_now(o, tag);
    if (group >= number_group || !remember_new(o, static_cast<std::uint32_t>(group))) loose(o);
}

bool Elements::remember_new(PyObject *o, std::uint32_t group) {
    if (seen_used_ >= seen_limit || hits_.size() >= number_group) {
        missed();
        return false;
    }
    const auto id = static_cast<std::uint32_t>(hits_.size());
    hits_.push_back(0);
    remembered_.push_back(Remembered{o, group});
    remember(o, id);
    return true;
}

void Elements::fold_hits() {
    for (size_t id = left_out + 1; id < hits_.size(); ++id) {
        const py::ssize_t count = hits_[id];
        if (!count) continue;
        const Remembered &r = remembered_[id];
        if (r.group == number_group)
            add_int(r.object, count);
        else
            table_->count_more(r.group, count);
        hits_[id] = 0;
    }
}

bool Elements::table_empty() const { return table_->empty(); }

std::vector<Group> Elements::groups() {
    fold_hits();
    std::vector<Group> out;
    table_->groups(out);
    floats_->groups(Tag::Float, out);
    ints_->groups(Tag::Int, out);
    return out;
}

bool one_type_groups(Elements &e, Tag &tag, std::vector<Group> &groups) {
    if (!e.builtin_ || e.none_ || e.text_ == e.number_) return false;
    auto hold = [&e](const std::vector<Group> &given) {
        if (e.owned_) return;
        e.held_.reserve(e.held_.size() + given.size());
        for (const Group &g : given) e.held_.push_back(py::reinterpret_borrow<py::object>(g.rep));
    };
    if (e.text_) {
        tag = Tag::Str;
        groups = e.groups();
        hold(groups);
        return true;
    }
    // Numbers: no bools or big ints (in the table), no NaN, one type.
    if (e.nan_ || !e.table_empty() || (!e.floats_->empty() && !e.ints_->empty())) return false;
    std::vector<Group> sorted = e.groups();
    tag = sorted.empty() ? Tag::Int : sorted[0].tag;
    // Both zeros are one value, and which of them numpy keeps depends on
    // where its sort leaves them.
    for (size_t i = 1; i < sorted.size(); ++i)
        if (tag == Tag::Float && float_of_key(sorted[i].key) == 0 &&
            float_of_key(sorted[i - 1].key) == 0)
            return false;
    groups.swap(sorted);
    hold(groups);
    return true;
}

void order_texts(std::vector<Group> &groups, size_t first) {
    if (first >= groups.size()) return sort_texts(groups);
    std::partial_sort(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(first),
                      groups.end(), text_before);
}

Distinct distinct_of_groups(Tag tag, std::vector<Group> &groups) {
    if (tag == Tag::Str) sort_texts(groups);
    return from_groups(groups);
}

Distinct unique_objects(Elements &e) {
    Tag tag;
    std::vector<Group> groups;
    if (one_type_groups(e, tag, groups)) return distinct_of_groups(tag, groups);
    const bool only_numbers = e.builtin_ && e.number_ && !e.text_ && !e.none_ && !e.nan_;
    if (only_numbers) {
        std::vector<Group> groups = e.groups();
        std::sort(groups.begin(), groups.end(),
                  [](const Group &a, const Group &b) { return less_than(a.rep, b.rep); });
        bool distinct = true;
        for (size_t i = 1; i < groups.size() && distinct; ++i) {
            int r = PyObject_RichCompareBool(groups[i].rep, groups[i - 1].rep, Py_EQ);
            if (r < 0) throw py::error_already_set();
            distinct = r == 0;
        }
        // Equal numbers of different types (1, 1.0, True): which one numpy
        // keeps depends on where its sort leaves them.
        if (distinct) return from_groups(groups);
    }
    if (!e.builtin_) e.own();  // the comparisons run the elements' Python code
    return sorted_unique(e.items);
}

py::ssize_t distinct_count(const py::array &a) {
    const Layout layout = layout_of(a);
    if (a.ndim() != 1 || !(layout == Layout::Float64 || (layout == Layout::Int && a.itemsize() == 8)))
        return -1;
    // The groups need some object to stand for each number; any will do.
    NumberGroups numbers;
    bool nan = false;
    const char *p = static_cast<const char *>(a.data());
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    const std::uint64_t sign = std::uint64_t(1) << 63;
    for (py::ssize_t i = 0; i < n; ++i) {
        std::uint64_t bits;
        if (layout == Layout::Int) {
            numbers.add(static_cast<std::uint64_t>(value_at<std::int64_t>(p + i * step)) ^ sign,
                        Py_None);
            continue;
        }
        double d = value_at<double>(p + i * step);
        if (d != d) {
            nan = true;
            continue;
        }
        if (d == 0) d = 0;
        std::memcpy(&bits, &d, sizeof bits);
        numbers.add(bits & sign ? ~bits : bits | sign, Py_None);
    }
    std::vector<Group> groups;
    numbers.groups(Tag::Float, groups);
    return static_cast<py::ssize_t>(groups.size()) + (nan ? 1 : 0);
}

Distinct unique_objects(const py::array &v) {
    Elements e(v);
    return unique_objects(e);
}

bool unique_texts(Elements &e, Distinct &out) {
    if (!e.builtin_) return false;
    // numpy's str array: width of the longest text (at least 1), trailing
    // NUL characters dropped from the stored values. Equal texts of values
    // of different types (1 and "1") count together. Texts are kept as
    // UTF-8 bytes (surrogates included), whose byte order is code point
    // order, one after another in one buffer.
    struct Entry {
        std::uint64_t key;  // the first eight bytes, for quick ordering
        size_t offset, size;  // in bytes: the texts together may pass 4 GiB
        py::ssize_t count;
    };
    std::string bytes;
    std::vector<Entry> entries;
    const std::vector<Group> groups = e.groups();
    entries.reserve(groups.size());
    bytes.reserve(groups.size() * 8);
    py::ssize_t width = 1;
    for (size_t i = 0; i < groups.size(); ++i) {
        // The texts lie anywhere in memory.
        if (i + 16 < groups.size()) __builtin_prefetch(groups[i + 16].rep);
        const Group &g = groups[i];
        const size_t offset = bytes.size();
        if (g.tag == Tag::Str) {
            Text t = text_of(g.rep);
            width = std::max(width, t.length);
            py::ssize_t n = t.length;
            while (n > 0 && t.at(n - 1) == 0) --n;
            if (PyUnicode_IS_COMPACT_ASCII(g.rep))
                bytes.append(static_cast<const char *>(t.data), static_cast<size_t>(n));
            else
                append_utf8(bytes, t, n);
        } else {
            int overflow = 1;
            const long long v = g.tag == Tag::Int ? PyLong_AsLongLongAndOverflow(g.rep, &overflow) : 0;
            if (g.tag == Tag::Float) {
                char buf[float_repr_size];
                bytes.append(buf, float_repr(float_of_key(g.key), buf));
            } else if (!overflow) {
                char buf[24];
                bytes.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
            } else {
                bytes += g.tag == Tag::None ? "None" : scalar_text(g.rep, g.tag);  // ASCII
            }
            width = std::max(width, static_cast<py::ssize_t>(bytes.size() - offset));
        }
        Entry entry{0, offset, bytes.size() - offset, g.count};
        entries.push_back(entry);
    }
    const auto *base = reinterpret_cast<const unsigned char *>(bytes.data());
    for (Entry &entry : entries)
        for (size_t b = 0; b < 8; ++b)
            entry.key = (entry.key << 8) | (b < entry.size ? base[entry.offset + b] : 0);
    auto compare = [base](const Entry &a, const Entry &b) {
        const int c = std::memcmp(base + a.offset, base + b.offset, std::min(a.size, b.size));
        return c != 0 ? c : (a.size < b.size ? -1 : (a.size > b.size ? 1 : 0));
    };
    // By the first eight bytes, then each run of equal beginnings by the rest.
    radix_sort(entries);
    for (size_t i = 0; i < entries.size();) {
        size_t j = i + 1;
        while (j < entries.size() && entries[j].key == entries[i].key) ++j;
        if (j - i > 1)
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                      entries.begin() + static_cast<std::ptrdiff_t>(j),
                      [&](const Entry &a, const Entry &b) { return compare(a, b) < 0; });
        i = j;
    }
    size_t k = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (k > 0 && entries[k - 1].key == entries[i].key && compare(entries[k - 1], entries[i]) == 0)
            entries[k - 1].count += entries[i].count;
        else
            entries[k++] = entries[i];
    }

    py::array values(py::dtype("U" + std::to_string(width)),
                     std::vector<py::ssize_t>{static_cast<py::ssize_t>(k)});
    char *p = static_cast<char *>(values.mutable_data());
    std::memset(p, 0, k * static_cast<size_t>(width) * 4);
    py::array n = new_int_array({static_cast<py::ssize_t>(k)});
    auto *c = static_cast<py::ssize_t *>(n.mutable_data());
    for (size_t i = 0; i < k; ++i) {
        decode_utf8(base + entries[i].offset, entries[i].size,
                    reinterpret_cast<Py_UCS4 *>(p + i * static_cast<size_t>(width) * 4));
        c[i] = entries[i].count;
    }
    out = Distinct{values, n};
    return true;
}

}  // namespace zk::kernels
