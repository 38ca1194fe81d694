// The module's imports, the column-description constants and
// resolve_basic_datatypes, bound in the module's order.
#include "registrations.hpp"

#include "function.hpp"
#include "host.hpp"

namespace candidate_forge {
namespace {

void bind_from(py::module_ &m, const char *module, std::initializer_list<const char *> names) {
    for (const char *name : names) m.attr(name) = zk::import_from(module, name);
}

}  // namespace

void register_setup(py::module_ &m) {
    m.attr("pd") = zk::import("pandas");
    m.attr("np") = zk::import("numpy");
    m.attr("uuid") = zk::import("uuid");
    bind_from(m, "sklearn.feature_selection", {"SelectKBest", "f_classif", "f_regression"});
    m.attr("operator") = zk::import("operator");
    bind_from(m, "sklearn.preprocessing", {"OneHotEncoder", "StandardScaler", "MinMaxScaler"});
    bind_from(m, "sklearn.decomposition", {"PCA", "FastICA"});
    bind_from(m, "sklearn.kernel_approximation", {"Nystroem"});
    bind_from(m, "sklearn.cluster", {"FeatureAgglomeration"});
    m.attr("inspect") = zk::import("inspect");
    m.attr("random") = zk::import("random");
    m.attr("multiprocessing") = zk::import("multiprocessing");
    m.attr("copy") = zk::import("copy");
    bind_from(m, "zelkor_libs.quenrix.transforms.estimator_bridge", {"QuenrixTransformer"});
    m.attr("column_predicates") = zk::import("zelkor_libs.utils.column_predicates");
    bind_from(m, "sklearn.preprocessing", {"KBinsDiscretizer"});
    m.attr("formula_bank") = zk::import("zelkor_libs.quenrix.transforms.formula_bank");
    // Rebound to this module's own DataUtils further down the module body.
    bind_from(m, "zelkor_libs.utils.frame_helpers", {"DataUtils"});
    bind_from(m, "abc", {"ABC", "abstractmethod"});

    m.attr("JSON_FUNCTION_NAME_TOKEN") = "functionName";
    m.attr("JSON_PARAMETER_TOKEN") = "parameter";
    m.attr("JSON_TYPE_TOKEN") = "type";
    m.attr("JSON_TYPE_FEATURE_VALUE") = "feature";
    m.attr("JSON_TYPE_FUNCTION_VALUE") = "function";

    // Datatype names to numpy type names: the categories expanded through
    // the module's DataUtils (read at call time), other names kept.
    zk::def(m, "resolve_basic_datatypes", {zk::arg("datatypes")}, [m](zk::Args &a) -> py::object {
        py::list out;
        for (py::handle dt : py::iter(a["datatypes"])) {
            py::object types = m.attr("DataUtils").attr("get_basic_types")(dt);
            for (py::handle name : py::iter(types)) out.append(name);
        }
        return out;
    });
}

}  // namespace candidate_forge
