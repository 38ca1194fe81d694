// SmallDataTextDetector: which columns of a table hold free text, judged on
// random samples of each column.
#include "definitions.hpp"

#include "host.hpp"

#include <cmath>

using zk::arg;
using prose::for_each_text;

namespace {

// Words of one value: stripped of surrounding whitespace, then split at each
// single space (an empty value is one word, two spaces make an empty word).
long long word_count(const Py_UCS4 *text, py::ssize_t n) {
    // Only Py_UNICODE_ISSPACE characters at the ends are trimmed, and only ' ' splits inside. For
    // example, "  a  b " trims to "a  b", whose two spaces give 3 words, and an inner tab or
    // newline adds no word.
    py::ssize_t first = 0, last = n;
    while (first < last && Py_UNICODE_ISSPACE(text[first])) ++first;
    while (last > first && Py_UNICODE_ISSPACE(text[last - 1])) --last;
    long long words = 1;
    for (py::ssize_t k = first; k < last; ++k) words += text[k] == ' ';
    return words;
}

// The mean word count of the values of a text array, leaving out "nan", as
// statistics.mean gives it: an int when whole, else the float of the exact
// quotient.
py::object mean_word_count(const py::module_ &m, py::handle values_as_text) {
    long long total = 0, values = 0;
    for_each_text(prose::native_texts(values_as_text), [&](const Py_UCS4 *cell, py::ssize_t n) {
        // Skips values that are exactly "nan". Callers turn missing cells into that text first, so
        // a literal "nan" value is left out along with them.
        if (n == 3 && cell[0] == 'n' && cell[1] == 'a' && cell[2] == 'n') return;
        total += word_count(cell, n);
        ++values;
    });
    // statistics.mean raises StatisticsError on an empty list, so a sample with no value other
    // than "nan" raises rather than giving 0.
    if (values == 0) return m.attr("statistics").attr("mean")(py::list());  // raises
    // For example, a total of 6 over 3 values gives the int 2, and 7 over 2 gives the float 3.5.
    if (total % values == 0) return py::int_(total / values);
    return py::float_(static_cast<double>(total) / static_cast<double>(values));
}

// Distinct positions in range(population); numpy raises ValueError when size exceeds population.
py::object draw(const py::module_ &m, py::ssize_t population, py::handle size) {
    return m.attr("np").attr("random").attr("choice")(population, size,
                                                      py::arg("replace") = false);
}

// data[:, col], so data must take two-dimensional indexing.
py::object column_of(py::handle data, py::handle col) {
    return data[py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), col)];
}

}  // namespace

void register_small_data_text_detector(py::module_ &m) {
    zk::ClassBuilder cls(m, "SmallDataTextDetector",
                         py::make_tuple(m.attr("BaseEstimator"), m.attr("TransformerMixin")));

    cls.def("_is_text", {arg("self"), arg("column"), arg("return_counts", py::bool_(false)),
                         arg("max_sentences", py::int_(70000))},
            [m](zk::Args &a) -> py::object {
                py::object self = a["self"], np = m.attr("np");
                const bool counts = zk::truthy(a["return_counts"]);
                auto answer = [&](bool flag, py::object mean) -> py::object {
                    if (counts) return py::make_tuple(flag, mean);
                    return py::bool_(flag);
                };
                py::object column = np.attr("asanyarray")(a["column"]);
                const py::ssize_t n = py::len(column);
                py::object limit = a["max_sentences"];
                // The smaller of n and max_sentences, compared in Python: n=100 with the default
                // limit samples 100 positions.
                py::object m_size = py::int_(n) <= limit ? py::object(py::int_(n)) : limit;
                // numpy's choice judges the sample size (a TypeError for a non-integer).
                py::object positions = draw(m, n, m_size);
                const py::ssize_t size = static_cast<py::ssize_t>(py::len(positions));
                py::object sample = prose::texts_without_nan(column[positions]);
                // A sample whose every value parses as float is a numeric column: not text, mean
                // 0. An empty value ("" from a NaN) fails the parse, and errors other than
                // ValueError propagate.
                try {
                    sample.attr("astype")("float");
                    return answer(false, py::int_(0));
                } catch (py::error_already_set &e) {
                    if (!e.matches(PyExc_ValueError)) throw;
                }
                // compute_num_words draws its own subsample of the already drawn sample.
                py::object mean = self.attr("compute_num_words")(sample);
                const py::ssize_t distinct = py::len(prose::custom_unique(sample));
                // Fewer than one distinct value per five sampled reads as categorical: size 100
                // with 19 distinct values gives False.
                if (static_cast<double>(distinct) < static_cast<double>(size) / 5.0)
                    return answer(false, mean);
                // When the mean truncates to one word (1.9 gives 1), repeated values still count
                // as text. With size 100, 40 distinct values give trunc(2.5)=2, so True, while 100
                // distinct single words give 1, so False. Here distinct is at least 1, since an
                // empty sample returned above.
                if (zk::equals(zk::builtin("int")(mean), py::int_(1))) {
                    const double per_value = static_cast<double>(size) / static_cast<double>(distinct);
                    return answer(std::trunc(per_value) != 1.0, mean);
                }
                return answer(true, mean);
            });

    cls.def("_is_sentence", {arg("self"), arg("column"), arg("min_num_words")},
            [](zk::Args &a) -> py::object {
                py::tuple result = zk::builtin("tuple")(
                    a["self"].attr("_is_text")(a["column"], py::arg("return_counts") = true));
                // Mirrors Python's ValueError for unpacking a result that does not hold two items.
                if (result.size() != 2)
                    zk::raise(PyExc_ValueError, "expected 2 values to unpack, got " +
                                                    std::to_string(result.size()));
                if (!zk::truthy(result[0])) return py::bool_(false);
                // Python's round sends halves to even: a mean of 2.5 becomes 2.
                py::object words = zk::builtin("round")(result[1]);
                return py::bool_(words >= a["min_num_words"]);
            });

    cls.def("compute_num_words", {arg("self"), arg("column"), arg("max_sentences", py::int_(100000))},
            [m](zk::Args &a) -> py::object {
                py::object column = m.attr("np").attr("asanyarray")(a["column"]);
                const py::ssize_t n = py::len(column);
                // 30000 values above 100000 rows, else 30% floored: n=25 gives 7, while n=3 gives
                // 0, so the whole column is counted.
                const py::ssize_t size = n > 100000 ? 30000 : 3 * n / 10;
                // Up to 3 values the 30% subsample is empty: count them all.
                py::object values = size > 0 ? py::object(column[draw(m, n, py::int_(size))]) : column;
                // A missing cell reads as NaN, "nan", which the mean leaves out.
                return mean_word_count(m, prose::texts_missing_as_nan(values).attr("ravel")());
            });

    cls.def("detect_string_type", {arg("self"), arg("data")}, [m](zk::Args &a) -> py::object {
        py::object np = m.attr("np"), data = a["data"];
        // apply_along_axis calls _is_text on each column (axis 0), and the boolean result masks
        // the column indices.
        py::object flags = np.attr("apply_along_axis")(a["self"].attr("_is_text"), 0, data);
        return np.attr("arange")(data.attr("shape")[py::int_(1)])[flags];
    });

    cls.def("detect_sentence_type", {arg("self"), arg("data"), arg("min_num_words")},
            [m](zk::Args &a) -> py::object {
                py::object np = m.attr("np"), data = a["data"];
                py::object width = data.attr("shape")[py::int_(1)];
                const py::ssize_t cols = zk::as_count(width);
                py::list flags;
                for (py::ssize_t col = 0; col < cols; ++col)
                    flags.append(py::bool_(zk::truthy(a["self"].attr("_is_sentence")(
                        column_of(data, py::int_(col)), a["min_num_words"]))));
                // dtype bool keeps an empty flag list a boolean mask; without it numpy makes a
                // float array, which cannot index.
                return np.attr("arange")(width)[np.attr("array")(flags, py::arg("dtype") = "bool")];
            });

    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())}, [](zk::Args &a) -> py::object {
        // Stores the detected column indices in text_columns and returns self, so the calls can be
        // chained.
        a["self"].attr("text_columns") = a["self"].attr("detect_string_type")(a["X"]);
        return a["self"];
    });
    cls.finish();
}
