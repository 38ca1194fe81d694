// numpy_sample_rows: whether and how to sample, from the size argument and
// the learning type.
#include "row_subsetter.hpp"

#include "annotations.hpp"
#include "function.hpp"
#include "host.hpp"

using zk::arg;

// Returns X and y, sampled or whole, plus their row positions unless return_sampled_indices is
// falsy; y comes back as None when it was None.
void def_numpy_sample_rows(py::module_ &m) {
    py::object f = zk::def(
        m, "numpy_sample_rows",
        {arg("X"), arg("y"), arg("train_sample_rows_test_size"), arg("learning_type"),
         arg("random_state", py::int_(33)), arg("return_sampled_indices", py::bool_(true))},
        [m](zk::Args &a) -> py::object {
            py::module_ mod = m;
            zk::check_argument_type(a["learning_type"], &PyUnicode_Type, "learning_type", false);
            py::object X = a["X"], y = a["y"], size = a["train_sample_rows_test_size"];
            py::object positions;
            // Only a given, positive size samples: None, 0 or a negative size keeps every row;
            // e.g. 0.2 passes 0.2 > 0 and goes to sample.
            if (!size.is_none() && size > py::int_(0)) {
                // The call goes through the module's own sample attribute, stratifying only when
                // learning_type equals "classification".
                py::object parts = mod.attr("sample")(
                    py::arg("X") = X, py::arg("y") = y, py::arg("test_size") = size,
                    py::arg("random_state") = a["random_state"],
                    py::arg("stratify_flag") =
                        zk::equals(a["learning_type"], py::str("classification")));
                // Without labels, sample gives (X, positions).
                auto taken = zk::unpack(parts, y.is_none() ? 2 : 3);
                X = taken[0];
                if (!y.is_none()) y = taken[1];
                // The positions are the last item whether or not labels were given.
                positions = taken.back();
            } else {
                // With no sampling the positions cover every row, counted on y, or on X when y is
                // None.
                py::handle counted = y.is_none() ? X : y;
                positions = zk::builtin("range")(counted.attr("shape")[py::int_(0)]);
            }
            if (zk::truthy(a["return_sampled_indices"])) return py::make_tuple(X, y, positions);
            return py::make_tuple(X, y);
        });
    py::dict annotations = sampling_annotations(m, "train_sample_rows_test_size");
    annotations["learning_type"] = zk::builtin("str");
    annotations["return_sampled_indices"] = zk::builtin("bool");
    zk::annotate(f, annotations);
}
