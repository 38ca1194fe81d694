// numpy_whatis in one native pass over an object column of builtin scalars:
// each cell is looked up once in a table of distinct values, whose markers
// and category are worked out once per distinct value.
#include "whatis_parts.hpp"

#include "kernels/arrays.hpp"
#include "kernels/distinct.hpp"
#include "kernels/sorting.hpp"
#include "kernels/scratch.hpp"
#include "kernels/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace array_kit::whatis_parts {

const char *const code_names[code_count] = {"missing",   "char_str",  "date_str",
                                            "int_str",   "float_str", "float_num",
                                            "float_int_num", "int_num", "boolean", "Unknown"};

namespace {

namespace k = zk::kernels;
using k::Tag;
using k::Text;

// The float a float's key (its bits) stands for.
double float_of(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A number as Python compares it: ints (bools as 0 and 1) exactly, floats by
// value. long double holds every int64 and every double exactly.
long double number_of(Tag tag, std::uint64_t key) {
    if (tag == Tag::Float) return float_of(key);
    return static_cast<long double>(static_cast<long long>(key));
}

// A distinct value: the first cell holding it, how many cells do, its key
// (texts: their hash; floats: their bits; ints and bools: their value), the
// markers that match it (a bit per marker) and its type; for a text kept in
// the column, its order key, category and whether it is a lone mark (the
// empty text or one character that is not alphanumeric), read while the
// text is at hand; for a number among texts, where its str() is kept.
struct Entry {
    PyObject *rep;
    py::ssize_t count;
    std::uint64_t key, hash, markers;
    Tag tag;
    Code code = Missing;
    bool lone = false, nul_end = false;
    std::uint8_t span_length = 0;
    std::uint32_t span_at = 0;
    std::uint64_t order = 0;
};

// Whether an entry is null (None or NaN), which a null marker matches.
bool is_null_entry(const Entry &e) {
    return e.tag == Tag::None || (e.tag == Tag::Float && std::isnan(float_of(e.key)));
}

// Reads a text kept in the column: its order key, category and loneness.
void describe(Entry &e, const Text &t) {
    e.order = k::text_order_key(t);
    e.lone = t.length == 0 || (t.length == 1 && !k::is_alnum(t));
    e.nul_end = t.length > 0 && t.at(t.length - 1) == 0;
    const bool dot = has_dot(t);
    e.code = k::text_converts(t, dot) ? (dot ? FloatStr : IntStr) : CharStr;
}

// The distinct values, in order of first appearance, each holding its first
// cell's object.
class Table {
public:
    Table() : entries(k::take_scratch<Entry>()), slots_(k::take_scratch<std::uint64_t>()) {
        slots_.assign(256, 0);
    }
    ~Table() {
        for (const Entry &e : entries) Py_DECREF(e.rep);
        k::give_back(std::move(slots_));
        k::give_back(std::move(entries));
    }

    static std::uint64_t hash(Tag tag, std::uint64_t key) {
        return k::distinct_detail::finish(key + static_cast<std::uint64_t>(tag) * 0x9e3779b97f4a7c15ull);
    }
    void prefetch(std::uint64_t h) const {
        __builtin_prefetch(&slots_[static_cast<size_t>(h) & (slots_.size() - 1)]);
    }

    // The position of o's entry (h: its hash); `fresh` when it was added now.
    size_t find(PyObject *o, Tag tag, std::uint64_t key, std::uint64_t h, bool &fresh) {
        const size_t mask = slots_.size() - 1;
        for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (!slot) {
                Py_INCREF(o);  // held: the column may change under Python code
                entries.push_back(Entry{o, 0, key, h, 0, tag});
                slots_[at] = (h & ~std::uint64_t(0xffffffff)) | entries.size();
                if (entries.size() * 2 > slots_.size()) grow();
                fresh = true;
                return entries.size() - 1;
            }
            if ((slot ^ h) >> 32) continue;
            const size_t i = (slot & 0xffffffff) - 1;
            const Entry &e = entries[i];
            if (e.key == key && e.tag == tag &&
                (tag != Tag::Str || e.rep == o || k::same_text(k::text_of(e.rep), k::text_of(o)))) {
                fresh = false;
                return i;
            }
        }
    }

    std::vector<Entry> entries;

    // Room for `count` values, made at once where a column holds many.
    void reserve(size_t count) {
        entries.reserve(count);
        size_t size = slots_.size();
        while (size < 2 * count) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    void grow() { grow(slots_.size() * (slots_.size() < 65536 ? 4 : 2)); }
    void grow(size_t size) {
        std::vector<std::uint64_t> bigger(size, 0);
        const size_t mask = bigger.size() - 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::uint64_t h = entries[i].hash;
            size_t at = static_cast<size_t>(h) & mask;
            while (bigger[at]) at = (at + 1) & mask;
            bigger[at] = (h & ~std::uint64_t(0xffffffff)) | (i + 1);
        }
        slots_.swap(bigger);
    }
    std::vector<std::uint64_t> slots_;
};

// The markers, as numpy_compute_missing_indicator matches them one by one:
// a null marker matches the null cells, any other the cells equal to it.
class Markers {
public:
    // False for markers other than a list or tuple of at most 64 builtin
    // scalars (ints of 64 bits).
    bool read(py::handle markers) {
        PyTypeObject *t = Py_TYPE(markers.ptr());
        if (t != &PyList_Type && t != &PyTuple_Type) return false;
        snapshot = py::reinterpret_steal<py::tuple>(PySequence_Tuple(markers.ptr()));
        if (!snapshot) throw py::error_already_set();
        if (py::len(snapshot) > 64) return false;
        int bit = 0;
        for (py::handle marker : snapshot) {
            PyObject *o = marker.ptr();
            const Tag tag = k::tag_of(o);
            const std::uint64_t b = std::uint64_t(1) << bit++;
            if (tag == Tag::Other) return false;
            if (k::is_null(o)) {
                nulls_ |= b;
            } else if (tag == Tag::Str) {
                texts_.push_back({k::text_of(o), b});
            } else {
                std::uint64_t key;
                if (!number_key(o, tag, key)) return false;
                numbers_.push_back({number_of(tag, key), b});
            }
        }
        return true;
    }

    std::uint64_t of(const Entry &e) const {
        std::uint64_t found = 0;
        if (e.tag == Tag::Str) {
            const Text t = k::text_of(e.rep);
            for (const auto &m : texts_)
                if (k::same_text(t, m.text)) found |= m.bit;
        } else if (is_null_entry(e)) {
            found = nulls_;
        } else {
            const long double v = number_of(e.tag, e.key);
            for (const auto &m : numbers_)
                if (v == m.value) found |= m.bit;
        }
        return found;
    }

    // The markers a float of a float array matches.
    std::uint64_t of_double(double d) const {
        if (std::isnan(d)) return nulls_;
        std::uint64_t found = 0;
        for (const auto &m : numbers_)
            if (static_cast<long double>(d) == m.value) found |= m.bit;
        return found;
    }

    bool any() const { return py::len(snapshot) > 0; }

    // The markers of the bits, in list order.
    py::list found(std::uint64_t bits) const {
        py::list out;
        for (size_t j = 0; j < py::len(snapshot); ++j)
            if ((bits >> j) & 1) out.append(snapshot[j]);
        return out;
    }

    // The key an exact int (of 64 bits), bool or float is kept under.
    static bool number_key(PyObject *o, Tag tag, std::uint64_t &key) {
        if (tag == Tag::Float) {
            const double d = PyFloat_AS_DOUBLE(o);
            std::memcpy(&key, &d, sizeof key);
            return true;
        }
        if (tag == Tag::Bool) {
            key = o == Py_True;
            return true;
        }
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        key = static_cast<std::uint64_t>(v);
        return !overflow;
    }

    py::tuple snapshot;

private:
    struct TextMarker {
        Text text;
        std::uint64_t bit;
    };
    struct NumberMarker {
        long double value;
        std::uint64_t bit;
    };
    std::vector<TextMarker> texts_;
    std::vector<NumberMarker> numbers_;
    std::uint64_t nulls_ = 0;
};

// A distinct value in sort order, with what the scan reads of it.
struct Ranked {
    std::uint64_t key;  // texts: the order key; numbers: the entry's key
    std::uint32_t entry;
    Tag tag;
    Code code;
    bool lone;
    py::ssize_t count;
};

// Ranks texts into code point order: by their order keys, then each run of
// equal keys by the whole texts.
template <typename TextAt> void sort_texts(std::vector<Ranked> &ranks, TextAt text_at) {
    k::key_sort(ranks, [&](const Ranked &a, const Ranked &b) {
        return k::compare_text(text_at(a.entry), text_at(b.entry)) < 0;
    });
}

// ---- numpy's object sort, replayed up to its first failing comparison ----

// a < b: -1, a > b: 1, else 0, for texts and numbers as Python compares
// them; 2 when a text meets a number (Python's TypeError).
int order(PyObject *a, PyObject *b) {
    const Tag ta = k::tag_of(a), tb = k::tag_of(b);
    if ((ta == Tag::Str) != (tb == Tag::Str)) return 2;
    if (ta == Tag::Str) {
        const int c = k::compare_text(k::text_of(a), k::text_of(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    std::uint64_t ka, kb;
    Markers::number_key(a, ta, ka);
    Markers::number_key(b, tb, kb);
    const long double x = number_of(ta, ka), y = number_of(tb, kb);
    return x < y ? -1 : (x > y ? 1 : 0);
}

struct Failure {
    PyObject *a = nullptr, *b = nullptr;
};

// The first comparison numpy's sort of the n cells v[0 .. n-1] fails at (a
// text with a number), unless give_up() turns true first.
template <typename Cells, typename GiveUp>
Failure first_failure(Cells &&v, py::ssize_t n, GiveUp &&give_up) {
    Failure failure;
    k::numpy_introsort(
        v, n,
        [&](PyObject *a, PyObject *b) {
            if (failure.a) return false;
            const int c = order(a, b);
            if (c == 2) failure = Failure{a, b};
            return c < 0;
        },
        [&] { return failure.a != nullptr || give_up(); });
    return failure;
}

// get_unique_values' warning for a column whose sort failed at a < b: the
// text of Python's error for it and ", Converting to string column". The
// builtin types' few pairs are made once each (and kept for the process).
py::str sort_warning(PyObject *a, PyObject *b) {
    struct Made {
        PyTypeObject *a, *b;
        PyObject *text;
    };
    static std::vector<Made> *made = new std::vector<Made>();
    for (const Made &m : *made)
        if (m.a == Py_TYPE(a) && m.b == Py_TYPE(b)) return py::reinterpret_borrow<py::str>(m.text);
    const int r = PyObject_RichCompareBool(a, b, Py_LT);
    if (r >= 0) throw std::logic_error("a text and a number compared");
    py::error_already_set error;
    py::str text = py::str(error.value()) + py::str(", Converting to string column");
    made->push_back(Made{Py_TYPE(a), Py_TYPE(b), text.inc_ref().ptr()});
    return text;
}

// ---- the scan of the sorted distinct values --------------------------------

// The scan over the distinct values in ascending order (texts or numbers),
// each classified by its value alone.
class Scan {
public:
    Scan(Verdict &v, const std::vector<Ranked> &ranks) : v_(v), ranks_(ranks) { sums_.fill(0); }

    void texts() {
        bool found_nonmissing = false, found_string = false;
        const size_t n = ranks_.size();
        stop_ = n;
        for (size_t i = 0; i < n; ++i) {
            const Ranked &r = ranks_[i];
            if (found_nonmissing && r.lone) {
                stop_ = i;
                break;
            }
            v_.dtype_str = found_ = r.code;
            if (r.code != CharStr) {
                // The texts before the first numeric text become markers.
                if (!v_.found_int && !v_.found_float && found_string) {
                    start_.clear();
                    for (size_t j = 0; j < i; ++j) start_.push_back(j);
                }
                (r.code == IntStr ? v_.found_int : v_.found_float) = found_nonmissing = true;
            } else {
                if (v_.found_float || v_.found_int) start_.push_back(i);
                found_string = true;
            }
            count(r.count);
        }
    }

    void numbers() {
        stop_ = ranks_.size();
        for (const Ranked &r : ranks_) {
            if (r.tag == Tag::Float) {
                take_float(whole(float_of(r.key)), found_, v_.dtype_str);
            } else {
                found_ = v_.dtype_str = r.tag == Tag::Bool ? Boolean : IntNum;
            }
            count(r.count);
        }
    }

    // The objects of the lists (`object_at` must not run the caller's
    // Python code): the start list when `start_wanted`, and the discovered
    // marker returned (none when the scan ran to the end).
    template <typename ObjectAt> py::object lists(ObjectAt object_at, bool start_wanted) {
        if (start_wanted)
            for (size_t j : start_) v_.start_missing.append(object_at(j));
        return stop_ < ranks_.size() ? object_at(stop_) : py::object();
    }

    bool discovered() const { return stop_ < ranks_.size(); }

    // The counts, once the column's number of marker rows is known.
    void finish(long long missing_rows, bool stats, const py::object &count_type) {
        v_.cnt[Missing] += missing_rows;
        if (!stats) return;
        for (int c = 0; c < code_count; ++c) {
            v_.weighted[c] = py::int_(c == Missing ? missing_rows : 0);
            if (touched_[c]) v_.weighted[c] = v_.weighted[c] + count_type(sums_[c]);
        }
    }

private:
    void count(py::ssize_t occurrences) {
        ++v_.cnt[found_];
        sums_[found_] += occurrences;
        touched_[found_] = true;
    }

    Verdict &v_;
    const std::vector<Ranked> &ranks_;
    Code found_ = Missing;
    size_t stop_ = 0;
    std::vector<size_t> start_;
    std::array<long long, code_count> sums_{};
    std::array<bool, code_count> touched_{};
};

// The start list may be written out: the decision can set its flag only for
// a column of one "char_str" value or a discovered marker.
bool start_may_be_wanted(const Verdict &v, bool use_short, bool discovered) {
    return !use_short || v.cnt[CharStr] == 1 || discovered;
}

// The scan's outcome where nothing needs the values' order: the short
// category, no statistics, no discovered marker (no lone mark above the
// least numeric text) and not exactly one "char_str" value, so that no list
// of values is written out. The decision then reads only which categories
// were counted (0, 1 or more of each). False, with nothing done, for any
// other column (the caller then sorts).
template <typename TextAt>
bool unordered_texts(Verdict &v, const std::vector<Ranked> &ranks, TextAt text_at, bool use_short) {
    if (!use_short) return false;
    auto less = [&](const Ranked &a, const Ranked &b) {
        if (a.key != b.key) return a.key < b.key;
        return k::compare_text(text_at(a.entry), text_at(b.entry)) < 0;
    };
    const Ranked *first_number = nullptr, *last = nullptr, *one_text = nullptr;
    std::array<long long, code_count> cnt{};
    for (const Ranked &r : ranks) {
        if (r.code == CharStr) {
            // Equal texts (1 and "1") are one value.
            if (!one_text) one_text = &r;
            else if (cnt[CharStr] == 1 && !k::same_text(text_at(r.entry), text_at(one_text->entry)))
                cnt[CharStr] = 2;
            cnt[CharStr] = std::max<long long>(cnt[CharStr], 1);
        } else {
            cnt[r.code] = std::min<long long>(cnt[r.code] + 1, 2);
            if (!first_number || less(r, *first_number)) first_number = &r;
        }
        if (!last || less(*last, r)) last = &r;
    }
    if (cnt[CharStr] == 1) return false;
    if (first_number)
        for (const Ranked &r : ranks)
            if (r.lone && less(*first_number, r)) return false;
    v.cnt = cnt;
    v.found_int = cnt[IntStr] > 0;
    v.found_float = cnt[FloatStr] > 0;
    if (last) v.dtype_str = last->code;
    return true;
}

// The outcome for numbers of one type, in no order: every value is
// classified alone, and the running category is the same whatever the
// order (floats: "float_num" once any is fractional). False for numbers of
// several types, whose equal values (1, 1.0, True) only a sort finds.
bool unordered_numbers(Verdict &v, const std::vector<Ranked> &ranks) {
    if (ranks.empty()) return false;
    const Tag tag = ranks[0].tag;
    for (const Ranked &r : ranks)
        if (r.tag != tag) return false;
    if (tag != Tag::Float) {
        const Code code = tag == Tag::Bool ? Boolean : IntNum;
        v.cnt[code] = static_cast<long long>(ranks.size());
        v.dtype_str = code;
        return true;
    }
    for (const Ranked &r : ranks) ++v.cnt[whole(float_of(r.key)) ? FloatIntNum : FloatNum];
    v.dtype_str = v.cnt[FloatNum] > 0 ? FloatNum : FloatIntNum;
    return true;
}

// A work vector taken from the thread's scratch and given back.
template <typename T> struct Scratch {
    std::vector<T> v = k::take_scratch<T>();
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    ~Scratch() { k::give_back(std::move(v)); }
};

// A cell's entry, left unset by resize.
struct CellEntry {
    std::uint32_t entry;
    CellEntry() {}
};

// The cells no marker matches, in column order, each read from the cells'
// entries when first asked for (with the entry's object, which compares as
// the cell does).
class KeptCells {
public:
    static constexpr size_t block = 256;

    // kept_before[b]: the kept cells before cell b * block.
    KeptCells(const std::vector<CellEntry> &cells, const std::vector<Entry> &entries,
              const std::vector<std::uint8_t> &marked, const std::vector<py::ssize_t> &kept_before)
        : cells_(cells), entries_(entries), marked_(marked), kept_before_(kept_before) {}

    PyObject *&operator[](py::ssize_t j) {
        auto [it, added] = read_.try_emplace(j, nullptr);
        if (added) it->second = find(j);
        return it->second;
    }

    size_t reads() const { return read_.size(); }

private:
    PyObject *find(py::ssize_t j) const {
        const size_t b = static_cast<size_t>(
            std::upper_bound(kept_before_.begin(), kept_before_.end(), j) - kept_before_.begin() - 1);
        py::ssize_t at = kept_before_[b];
        for (size_t i = b * block;; ++i) {
            const std::uint32_t e = cells_[i].entry;
            if (marked_[e]) continue;
            if (at == j) return entries_[e].rep;
            ++at;
        }
    }

    const std::vector<CellEntry> &cells_;
    const std::vector<Entry> &entries_;
    const std::vector<std::uint8_t> &marked_;
    const std::vector<py::ssize_t> &kept_before_;
    std::unordered_map<py::ssize_t, PyObject *> read_;
};

// Where a cell's value will be looked up, worked out a few cells ahead so
// that the table's memory is asked for early.
struct Pending {
    PyObject *o;
    std::uint64_t key, hash;
    Tag tag;
};

// The outcome for a float64 column, without the statistics: the markers
// it holds, and whether its values (NaN once no marker takes it: when there
// are markers, NaN is a value; without, numpy_whatis leaves it out) are all
// integral. Only whether a category was counted decides.
std::optional<Quick> float_whatis(const py::array &a, py::handle markers) {
    if (k::layout_of(a) != k::Layout::Float64) return std::nullopt;
    Markers plan;
    if (!plan.read(markers)) return std::nullopt;
    const bool any_markers = plan.any();
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    const char *p = static_cast<const char *>(a.data());
    std::uint64_t found = 0;
    py::ssize_t missing_rows = 0;
    bool fractional = false, integral = false;
    for (py::ssize_t i = 0; i < n; ++i) {
        const double d = k::value_at<double>(p + i * step);
        if (any_markers) {
            if (const std::uint64_t bits = plan.of_double(d)) {
                found |= bits;
                ++missing_rows;
                continue;
            }
        } else if (std::isnan(d)) {
            continue;
        }
        (whole(d) ? integral : fractional) = true;
    }
    Quick q;
    q.missing_found = plan.found(found);
    q.kept_rows = n - missing_rows;
    q.distinct_count = (fractional ? 1 : 0) + (integral ? 1 : 0);  // at least
    Verdict &v = q.verdict;
    v.cnt[Missing] = missing_rows;
    v.cnt[FloatNum] = fractional;
    v.cnt[FloatIntNum] = integral;
    if (fractional || integral) v.dtype_str = fractional ? FloatNum : FloatIntNum;
    return q;
}

// The outcome where the decision alone is wanted (the short category, no
// statistics, no values), for a column whose kept cells are all texts or all
// numbers of one type: each cell is classified by itself, with no table of
// distinct values. What unordered_texts and unordered_numbers give is read
// on the way: which categories occur (capped at 2 each: only the statistics
// show the counts), whether one "char_str" value or several, and whether a
// lone mark sorts above the least numeric text. The running category, the
// distinct count and the missing mask are left unset (the statistics and
// the long category read them). nullopt where the sorted values decide (one
// "char_str" value, such a lone mark), where no cell is kept, and for any
// other column.
std::optional<Quick> cellwise_whatis(const py::array &a, const Markers &plan) {
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    const char *p = k::live_data(a, n);
    std::uint64_t found = 0;
    py::ssize_t missing_rows = 0;
    Tag kind = Tag::Other;  // of the kept cells
    std::array<long long, code_count> cnt{};
    // Held: a text's category may call Python's parser (and the garbage
    // collector's finalizers, which may rewrite the column).
    std::array<py::object, code_count> first_of;
    py::object least_number, greatest_lone;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *o = k::object_at(p + i * step);
        Entry e{o, 0, 0, 0, 0, k::tag_of(o)};
        if (e.tag == Tag::Other) return std::nullopt;
        if (e.tag != Tag::Str && e.tag != Tag::None && !Markers::number_key(o, e.tag, e.key))
            return std::nullopt;
        if (const std::uint64_t bits = plan.of(e)) {
            found |= bits;
            ++missing_rows;
            continue;
        }
        if (is_null_entry(e)) return std::nullopt;  // sorted (or failing) as numpy tells
        if (kind == Tag::Other) kind = e.tag;
        if (e.tag != kind) return std::nullopt;
        if (e.tag != Tag::Str) {
            const Code code = e.tag == Tag::Float ? (whole(float_of(e.key)) ? FloatIntNum : FloatNum)
                              : e.tag == Tag::Bool ? Boolean
                                                   : IntNum;
            cnt[code] = 1;
            continue;
        }
        py::object held = py::reinterpret_borrow<py::object>(o);
        Text t = k::text_of(o);
        const bool dot = has_dot(t);
        const Code code = k::text_converts(t, dot) ? (dot ? FloatStr : IntStr) : CharStr;
        p = k::live_data(a, n);  // Python code may have run
        py::object &first = first_of[code];
        if (!first) {
            first = held;
            cnt[code] = 1;
        } else if (cnt[code] == 1 && first.ptr() != o && !k::same_text(t, k::text_of(first.ptr()))) {
            cnt[code] = 2;
        }
        if (code != CharStr &&
            (!least_number || k::compare_text(t, k::text_of(least_number.ptr())) < 0))
            least_number = held;
        const bool lone = t.length == 0 || (t.length == 1 && !k::is_alnum(t));
        if (lone && (!greatest_lone || k::compare_text(t, k::text_of(greatest_lone.ptr())) > 0))
            greatest_lone = held;
    }
    if (kind == Tag::Other || cnt[CharStr] == 1) return std::nullopt;
    if (least_number && greatest_lone &&
        k::compare_text(k::text_of(least_number.ptr()), k::text_of(greatest_lone.ptr())) < 0)
        return std::nullopt;
    Quick q;
    q.missing_found = plan.found(found);
    q.kept_rows = n - missing_rows;
    Verdict &v = q.verdict;
    v.cnt = cnt;
    v.cnt[Missing] += missing_rows;
    v.found_int = cnt[IntStr] > 0;
    v.found_float = cnt[FloatStr] > 0;
    return q;
}

}  // namespace

std::optional<Quick> quick_whatis(py::module_ &m, py::handle X, py::handle markers,
                                  py::handle caller_markers, bool use_short, bool values_wanted,
                                  bool stats) {
    if (!k::is_plain_ndarray(X)) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() != 1) return std::nullopt;
    const char kind = a.dtype().kind();
    if (kind == 'f') return values_wanted ? std::nullopt : float_whatis(a, markers);
    if (kind != 'O') return std::nullopt;
    Markers plan;
    if (!plan.read(markers)) return std::nullopt;
    if (use_short && !values_wanted && !stats)
        if (std::optional<Quick> q = cellwise_whatis(a, plan)) return q;
    const py::ssize_t n = a.shape(0), step = a.strides(0);
    py::array mask;
    bool *mask_at = nullptr;
    if (stats) {
        mask = k::new_bool_array({n});
        mask_at = static_cast<bool *>(mask.mutable_data());
    }

    // One pass: each cell to its distinct value (the entry's number kept
    // per cell), each new value to its markers (and, for a text no marker
    // matches, its category).
    Table table;
    Scratch<CellEntry> cells_scratch;
    std::vector<CellEntry> &cells = cells_scratch.v;
    cells.resize(static_cast<size_t>(n));
    const char *p = k::live_data(a, n);
    // The cells seen last, by object: a cell repeating one of them costs no
    // look at the object itself.
    struct Seen {
        PyObject *o;
        size_t entry;
    };
    int seen_bits = 4;
    while (seen_bits < 12 && (py::ssize_t(1) << seen_bits) < n) ++seen_bits;
    Scratch<Seen> seen_scratch;
    std::vector<Seen> &seen = seen_scratch.v;
    seen.assign(size_t(1) << seen_bits, Seen{nullptr, 0});
    auto seen_at = [&](PyObject *o) -> Seen & {
        const std::uint64_t x = reinterpret_cast<std::uintptr_t>(o) >> 4;
        return seen[(x * 0x9e3779b97f4a7c15ull) >> (64 - seen_bits)];
    };
    // Cells not seen lately are looked up `ahead` such cells after they are
    // read, their table slots asked for meanwhile, and held till then (a
    // text's category may call Python's own parser, and with it the garbage
    // collector, whose finalizers may rewrite the column).
    constexpr size_t ahead = 16;
    struct Waiting {
        Pending c;
        py::ssize_t cell;
    };
    struct Ring {
        Waiting items[ahead];
        size_t first = 0, end = 0;  // the cells waiting, in column order
        ~Ring() {
            for (size_t i = first; i != end; ++i) Py_DECREF(items[i % ahead].c.o);
        }
    } ring;
    bool use_seen = true;
    py::ssize_t seen_hits = 0;
    // The entry of a cell's value (false when the table is full); a new
    // text's category may run Python code.
    auto resolve = [&](const Pending &c, py::ssize_t cell, bool &fresh) {
        const size_t at = table.find(c.o, c.tag, c.key, c.hash, fresh);
        if (fresh) {
            Entry &e = table.entries[at];
            if (table.entries.size() >= 0xffffffffu) return false;
            e.markers = plan.of(e);
            if (!e.markers && e.tag == Tag::Str) describe(e, k::text_of(e.rep));
        }
        // Only held objects: a freed one's address could come back.
        if (use_seen && table.entries[at].rep == c.o) seen_at(c.o) = Seen{c.o, at};
        cells[static_cast<size_t>(cell)].entry = static_cast<std::uint32_t>(at);
        return true;
    };
    auto settle = [&]() {
        const Waiting &w = ring.items[ring.first % ahead];
        bool fresh;
        if (!resolve(w.c, w.cell, fresh)) return false;
        Py_DECREF(w.c.o);
        ++ring.first;
        return true;
    };
    // While the table is small enough to stay in cache, cells are looked up
    // at once (the column's object is held by the table before Python code
    // can run); past that, through the queue.
    constexpr size_t direct_limit = 8192;
    bool direct = true;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *o = k::object_at(p + i * step);
        if (use_seen) {
            const Seen &known = seen_at(o);
            if (known.o == o) {
                cells[static_cast<size_t>(i)].entry = static_cast<std::uint32_t>(known.entry);
                ++seen_hits;
                continue;
            }
            // Cells that seldom repeat an object: the cache is left alone.
            if (i >= 511 && seen_hits < 128) use_seen = false;
        }
        if (i + 32 < n) __builtin_prefetch(k::object_at(p + (i + 32) * step));
        Pending c{o, 0, 0, k::tag_of(o)};
        if (c.tag == Tag::Str) {
            Py_hash_t h = reinterpret_cast<PyASCIIObject *>(o)->hash;
            if (h == -1 && (h = PyObject_Hash(o)) == -1) throw py::error_already_set();
            c.key = static_cast<std::uint64_t>(h);
        } else if (c.tag == Tag::Other ||
                   (c.tag != Tag::None && !Markers::number_key(o, c.tag, c.key))) {
            return std::nullopt;
        }
        c.hash = Table::hash(c.tag, c.key);
        if (direct) {
            bool fresh;
            if (!resolve(c, i, fresh)) return std::nullopt;
            if (fresh) {
                p = k::live_data(a, n);  // Python code may have run
                direct = table.entries.size() < direct_limit;
                // Mostly new values: room for a value per cell left.
                if (!direct && static_cast<py::ssize_t>(direct_limit) * 2 > i)
                    table.reserve(static_cast<size_t>(std::min<py::ssize_t>(n, py::ssize_t(1) << 20)));
            }
            continue;
        }
        table.prefetch(c.hash);
        Py_INCREF(o);
        ring.items[ring.end % ahead] = Waiting{c, i};
        if (++ring.end - ring.first == ahead) {
            if (!settle()) return std::nullopt;
            p = k::live_data(a, n);  // Python code may have run
        }
    }
    while (ring.first != ring.end)
        if (!settle()) return std::nullopt;

    // How many cells hold each value, and the cells a marker matches.
    std::vector<Entry> &entries = table.entries;
    Scratch<py::ssize_t> counts_scratch;
    std::vector<py::ssize_t> &counts = counts_scratch.v;
    counts.assign(entries.size(), 0);
    Scratch<std::uint8_t> marked_scratch;
    std::vector<std::uint8_t> &marked = marked_scratch.v;
    marked.resize(entries.size());
    for (size_t e = 0; e < entries.size(); ++e) marked[e] = entries[e].markers != 0;
    py::ssize_t missing_rows = 0;
    Scratch<py::ssize_t> kept_before_scratch;
    std::vector<py::ssize_t> &kept_before = kept_before_scratch.v;
    for (size_t start = 0; start < static_cast<size_t>(n); start += KeptCells::block) {
        kept_before.push_back(static_cast<py::ssize_t>(start) - missing_rows);
        const size_t end = std::min(static_cast<size_t>(n), start + KeptCells::block);
        if (mask_at) {
            for (size_t i = start; i < end; ++i) {
                const std::uint32_t e = cells[i].entry;
                ++counts[e];
                missing_rows += marked[e];
                mask_at[i] = marked[e];
            }
        } else {
            for (size_t i = start; i < end; ++i) {
                const std::uint32_t e = cells[i].entry;
                ++counts[e];
                missing_rows += marked[e];
            }
        }
    }
    for (size_t e = 0; e < entries.size(); ++e) entries[e].count = counts[e];

    // The markers that occur, and the distinct values of the other cells.
    std::uint64_t found = 0;
    bool texts = false, numbers = false;
    Scratch<Ranked> ranks_scratch;
    std::vector<Ranked> &ranks = ranks_scratch.v;
    ranks.reserve(table.entries.size());
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const Entry &e = table.entries[i];
        found |= e.markers;
        if (e.markers) continue;
        // None and NaN sort (or fail) as only numpy's own sort tells.
        if (is_null_entry(e)) return std::nullopt;
        (e.tag == Tag::Str ? texts : numbers) = true;
        ranks.push_back(Ranked{e.tag == Tag::Str ? e.order : e.key, static_cast<std::uint32_t>(i),
                               e.tag, e.code, e.lone, e.count});
    }
    Quick q;
    q.missing_found = plan.found(found);
    q.kept_rows = n - missing_rows;
    Verdict &v = q.verdict;
    // The scalar type of the counts, which the weighted counts take.
    py::object count_type;
    if (stats) count_type = k::new_int_array({0}).dtype().attr("type");
    auto counts_of = [&](const std::vector<Ranked> &r) {
        py::array c = k::new_int_array({static_cast<py::ssize_t>(r.size())});
        auto *out = static_cast<py::ssize_t *>(c.mutable_data());
        for (size_t i = 0; i < r.size(); ++i) out[i] = r[i].count;
        return c;
    };
    py::object discovered;
    py::object warning;

    if (texts) {
        if (numbers) {
            // np.unique fails to sort texts with numbers: get_unique_values
            // warns with numpy's error and sorts the values' str() instead,
            // equal texts counting together. Everything is read from the
            // column before the warning's handlers run.
            // Read cell by cell: the sort mostly fails within its first
            // comparisons. One that goes on gets all the kept cells.
            constexpr size_t read_limit = 4096;
            KeptCells lazy(cells, entries, marked, kept_before);
            const py::ssize_t kept_rows = n - missing_rows;
            Failure failure = first_failure(lazy, kept_rows, [&] { return lazy.reads() > read_limit; });
            if (!failure.a && lazy.reads() > read_limit) {
                Scratch<PyObject *> kept_scratch;
                std::vector<PyObject *> &kept = kept_scratch.v;
                kept.resize(static_cast<size_t>(kept_rows) + 1);
                size_t kept_count = 0;
                for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                    const std::uint32_t e = cells[i].entry;
                    kept[kept_count] = entries[e].rep;  // compares as the cell does
                    kept_count += !marked[e];
                }
                failure = first_failure(kept.data(), kept_rows, [] { return false; });
            }
            if (!failure.a) return std::nullopt;
            warning = sort_warning(failure.a, failure.b);
        }
        Scratch<char> digits_scratch;
        std::vector<char> &digits = digits_scratch.v;
        for (Ranked &r : ranks) {
            Entry &e = entries[r.entry];
            if (e.tag == Tag::Str) {
                if (numbers && e.nul_end) return std::nullopt;  // numpy drops trailing NULs
                continue;
            }
            // str() of a number, and its category: an int's reads as an int,
            // a float's as a float where it has a dot ("inf", "1e+20" do not).
            char buf[k::float_repr_size];
            size_t len;
            if (e.tag == Tag::Float) {
                len = k::float_repr(float_of(e.key), buf);
                e.code = std::memchr(buf, '.', len) ? FloatStr : CharStr;
            } else if (e.tag == Tag::Bool) {
                len = e.key ? 4 : 5;
                std::memcpy(buf, e.key ? "True" : "False", len);
                e.code = CharStr;
            } else {
                len = static_cast<size_t>(
                    std::to_chars(buf, buf + sizeof buf, static_cast<long long>(e.key)).ptr - buf);
                e.code = IntStr;
            }
            e.span_at = static_cast<std::uint32_t>(digits.size());
            e.span_length = static_cast<std::uint8_t>(len);
            digits.insert(digits.end(), buf, buf + len);
            if (digits.size() >= 0xffffffffu) return std::nullopt;
            e.order = k::text_order_key(Text{buf, static_cast<py::ssize_t>(len), 1});
            r.key = e.order;
            r.code = e.code;
            r.lone = false;
        }
        // The texts of the values; once copied (for the sort of texts with
        // numbers), as code points one after another.
        std::vector<Py_UCS4> points;
        std::vector<std::pair<size_t, py::ssize_t>> copies;
        bool copied = false;
        auto text_at = [&](size_t i) {
            if (copied) return Text{points.data() + copies[i].first, copies[i].second, 4};
            const Entry &e = entries[i];
            if (e.tag == Tag::Str) return k::text_of(e.rep);
            return Text{digits.data() + e.span_at, static_cast<py::ssize_t>(e.span_length), 1};
        };
        // A value of the lists: the column's own object, or (texts of
        // numbers among them) numpy's str_ of the text.
        auto object_at = [&](const Ranked &r) {
            if (!numbers) return py::reinterpret_borrow<py::object>(entries[r.entry].rep);
            const Text t = text_at(r.entry);
            py::str s = py::reinterpret_steal<py::str>(PyUnicode_FromKindAndData(t.kind, t.data, t.length));
            if (!s) throw py::error_already_set();
            py::object o = py::reinterpret_steal<py::object>(
                PyObject_CallOneArg(reinterpret_cast<PyObject *>(k::numpy_str_type()), s.ptr()));
            if (!o) throw py::error_already_set();
            return o;
        };
        if (!values_wanted && unordered_texts(v, ranks, text_at, use_short)) {
            v.cnt[Missing] += missing_rows;
        } else {
            if (numbers) {
                copies.resize(entries.size());
                for (const Ranked &r : ranks) {
                    const Text t = text_at(r.entry);
                    copies[r.entry] = {points.size(), t.length};
                    for (py::ssize_t c = 0; c < t.length; ++c) points.push_back(t.at(c));
                }
                copied = true;
            }
            sort_texts(ranks, text_at);
            py::ssize_t width = 1;
            if (numbers) {
                // Equal texts (1 and "1") are one value.
                size_t kept_ranks = 0;
                for (size_t r = 0; r < ranks.size(); ++r) {
                    if (kept_ranks > 0 && ranks[kept_ranks - 1].key == ranks[r].key &&
                        k::same_text(text_at(ranks[kept_ranks - 1].entry), text_at(ranks[r].entry))) {
                        ranks[kept_ranks - 1].count += ranks[r].count;
                        continue;
                    }
                    ranks[kept_ranks++] = ranks[r];
                    if (values_wanted) width = std::max(width, text_at(ranks[r].entry).length);
                }
                ranks.resize(kept_ranks);
            }
            Scan scan(v, ranks);
            scan.texts();
            discovered = scan.lists([&](size_t r) { return object_at(ranks[r]); },
                                    start_may_be_wanted(v, use_short, scan.discovered()));
            if (values_wanted && numbers) {
                py::array values(py::dtype("U" + std::to_string(width)),
                                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(ranks.size())});
                char *out = static_cast<char *>(values.mutable_data());
                const size_t row = static_cast<size_t>(width) * 4;
                std::memset(out, 0, ranks.size() * row);
                for (size_t r = 0; r < ranks.size(); ++r) {
                    const auto &[at, length] = copies[ranks[r].entry];
                    std::memcpy(out + r * row, points.data() + at, static_cast<size_t>(length) * 4);
                }
                q.values = values;
                q.counts = counts_of(ranks);
            }
            scan.finish(missing_rows, stats, count_type);
        }
    } else {
        if (!values_wanted && unordered_numbers(v, ranks)) {
            v.cnt[Missing] += missing_rows;
        } else {
            // Numbers of one value and different types (1, 1.0, True; both
            // zeros) are one value, which numpy's sort chooses.
            auto value = [](const Ranked &r) { return number_of(r.tag, r.key); };
            std::sort(ranks.begin(), ranks.end(),
                      [&](const Ranked &x, const Ranked &y) { return value(x) < value(y); });
            for (size_t r = 1; r < ranks.size(); ++r)
                if (value(ranks[r - 1]) == value(ranks[r])) return std::nullopt;
            Scan scan(v, ranks);
            scan.numbers();
            scan.finish(missing_rows, stats, count_type);
        }
    }
    if (values_wanted && !q.values) {
        // The column's own objects.
        py::array values = k::new_object_array({static_cast<py::ssize_t>(ranks.size())});
        char *out = static_cast<char *>(values.mutable_data());
        for (size_t r = 0; r < ranks.size(); ++r)
            k::store_object(out + r * sizeof(PyObject *), entries[ranks[r].entry].rep);
        q.values = values;
        q.counts = counts_of(ranks);
    }
    q.distinct_count = static_cast<py::ssize_t>(ranks.size());
    q.missing_mask = mask;
    // Python code may run from here on: nothing of the column is read again.
    if (warning) m.attr("logger").attr("warning")(warning);
    if (discovered) {
        // A tuple of markers (the module's default) is left as it is; the
        // found list carries the marker all the same.
        py::object append = py::getattr(caller_markers, "append", py::none());
        if (!append.is_none()) append(discovered);
        v.weird.append(discovered);
    }
    return q;
}

}  // namespace array_kit::whatis_parts
