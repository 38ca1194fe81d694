// What the module's candidate transforms share: construction helpers, the
// column information of fit, the datatype and constraint tests, the shaping
// and cleaning of computed blocks, the process pool, and the naming and
// description of new columns.
#pragma once

#include "class_builder.hpp"

#include <functional>
#include <tuple>
#include <vector>

namespace candidate_forge {
namespace py = pybind11;

// (QuenrixTransformer,), read from the module: the base of the transforms.
py::tuple transformer_bases(py::module_ &m);

// The slice ":" and X[:, index].
py::slice all_rows();
py::object column_of(py::handle X, py::handle index);

// The columns of X, declared with `dtypes` (col_dtypes: one entry per
// column, or None), as the transforms test and compute on them: pd.NA cells
// read as NaN in any column, in a copy. A nullable table's matrix (an object
// one from to_numpy(), some column declared with one of pandas' nullable
// number dtypes) is read as the matrix of the same table with numpy dtypes:
// every column in that matrix's dtype (compat::matrix_dtype of their
// compat::plain_kind), so that a UInt8 column beside a float one is computed
// in float64, never in its own narrow kind. Where that matrix would be an
// object one (texts, dates or booleans beside numbers), on which numpy's
// functions fail, each nullable column is read as its plain kind widened to
// 64 bits (int64, uint64 for UInt64, float64) and the others as they are.
class ColumnReader {
public:
    ColumnReader(py::handle X, py::handle dtypes) : X_(X), dtypes_(dtypes) {}

    // X[:, index], for one position or a list of positions.
    py::object operator()(py::handle index);

private:
    enum class Reading { Unknown, AsTheyAre, InMatrixKind, OneByOne };
    // Worked out at the first read.
    Reading reading();
    py::object one_column(py::handle index);

    py::handle X_, dtypes_;
    Reading reading_ = Reading::Unknown;
    py::object matrix_kind_;
};

// ColumnReader(X, self.col_dtypes_)(index), none declared where the
// attribute is missing; the reader of the innermost ReadingScope of this
// thread over the same X and col_dtypes_ where there is one.
py::object declared_values(py::handle self, py::handle X, py::handle index);

// While it lives, declared_values of `self` over this X in this thread reads
// through one ColumnReader: a fit or transform that reads column after
// column works out how to read the matrix once, not once per column (a walk
// over every integer column of a nullable matrix).
class ReadingScope {
public:
    ReadingScope(py::handle self, py::handle X);
    ~ReadingScope();
    ReadingScope(const ReadingScope &) = delete;
    ReadingScope &operator=(const ReadingScope &) = delete;

private:
    friend py::object declared_values(py::handle, py::handle, py::handle);
    py::object X_, dtypes_;
    ColumnReader read_;
    ReadingScope *outer_;
};

// pd.DataFrame(X), pandas' constructor read from the module, an array
// handed to it with None in its unset cells (pandas dereferences them).
py::object frame_of(const py::module_ &m, py::handle X);

// prefix + str(name) + "_" + str(uuid.uuid4()).
py::str make_uid(py::module_ &m, const char *prefix, py::handle name);

// The first steps of every fit: a None col_names / col_dtypes argument
// falls back to the attribute of that name; descriptions default to the
// constructor's, else to feature forms of the names. Sets col_names,
// col_dtypes, col_names_, col_dtypes_, col_as_json_objects_ (in that order).
struct ColumnInfo {
    py::object names, dtypes, jsons;
};
ColumnInfo fit_column_info(py::module_ &m, py::handle self, py::object col_names,
                           py::object col_dtypes, py::object col_as_json_objects);

// The parameters of fit (self, X, y, col_names=None, col_dtypes=None,
// col_as_json_objects=None), and fit_column_info of such a call.
std::vector<zk::Param> fit_params();
ColumnInfo fit_column_info(py::module_ &m, zk::Args &a);

// The parameters of transform (self, X, n_jobs=1, return_new_cols_only=False).
std::vector<zk::Param> transform_params();

// self.exec_tr(item, X) for each of `items`, in order; over a process pool
// of n_jobs workers when `parallel`.
py::list computed_blocks(py::module_ &m, py::handle self, py::handle X, py::handle items,
                         bool parallel, py::handle n_jobs);

// The one rule of every transform for a column's dtype against a list of
// accepted names: str(dtype) is listed, or the name of the numpy kind it
// counts as (compat::numpy_kind): "object" for pandas' text dtypes (so lists
// written for pandas 2's object columns of texts work under pandas 3),
// "int64" for Int64, "bool" for boolean, ... Texts stay Python str throughout.
bool dtype_listed(py::handle accepted, py::handle dtype);
bool dtype_listed(py::handle accepted, const py::str &text, py::handle dtype);  // text = str(dtype)

// operator.index(value) as a size: TypeError for a float, and `overflow`
// (OverflowError as range() raises it, IndexError as indexing a list does)
// past the size range.
Py_ssize_t as_size(py::handle value, PyObject *overflow = PyExc_OverflowError);

// shape[axis] of X read as range() reads a bound, and whether shape[1]
// equals 1 (Python's ==).
Py_ssize_t extent(py::handle X, int axis);
bool one_wide(py::handle X);

// type(value).__name__ == name, by the value's __class__, without encoding
// the name.
bool class_named(py::handle value, const char *name);

// The column tests of one enumeration over the columns of `df`. Column i
// qualifies for an argument position when its dtype col_dtypes[i] is
// listed (dtype_listed) in resolve_basic_datatypes of the datatypes in
// attribute `datatypes_attr` of self (resolved at every test), and
// then self.<check>(df[:, i] as ColumnReader reads it, col_names[i]) is
// true. A failing dtype lookup
// runs `report` (when given) before the error goes on. The dtype test is
// worked out once per dtype object and datatypes list in one enumeration
// (str of a numpy dtype is slow); the checks run at every test.
class ColumnTests {
public:
    ColumnTests(py::module_ &m, py::handle self, py::handle df, py::handle col_names,
                py::handle col_dtypes)
        : m_(m), self_(self), df_(df), col_names_(col_names), col_dtypes_(col_dtypes) {}

    bool qualifies(py::handle i, const char *datatypes_attr, const char *check,
                   const std::function<void()> &report = nullptr);
    // range(number of columns of df)
    py::object columns() const;

private:
    py::module_ &m_;
    py::handle self_, df_, col_names_, col_dtypes_;
    ColumnReader read_{df_, col_dtypes_};
    std::vector<std::tuple<py::object, py::object, bool>> admitted_;  // dtype, datatypes, answer
};

// Prints each value of df[:, i], one per line.
void print_column(py::handle df, py::handle i);

// The method namestr(obj, namespace): the keys of `namespace` whose value
// is `obj` itself, in iteration order.
void def_namestr(zk::ClassBuilder &cls);

// The candidates of `desc` sampled down to self.tgraph's
// max_feature_generate_one_node (reduce_count_of_candidates_from_search_space_descriptor);
// None when there is no graph, no cap, or the cap does not apply.
py::object sampled_candidates(py::handle self, py::handle desc);

// Every predicate of `constraints` accepts the column. Answers come from
// self.tgraph's cache when it has them, else from the predicate (then
// cached, as returned). False and a numpy False reject; any other answer
// accepts. Predicates that read a column's name get a named Series.
bool constraints_satisfied(py::module_ &m, py::handle self, py::handle constraints,
                           py::handle column, py::handle column_name);

// A function's result as a block of new columns: pandas results as arrays,
// a one-dimensional result given a trailing axis, a copy taken when it
// shares memory with `source` or is read-only, NaN and infinities set to 0.
py::object new_block(py::module_ &m, py::object result, py::handle source);

// DataUtils.replace_nan_and_inf of the result, or of a copy of it when it is
// read-only or shares memory with `source`.
py::object cleaned(py::module_ &m, py::object result, py::handle source);

// pool.map(func, items) over multiprocessing.Pool(n_jobs), inside a with
// block so that the workers end before the results are returned.
py::object pool_map(py::module_ &m, py::handle n_jobs, py::handle func, py::handle items);

// The names, dtypes and descriptions of the new columns of one call.
struct NewColumns {
    py::list names, dtypes, jsons;

    // Names `block`'s columns after `proposed` (a block of k > 1 columns:
    // proposed + "_" + j, described with {"output_index": j} first), unique
    // against the names given so far and `col_names`; describes them as
    // computed by function `function_name` from `inputs`.
    void add_block(py::module_ &m, py::handle block, py::handle proposed,
                   py::handle function_name, const py::list &inputs, py::handle col_names);

    // add_block for a block computed from the input columns `sources` by
    // self: proposed name self.name + "(" + their names (col_names_) joined
    // by "__" + ")", inputs their descriptions (col_as_json_objects_).
    void add_from_sources(py::module_ &m, py::handle self, py::handle block, py::handle sources);

    // Stores new_column_names_, new_column_dtypes_, new_column_as_json_objects_.
    void store(py::handle self) const;

    // store(self), then X with the blocks appended (or the blocks alone),
    // by QuenrixTransformer.safe_computed_columns.
    py::object appended(py::module_ &m, py::handle self, const py::list &blocks, py::handle X,
                        py::handle return_only_new) const;
};

// DataUtils.get_unique_column_name(proposed, given + list(col_names)).
py::object unique_name(py::module_ &m, py::handle proposed, const py::list &given,
                       py::handle col_names);

// {"functionName": name, "type": "function", "parameter": [...inputs]},
// with {"output_index": j} leading the parameters when output_index is set.
py::dict function_description(py::module_ &m, py::handle name, const py::list &inputs,
                              py::handle output_index = py::handle());

}  // namespace candidate_forge
