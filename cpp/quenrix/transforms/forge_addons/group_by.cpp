// The group-by family: per key of the first column, one statistic of the
// second column's values, looked up again for every row at transform.
#include "forge_addons.hpp"

#include "class_builder.hpp"
#include "compat.hpp"
#include "host.hpp"

using zk::arg;
using namespace forge_addons;

namespace {

struct Member {
    const char *name;
    Statistic statistic;  // computed here for numeric arrays, else by pandas
};

// In the module's order.
constexpr Member members[] = {
    {"GroupByMean", Statistic::Mean},     {"GroupByStd", Statistic::Std},
    {"GroupByMedian", Statistic::Median}, {"GroupByMin", Statistic::Min},
    {"GroupByMax", Statistic::Max},
};

void register_member(py::module_ &m, const Member &member) {
    zk::ClassBuilder cls(m, member.name);
    const Statistic statistic = member.statistic;
    cls.def("fit", {arg("self"), arg("X"), arg("y", py::none())},
            [m, statistic](zk::Args &a) -> py::object {
                py::handle self = a["self"];
                py::object X = number_matrix(m, a["X"]);
                py::object aggs = grouped_statistic(m, X, 1, statistic);
                if (!aggs.is_none()) {
                    self.attr("aggs") = aggs;
                    return py::reinterpret_borrow<py::object>(self);
                }
                // The reference frame: pandas 3 reduces sorted groups with numpy,
                // whose signed zeros depend on the layout of what it reads. pd.NA
                // (a nullable frame's missing cell) is missing as NaN is.
                py::object frame = frame_of(m, zk::compat::na_as_nan(X));
                try {
                    py::object columns = frame.attr("columns");
                    py::object key = columns[py::int_(0)], value = columns[py::int_(1)];
                    // Groups sorted by key; missing keys and missing values left out.
                    self.attr("aggs") =
                        frame.attr("groupby")(key)[value].attr("agg")(pandas_name(statistic));
                } catch (py::error_already_set &e) {
                    if (!e.matches(PyExc_Exception)) throw;
                    zk::print(frame.attr("columns"));
                    throw;
                }
                return py::reinterpret_borrow<py::object>(self);
            });
    cls.def("transform", {arg("self"), arg("X")}, [m](zk::Args &a) -> py::object {
        py::object keys =
            column(keys_frame_of(m, number_matrix(m, a["X"])).attr("iloc"), py::int_(0));
        return a["self"].attr("get_val")(keys);
    });
    cls.def("get_val", {arg("self"), arg("x")}, [](zk::Args &a) -> py::object {
        return lookup(a["self"].attr("aggs"), a["x"]);
    });
    cls.finish();
}

}  // namespace

void register_group_by_family(py::module_ &m) {
    for (const Member &member : members) register_member(m, member);
}
