// TransformBase: the registry's name lists and the factory that builds a
// configured transform for a name.
#include "registrations.hpp"

#include "class_builder.hpp"
#include "host.hpp"
#include "transform_support.hpp"

#include <string>
#include <vector>

namespace candidate_forge {
namespace {

using zk::arg;
using Names = std::vector<const char *>;

// Returned by GetAllTransformNames and used as the filter of ValidatedTransformNames; it is kept
// apart from rows, so names with a row such as exp, onehot or pair are built by GetTransformObj
// yet dropped by ValidatedTransformNames.
const Names all_names = {"sqrt", "log", "round", "square", "cbrt", "sin", "cos", "tan", "abs",
                         "sigmoid", "freq", "product", "max", "diff", "sum", "divide",
                         "stdscaler", "minmaxscaler", "pca", "groupbymean", "groupbystd",
                         "groupbymin", "groupbymax", "groupbymedian", "nxor", "cube",
                         "nystroem", "featureagglomeration", "binning", "clusterdbscan",
                         "isoforestanomaly"};
// Returned as is by GetAllUnaryTransformNames; it is not derived from the TA1 or TB1 kinds of
// rows.
const Names unary_names = {"sqrt", "log", "round", "square", "cbrt", "tanh", "sin",
                           "cos",  "tan", "abs",   "sigmoid", "freq", "dtextr"};
// The groupby names here have TGen rows, not TA2 ones; the getter reports this list without
// consulting rows.
const Names binary_names = {"product", "min", "max", "diff", "sum", "divide",
                            "groupbystd", "groupbymean", "groupbymin", "groupbymax",
                            "groupbymedian"};
// The names whose numpy functions give the same result for swapped arguments (multiply, fmin,
// fmax, add); diff and divide are absent because subtract and true_divide do not.
const Names commutative_names = {"product", "min", "max", "sum"};

// GetTransformObj imports each of these into a dict keyed by class name, and source_of looks up an
// "addons.<Class>" source in that dict, so such a source naming a class missing here raises
// KeyError.
const Names addon_classes = {"Frequency", "Pair", "GroupByMean", "GroupByStd", "GroupByMedian",
                             "GroupByMax", "GroupByMin", "NXOR", "ClusterDBSCAN",
                             "IsolationForestAnomaly"};

// Builds a new Python list per call, so a caller that appends to or sorts a returned list leaves
// the static name lists and later results unchanged.
py::list fresh(const Names &names) {
    py::list out;
    for (const char *name : names) out.append(name);
    return out;
}

// One factory row. `source` names what the transform applies: "np.<f>",
// "formula_bank.<f>", "addons.<Class>", "sklearn.<Class>" (the class) or
// "new.<Class>" (a new instance). One datatypes and one predicates list per
// argument position.
struct Row {
    const char *name;
    // Also the name of the module attribute build calls, and it selects how build lays out the
    // positional arguments.
    const char *kind;  // TA1, TA2, TB1, TAM, TGen
    const char *source;
    // One entry per argument position; empty for the TAM rows, which take no datatypes or
    // predicates.
    std::vector<Names> datatypes;
    // Each name is looked up on the module's column_predicates only when the transform is built,
    // so a name without such an attribute fails then.
    std::vector<Names> predicates;
};

const Names num = {"numeric"};
const Names flt = {"float"};
const Names itg = {"int"};
const Names not_cat = {"is_not_categorical"};
const Names lt80 = {"is_lt80pc_unique_int"};
const Names lat = {"is_latitude"}, lon = {"is_longitude"};

// Searched in order by GetTransformObj, the first row whose name equals trName winning. Example:
// "log" builds TA1(np.log, "log", ["numeric"], [column_predicates.is_positive,
// column_predicates.is_not_categorical], tgraph=..., apply_all=...).
const std::vector<Row> rows = {
    {"sqrt", "TA1", "np.sqrt", {num}, {{"is_non_negative", "is_not_categorical"}}},
    {"log", "TA1", "np.log", {num}, {{"is_positive", "is_not_categorical"}}},
    {"exp", "TA1", "np.exp", {num}, {not_cat}},
    {"round", "TA1", "np.rint", {num}, {not_cat}},
    {"square", "TA1", "np.square", {num}, {not_cat}},
    {"cube", "TA1", "formula_bank.cube", {num}, {not_cat}},
    {"cbrt", "TA1", "np.cbrt", {num}, {not_cat}},
    {"tanh", "TA1", "np.tanh", {flt}, {not_cat}},
    {"sin", "TA1", "np.sin", {flt}, {not_cat}},
    {"cos", "TA1", "np.cos", {flt}, {not_cat}},
    {"tan", "TA1", "np.tan", {flt}, {not_cat}},
    {"abs", "TA1", "np.absolute", {num}, {not_cat}},
    {"sigmoid", "TA1", "formula_bank.sigmoid", {num}, {not_cat}},
    {"freq", "TB1", "addons.Frequency", {itg}, {lt80}},
    {"product", "TA2", "np.multiply", {num, num}, {not_cat, not_cat}},
    {"sum", "TA2", "np.add", {num, num}, {not_cat, not_cat}},
    {"diff", "TA2", "np.subtract", {num, num}, {not_cat, not_cat}},
    {"min", "TA2", "np.fmin", {num, num}, {not_cat, not_cat}},
    {"max", "TA2", "np.fmax", {num, num}, {not_cat, not_cat}},
    {"divide", "TA2", "np.true_divide", {num, num}, {not_cat, not_cat}},
    {"onehot", "TB1", "sklearn.OneHotEncoder", {itg}, {{"is_categorical", "is_positive"}}},
    {"stdscaler", "TB1", "sklearn.StandardScaler", {num}, {not_cat}},
    {"minmaxscaler", "TB1", "sklearn.MinMaxScaler", {num}, {not_cat}},
    {"dtextr", "TA1", "formula_bank.date_extract", {{"int64"}}, {{"is_epoch"}}},
    {"pair", "TGen", "formula_bank.hash_pair", {itg, itg}, {lt80, lt80}},
    {"pca", "TAM", "new.PCA", {}, {}},
    {"ica", "TAM", "new.FastICA", {}, {}},
    {"nystroem", "TAM", "new.Nystroem", {}, {}},
    {"featureagglomeration", "TAM", "new.FeatureAgglomeration", {}, {}},
    {"groupbymean", "TGen", "addons.GroupByMean", {itg, num}, {lt80, not_cat}},
    {"groupbystd", "TGen", "addons.GroupByStd", {itg, num}, {lt80, not_cat}},
    {"groupbymin", "TGen", "addons.GroupByMin", {itg, num}, {lt80, not_cat}},
    {"groupbymax", "TGen", "addons.GroupByMax", {itg, num}, {lt80, not_cat}},
    {"groupbymedian", "TGen", "addons.GroupByMedian", {itg, num}, {lt80, not_cat}},
    {"nxor", "TGen", "addons.NXOR", {num, num}, {not_cat, not_cat}},
    {"binning", "TGen", "new.KBinsDiscretizer", {num}, {not_cat}},
    {"clusterdbscan", "TAM", "addons.ClusterDBSCAN", {}, {}},
    {"isoforestanomaly", "TAM", "addons.IsolationForestAnomaly", {}, {}},
    {"speed", "TGen", "formula_bank.speed", {num, {"int64"}, {"int64"}},
     {{"is_distance"}, {"is_epoch"}, {"is_epoch"}}},
    {"distance", "TGen", "formula_bank.distance", {flt, flt, flt, flt}, {lat, lon, lat, lon}},
    {"m_distance", "TGen", "formula_bank.m_distance", {flt, flt, flt, flt},
     {lat, lon, lat, lon}},
};

// A new estimator for a "new.<Class>" row, with the row's fixed arguments.
py::object new_estimator(py::module_ &m, const std::string &cls) {
    // The class is read from m by its bare name; only Nystroem and KBinsDiscretizer get fixed
    // keyword arguments, and PCA, FastICA and FeatureAgglomeration are built with none. Each call
    // makes a new instance, so two built transforms never share one estimator.
    py::object make = m.attr(cls.c_str());
    if (cls == "Nystroem") return make(py::arg("n_components") = 10);
    if (cls == "KBinsDiscretizer")
        // subsample=None: fitted on all rows (today's default samples them).
        return make(py::arg("n_bins") = 10, py::arg("encode") = "ordinal",
                    py::arg("strategy") = "uniform", py::arg("subsample") = py::none());
    return make();
}

py::object source_of(py::module_ &m, const py::dict &addons, const std::string &source) {
    // Splits at the first dot: "formula_bank.date_extract" gives where "formula_bank" and what
    // "date_extract". Any prefix other than the four tested, including "new", goes to
    // new_estimator, so "new.PCA" yields an instance while "sklearn.StandardScaler" yields the
    // class itself.
    const size_t dot = source.find('.');
    const std::string where = source.substr(0, dot), what = source.substr(dot + 1);
    if (where == "np") return m.attr("np").attr(what.c_str());
    if (where == "formula_bank") return m.attr("formula_bank").attr(what.c_str());
    if (where == "addons") return addons[what.c_str()];
    if (where == "sklearn") return m.attr(what.c_str());
    return new_estimator(m, what);
}

py::list type_list(const Names &names) { return fresh(names); }

py::list predicate_list(py::module_ &m, const Names &names) {
    py::list out;
    for (const char *name : names) out.append(m.attr("column_predicates").attr(name));
    return out;
}

py::object build(py::module_ &m, const Row &row, const py::dict &addons, py::handle tgraph,
                 py::handle apply_all) {
    const std::string kind = row.kind;
    py::list positional;
    // Every kind's arguments begin with the function or estimator and then the row name.
    positional.append(source_of(m, addons, row.source));
    positional.append(row.name);
    // One-position kinds pass the datatypes and predicates of position 0 as two flat arguments.
    if (kind == "TA1" || kind == "TB1") {
        positional.append(type_list(row.datatypes[0]));
        positional.append(predicate_list(m, row.predicates[0]));
    } else if (kind == "TA2") {
        // Always exactly two positions, flattened in turn: fun, name, types 0, predicates 0, types
        // 1, predicates 1.
        for (size_t k = 0; k < 2; ++k) {
            positional.append(type_list(row.datatypes[k]));
            positional.append(predicate_list(m, row.predicates[k]));
        }
    } else if (kind == "TGen") {
        py::list datatypes_list, feat_constraints_list;
        for (size_t k = 0; k < row.datatypes.size(); ++k) {
            datatypes_list.append(type_list(row.datatypes[k]));
            feat_constraints_list.append(predicate_list(m, row.predicates[k]));
        }
        positional.append(py::int_(row.datatypes.size()));
        positional.append(datatypes_list);
        positional.append(feat_constraints_list);
    }
    // TAM rows reach here with only fun and name; every kind receives tgraph and apply_all by
    // keyword.
    py::dict keywords;
    keywords["tgraph"] = tgraph;
    keywords["apply_all"] = apply_all;
    return m.attr(row.kind)(*py::tuple(positional), **keywords);
}

}  // namespace

void register_transform_base(py::module_ &m) {
    zk::ClassBuilder cls(m, "TransformBase");

    cls.def_static("ValidatedTransformNames", {arg("list_names")}, [m](zk::Args &a) -> py::object {
        // Deduplicates through a set, so the result follows set iteration order rather than input
        // order, and an unhashable name raises TypeError.
        py::list distinct = py::list(py::set(a["list_names"]));
        // Read from m's TransformBase at each call rather than from all_names directly.
        py::object known = m.attr("TransformBase").attr("GetAllTransformNames")();
        py::list out;
        for (py::handle name : distinct) {
            int found = PySequence_Contains(known.ptr(), name.ptr());
            // PySequence_Contains returns -1 when an equality comparison raises; that pending
            // Python error is rethrown.
            if (found < 0) throw py::error_already_set();
            if (found) out.append(name);
        }
        return out;
    });
    cls.def_static("GetAllTransformNames", {}, [](zk::Args &) -> py::object { return fresh(all_names); });
    cls.def_static("GetAllUnaryTransformNames", {},
                   [](zk::Args &) -> py::object { return fresh(unary_names); });
    cls.def_static("GetAllBinaryTransformNames", {},
                   [](zk::Args &) -> py::object { return fresh(binary_names); });
    cls.def_static("GetCommutativeTransformNames", {},
                   [](zk::Args &) -> py::object { return fresh(commutative_names); });

    cls.def_static(
        "GetTransformObj", {arg("trName"), arg("tgraph", py::none()), arg("apply_all", py::bool_(true))},
        [m](zk::Args &a) mutable -> py::object {
            // Imported on every call: the add-ons module imports this one.
            py::dict addons;
            // All ten classes are imported before trName is matched, so a failing import fails
            // every lookup, even for names whose source is a numpy function.
            for (const char *name : addon_classes)
                addons[name] = zk::import_from("zelkor_libs.quenrix.transforms.forge_addons", name);
            py::object name = a["trName"];
            // Compared with Python equality against each row name; an unknown name falls through
            // to None rather than raising.
            for (const Row &row : rows)
                if (zk::equals(name, py::str(row.name)))
                    return build(m, row, addons, a["tgraph"], a["apply_all"]);
            return py::none();
        });
    cls.finish();
}

}  // namespace candidate_forge
