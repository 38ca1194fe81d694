// The module's text utilities: distinct-value counts, "nan" replacement, row
// batch arithmetic and removal of non-ASCII characters.
#include "definitions.hpp"

#include "function.hpp"
#include "host.hpp"

using zk::arg;

namespace {

// Wraps the new reference a CPython number call returns without adding a reference. A null result
// means Python has already set an exception, which is rethrown here so the caller sees that Python
// error.
py::object number(PyObject *result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

void register_text_utilities(py::module_ &m) {
    zk::def(m, "custom_unique", {arg("aux")},
            [](zk::Args &a) -> py::object { return prose::custom_unique(a["aux"]); },
            "\n    Replaces np.unique(): on large text columns np.unique() ran out of memory.\n"
            "    Gives the same counts as np.unique(aux, return_counts=True) for what is\n"
            "    needed here. Sorts with kind \"stable\" (numpy then picks mergesort or\n"
            "    timsort) for stable results, where np.unique() uses quicksort, and leaves\n"
            "    out the array copies and results that are not used.\n\n"
            "    :param aux: numpy array to be processed\n"
            "    :return: np.array with counts of the unique values in that array\n    ");
    zk::def(m, "replace_nan", {arg("column")},
            [](zk::Args &a) -> py::object { return prose::replace_nan(a["column"]); },
            "Replaces nan in text columns");
    zk::def(m, "_compute_num_batches", {arg("column"), arg("batch_size")},
            [](zk::Args &a) -> py::object {
                // Ceiling division of the row count by batch_size. For example, 10 rows in batches
                // of 4 gives 10 // 4 = 2 with remainder 2, so 3 batches, while 8 rows gives
                // exactly 2. An empty column gives 0 batches, and a batch_size of 0 raises
                // Python's ZeroDivisionError through number().
                py::object n = py::int_(py::len(a["column"]));
                py::object batches = number(PyNumber_FloorDivide(n.ptr(), a["batch_size"].ptr()));
                py::object rest = number(PyNumber_Remainder(n.ptr(), a["batch_size"].ptr()));
                return zk::equals(rest, py::int_(0)) ? batches : batches + py::int_(1);
            });
    zk::def(m, "_compute_end_index",
            {arg("column"), arg("index"), arg("num_batches"), arg("batch_size")},
            [](zk::Args &a) -> py::object {
                // The last batch ends at the column's length and every other batch ends at (index
                // + 1) * batch_size. For example, 10 rows, batch_size 4 and 3 batches give ends 4,
                // 8 and 10.
                py::object last = a["num_batches"] - py::int_(1);
                if (zk::equals(a["index"], last)) return py::int_(py::len(a["column"]));
                return (a["index"] + py::int_(1)) * a["batch_size"];
            });
    zk::def(m, "replace_unicode", {arg("text")},
            [](zk::Args &a) -> py::object { return prose::replace_unicode(a["text"]); },
            "Replaces special characters in text columns");
}
