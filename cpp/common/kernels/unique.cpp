#include "kernels/unique.hpp"

#include "kernels/values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace zk::kernels {
namespace {

// ---- grouping by exact type and value --------------------------------------

struct Group {
    PyObject *rep;
    Py_hash_t hash;
    Tag tag;
    py::ssize_t count;
};

std::uint64_t float_bits(PyObject *o) {
    double d = PyFloat_AS_DOUBLE(o);
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Groups entries of builtin scalar types by type and value: equal texts,
// equal ints, floats of equal bits. Python's equality across types (1, 1.0,
// True; 0.0 and -0.0) is not applied here.
class TypedGroups {
public:
    explicit TypedGroups(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2 && capacity < (size_t(1) << 40)) capacity <<= 1;
        slots_.assign(capacity, -1);
    }

    void add(PyObject *o, Tag tag) {
        const Py_hash_t h = hash_of(o, tag);
        size_t mask = slots_.size() - 1;
        size_t at = static_cast<size_t>(h) & mask;
        for (;;) {
            std::int64_t g = slots_[at];
            if (g < 0) break;
            Group &group = groups[static_cast<size_t>(g)];
            if (group.hash == h && group.tag == tag && same(group.rep, o, tag)) {
                ++group.count;
                return;
            }
            at = (at + 1) & mask;
        }
        slots_[at] = static_cast<std::int64_t>(groups.size());
        groups.push_back(Group{o, h, tag, 1});
        if (groups.size() * 2 > slots_.size()) grow();
    }

    std::vector<Group> groups;

private:
    static Py_hash_t hash_of(PyObject *o, Tag tag) {
        switch (tag) {
        case Tag::Float: {
            std::uint64_t x = float_bits(o) * 0x9E3779B97F4A7C15ull;
            return static_cast<Py_hash_t>(x ^ (x >> 29));
        }
        case Tag::Bool: return o == Py_True ? 1 : 0;
        case Tag::None: return 2;
        default: {
            Py_hash_t h = PyObject_Hash(o);
            if (h == -1) throw py::error_already_set();
            std::uint64_t x = static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ull;
            return static_cast<Py_hash_t>(x ^ (x >> 29));
        }
        }
    }

    static bool same(PyObject *a, PyObject *b, Tag tag) {
        if (a == b) return true;
        switch (tag) {
        case Tag::Str: return same_text(text_of(a), text_of(b));
        case Tag::Float: return float_bits(a) == float_bits(b);
        case Tag::Int: {
            int r = PyObject_RichCompareBool(a, b, Py_EQ);
            if (r < 0) throw py::error_already_set();
            return r == 1;
        }
        default: return false;  // True, False and None are singletons
        }
    }

    void grow() {
        std::vector<std::int64_t> bigger(slots_.size() * 2, -1);
        size_t mask = bigger.size() - 1;
        for (size_t g = 0; g < groups.size(); ++g) {
            size_t at = static_cast<size_t>(groups[g].hash) & mask;
            while (bigger[at] >= 0) at = (at + 1) & mask;
            bigger[at] = static_cast<std::int64_t>(g);
        }
        slots_.swap(bigger);
    }

    std::vector<std::int64_t> slots_;
};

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

void heap_sort(PyObject **start, py::ssize_t num) {
    auto at = [start](py::ssize_t k) -> PyObject *& { return start[k - 1]; };  // 1-based
    for (py::ssize_t l = num >> 1; l > 0; --l) {
        PyObject *tmp = at(l);
        py::ssize_t i = l, j = l << 1;
        while (j <= num) {
            if (j < num && compare(at(j), at(j + 1)) < 0) j += 1;
            if (compare(tmp, at(j)) < 0) {
                at(i) = at(j);
                i = j;
                j += j;
            } else {
                break;
            }
        }
        at(i) = tmp;
    }
    while (num > 1) {
        PyObject *tmp = at(num);
        at(num) = at(1);
        num -= 1;
        py::ssize_t i = 1, j = 2;
        while (j <= num) {
            if (j < num && compare(at(j), at(j + 1)) < 0) j++;
            if (compare(tmp, at(j)) < 0) {
                at(i) = at(j);
                i = j;
                j += j;
            } else {
                break;
            }
        }
        at(i) = tmp;
    }
}

int most_significant_bit(py::ssize_t n) {
    int depth = 0;
    while (n > 1) {
        n >>= 1;
        ++depth;
    }
    return depth;
}

// numpy's generic introsort for object arrays (median-of-three quicksort,
// insertion sort below 17 elements, heapsort past the depth limit), with its
// exact sequence of comparisons, so ties and inconsistent orders (NaN) end
// where numpy puts them and the first failing comparison is numpy's.
void numpy_object_sort(std::vector<PyObject *> &v) {
    const py::ssize_t num = static_cast<py::ssize_t>(v.size());
    if (num <= 1) return;
    PyObject **a = v.data();
    struct Frame {
        py::ssize_t pl, pr;
        int depth;
    };
    std::vector<Frame> stack;
    py::ssize_t pl = 0, pr = num - 1;
    int cdepth = most_significant_bit(num) * 2;
    for (;;) {
        if (cdepth < 0) {
            heap_sort(a + pl, pr - pl + 1);
        } else {
            while (pr - pl > 15) {
                py::ssize_t pm = pl + ((pr - pl) >> 1);
                if (compare(a[pm], a[pl]) < 0) std::swap(a[pm], a[pl]);
                if (compare(a[pr], a[pm]) < 0) std::swap(a[pr], a[pm]);
                if (compare(a[pm], a[pl]) < 0) std::swap(a[pm], a[pl]);
                PyObject *vp = a[pm];
                py::ssize_t pi = pl, pj = pr - 1;
                std::swap(a[pm], a[pj]);
                for (;;) {
                    do {
                        ++pi;
                    } while (compare(a[pi], vp) < 0 && pi < pj);
                    do {
                        --pj;
                    } while (compare(vp, a[pj]) < 0 && pj > pi);
                    if (pi >= pj) break;
                    std::swap(a[pi], a[pj]);
                }
                std::swap(a[pi], a[pr - 1]);
                if (pi - pl < pr - pi) {
                    stack.push_back({pi + 1, pr, --cdepth});
                    pr = pi - 1;
                } else {
                    stack.push_back({pl, pi - 1, --cdepth});
                    pl = pi + 1;
                }
            }
            for (py::ssize_t pi = pl + 1; pi <= pr; ++pi) {
                PyObject *vp = a[pi];
                py::ssize_t pj = pi;
                while (pj > pl && compare(vp, a[pj - 1]) < 0) {
                    a[pj] = a[pj - 1];
                    --pj;
                }
                a[pj] = vp;
            }
        }
        if (stack.empty()) break;
        pl = stack.back().pl;
        pr = stack.back().pr;
        cdepth = stack.back().depth;
        stack.pop_back();
    }
}

// ---- results ---------------------------------------------------------------

// Borrowed pointers to the elements of a one-dimensional object array.
std::vector<PyObject *> elements_of(const py::array &v) {
    std::vector<PyObject *> out;
    out.reserve(static_cast<size_t>(v.size()));
    for_each_element(v, [&](const char *p) { out.push_back(object_at(p)); });
    return out;
}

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

Distinct from_groups(std::vector<Group> &groups) {
    std::vector<PyObject *> values;
    std::vector<py::ssize_t> counts;
    for (const Group &g : groups) {
        values.push_back(g.rep);
        counts.push_back(g.count);
    }
    return make_result(values, counts);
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

// Owned references for the span of a replayed sort, whose comparisons may
// run arbitrary Python code.
struct OwnedRefs {
    std::vector<PyObject *> &items;
    explicit OwnedRefs(std::vector<PyObject *> &v) : items(v) {
        for (PyObject *o : items) Py_INCREF(o);
    }
    ~OwnedRefs() {
        for (PyObject *o : items) Py_DECREF(o);
    }
};

// numpy's own way: sort, then keep each element that differs (!=) from the
// one before it.
Distinct sorted_unique(std::vector<PyObject *> items) {
    OwnedRefs hold(items);
    numpy_object_sort(items);
    std::vector<PyObject *> values;
    std::vector<py::ssize_t> counts;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || not_equal(items[i], items[i - 1])) {
            values.push_back(items[i]);
            counts.push_back(1);
        } else {
            ++counts.back();
        }
    }
    return make_result(values, counts);
}

}  // namespace

Distinct unique_objects(const py::array &v) {
    std::vector<PyObject *> items = elements_of(v);
    bool known = true, text = false, number = false, none = false, nan = false;
    for (PyObject *o : items) {
        switch (tag_of(o)) {
        case Tag::Str: text = true; break;
        case Tag::Float:
            number = true;
            nan = nan || std::isnan(PyFloat_AS_DOUBLE(o));
            break;
        case Tag::Int:
        case Tag::Bool: number = true; break;
        case Tag::None: none = true; break;
        case Tag::Other: known = false; break;
        }
        if (!known) break;
    }
    const bool only_texts = known && text && !number && !none;
    const bool only_numbers = known && number && !text && !none && !nan;
    if (only_texts || only_numbers) {
        TypedGroups grouping(items.size() / 4 + 16);
        for (PyObject *o : items) grouping.add(o, tag_of(o));
        std::vector<Group> &groups = grouping.groups;
        if (only_texts) {
            std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
                return PyUnicode_Compare(a.rep, b.rep) < 0;
            });
            return from_groups(groups);
        }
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
    return sorted_unique(std::move(items));
}

bool unique_texts(const py::array &v, Distinct &out) {
    std::vector<PyObject *> items = elements_of(v);
    for (PyObject *o : items)
        if (tag_of(o) == Tag::Other) return false;
    TypedGroups grouping(items.size() / 4 + 16);
    for (PyObject *o : items) grouping.add(o, tag_of(o));

    // numpy's str array: width of the longest text (at least 1), trailing
    // NUL characters dropped from the stored values.
    std::unordered_map<std::u32string, py::ssize_t> counts;
    py::ssize_t width = 1;
    for (const Group &g : grouping.groups) {
        std::u32string text;
        if (g.tag == Tag::Str) {
            Text t = text_of(g.rep);
            text.reserve(static_cast<size_t>(t.length));
            for (py::ssize_t i = 0; i < t.length; ++i) text.push_back(t.at(i));
        } else {
            std::string s = g.tag == Tag::None ? "None" : scalar_text(g.rep, g.tag);
            PyObject *u = PyUnicode_DecodeUTF8(s.data(), static_cast<py::ssize_t>(s.size()),
                                               nullptr);
            if (!u) throw py::error_already_set();
            Text t = text_of(u);
            for (py::ssize_t i = 0; i < t.length; ++i) text.push_back(t.at(i));
            Py_DECREF(u);
        }
        width = std::max(width, static_cast<py::ssize_t>(text.size()));
        while (!text.empty() && text.back() == 0) text.pop_back();
        counts[text] += g.count;
    }
    std::vector<std::pair<std::u32string, py::ssize_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    const py::ssize_t k = static_cast<py::ssize_t>(sorted.size());
    py::array values(py::dtype("U" + std::to_string(width)), std::vector<py::ssize_t>{k});
    char *p = static_cast<char *>(values.mutable_data());
    std::memset(p, 0, static_cast<size_t>(k * width * 4));
    py::array n = new_int_array({k});
    auto *c = static_cast<py::ssize_t *>(n.mutable_data());
    for (py::ssize_t i = 0; i < k; ++i) {
        const std::u32string &text = sorted[static_cast<size_t>(i)].first;
        std::memcpy(p + i * width * 4, text.data(), text.size() * 4);
        c[i] = sorted[static_cast<size_t>(i)].second;
    }
    out = Distinct{values, n};
    return true;
}

}  // namespace zk::kernels
