// PreprocessDF: text columns whose values parse as dates become datetime
// columns of a shallow copy; the frame handed in keeps its columns.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "dates.hpp"
#include "host.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;


void register_preprocess_df(py::module_ &m) {
    zk::ClassBuilder cls(m, "PreprocessDF", transformer_bases(m));
    cls.def("__init__", {arg("self")}, [m](zk::Args &a) mutable -> py::object {
        a["self"].attr("uid") = make_uid(m, "T1-", py::str("preproc"));
        return py::none();
    });
    cls.def("transform", {arg("self"), arg("df"), arg("n_jobs", py::int_(1))},
            [m](zk::Args &a) -> py::object {
                py::object source = frame_of(m, a["df"]);
                py::object result = source.attr("copy")(py::arg("deep") = false);
                Py_ssize_t position = -1;
                for (py::handle label : source.attr("columns")) {
                    ++position;
                    if (!zk::compat::is_text_column(result[label])) continue;
                    try {
                        // isetitem: replaces the column of the copy only.
                        result.attr("isetitem")(position, zk::dates::to_datetime(source[label]));
                    } catch (py::error_already_set &e) {
                        if (!e.matches(PyExc_ValueError)) throw;
                    }
                }
                return result;
            });
    cls.def("fit", {arg("self"), arg("X"), arg("y")},
            [](zk::Args &a) -> py::object { return a["self"]; });
    cls.finish();
}

}  // namespace candidate_forge
