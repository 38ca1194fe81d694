// MakeDFReady: remembers which columns are numeric and keeps only those.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "dtype_names.hpp"
#include "host.hpp"
#include "transform_support.hpp"

namespace candidate_forge {

using zk::arg;

// Registers MakeDFReady. fit must run before transform, because transform raises ValueError while
// run_ is still None.
void register_make_df_ready(py::module_ &m) {
    zk::ClassBuilder cls(m, "MakeDFReady");
    cls.def("__init__", {arg("self")}, [m](zk::Args &a) -> py::object {
        py::object self = a["self"];
        // The name is "SkReady-" followed by a fresh uuid4 string, so every instance gets a
        // distinct name; uid and long_name are then set to that same string.
        self.attr("name") = py::str("SkReady-") + py::str(m.attr("uuid").attr("uuid4")());
        self.attr("uid") = self.attr("name");
        self.attr("long_name") = self.attr("uid");
        self.attr("run_") = py::none();
        return py::none();
    });
    cls.def("transform", {arg("self"), arg("X"), arg("n_jobs", py::int_(1))},
            [](zk::Args &a) -> py::object {
                py::object self = a["self"], X = a["X"];
                // run_ stays None until fit sets it to True.
                if (self.attr("run_").is_none()) zk::raise(PyExc_ValueError, "MakeDFReady issue");
                try {
                    // Selects every row and the column positions fit recorded. These are
                    // positions, not labels, so X must keep the column order of the frame fit saw.
                    return X.attr("iloc")[py::make_tuple(all_rows(),
                                                         self.attr("numeric_colids_"))];
                } catch (py::error_already_set &e) {
                    if (!e.matches(PyExc_Exception)) throw;
                    // For any Exception, this prints X's width and the kept positions, then
                    // re-raises a chained Exception.
                    zk::print(py::str("present columns: ") +
                              py::str(X.attr("shape")[py::int_(1)]));
                    zk::print(py::str("numeric columns to keep") +
                              py::str(self.attr("numeric_colids_")));
                    py::raise_from(e, PyExc_Exception, "Issue in MakeDFReady.transform");
                    // raise_from only sets the Python error; throwing error_already_set hands that
                    // error back to Python.
                    throw py::error_already_set();
                }
            });
    cls.def("fit", {arg("self"), arg("X"), arg("y")}, [m](zk::Args &a) -> py::object {
        py::object self = a["self"];
        self.attr("run_") = py::bool_(true);
        py::object df = frame_of(m, a["X"]);
        py::list labels(df.attr("columns"));
        py::list numeric;
        // The list is stored on self before it is filled, so the appends below land in
        // numeric_colids_ itself.
        self.attr("numeric_colids_") = numeric;
        for (size_t i = 0; i < labels.size(); ++i) {
            py::int_ position(i);
            // The column is indexed again on each call, so the error report below can print it
            // without keeping it.
            auto column = [&]() -> py::object {
                return df.attr("iloc")[py::make_tuple(all_rows(), position)];
            };
            try {
                // Nullable columns (Int64, Float64) count as their numpy kind.
                py::str dtype_name(zk::compat::numpy_kind(column().attr("dtype")));
                if (zk::contains(m.attr("DataUtils").attr("NumericDataTypes")(), dtype_name))
                    numeric.append(position);
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                zk::print(column());
                zk::print(py::str("colname=") + labels[i]);
            }
        }
        return self;
    });
    cls.finish();
}

}  // namespace candidate_forge
