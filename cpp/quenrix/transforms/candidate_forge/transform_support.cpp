/*
 * Holds the helpers the candidate transforms share: reading columns out of a possibly nullable
 * object matrix, testing columns by dtype and predicate, shaping and cleaning computed blocks,
 * running a process pool, and naming and describing new columns. ColumnReader decides once per
 * matrix whether to read columns as they are, all in one common numeric dtype, or one by one
 * widened to 64 bits. ReadingScope keeps a per-thread chain of readers that declared_values reuses
 * for the same X and col_dtypes_. fit_column_info sets the col_dtypes_, col_names_ and
 * col_as_json_objects_ attributes that declared_values and NewColumns.add_from_sources later read.
 */
#include "transform_support.hpp"

#include "compat.hpp"
#include "host.hpp"
#include "kernels/arrays.hpp"

#include <pybind11/numpy.h>

#include <string>

namespace candidate_forge {
namespace {

// Predicates that read the column's name as well as its values.
bool reads_column_name(py::handle predicate_name) {
    // A name that is not a str answers false instead of raising; these four are the predicates
    // that constraints_satisfied hands a named Series.
    if (!PyUnicode_Check(predicate_name.ptr())) return false;
    for (const char *name : {"is_epoch", "is_distance", "is_latitude", "is_longitude"})
        if (PyUnicode_CompareWithASCIIString(predicate_name.ptr(), name) == 0) return true;
    return false;
}

// The rejecting answers: the False object and a numpy boolean False.
bool rejects(py::module_ &m, py::handle answer) {
    // Identity tests for the two bool singletons skip the numpy lookup; beyond them only a falsy
    // numpy bool_ rejects, so 0, None or an empty list all accept.
    if (answer.ptr() == Py_False) return true;
    if (answer.ptr() == Py_True) return false;
    py::object np_bool = m.attr("np").attr("bool_");
    return py::isinstance(answer, np_bool) && !zk::truthy(answer);
}

}  // namespace

py::slice all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// A (slice, index) tuple key: on a 2-D numpy array an int index gives a 1-D column and a list of
// ints gives a 2-D sub-matrix.
py::object column_of(py::handle X, py::handle index) {
    return X[py::make_tuple(all_rows(), index)];
}

namespace {

// dtypes[i], or None where the list has no such entry (a whole-matrix
// transform reads every column, declared or not).
py::object declared_at(py::handle dtypes, py::handle i) {
    // None dtypes means nothing is declared; an index past the list's end, a missing key or an
    // unindexable object yields None, and any other error propagates.
    if (dtypes.is_none()) return py::none();
    try {
        return dtypes[i];
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_IndexError) && !e.matches(PyExc_KeyError) &&
            !e.matches(PyExc_TypeError))
            throw;
        return py::none();
    }
}

// The numpy dtype a declared column counts as in a frame of numpy dtypes:
// its numpy kind, a name numpy reads ("int64") as that dtype, and anything
// else (pandas' other dtypes, an undeclared column) as object.
py::object numpy_dtype_of(py::handle declared) {
    // A numpy dtype from numpy_kind is used as is; otherwise numpy.dtype(kind) is tried, and an
    // ordinary exception there falls back to object, as do None and masked dtypes.
    py::object kind = zk::compat::numpy_kind(declared);
    if (py::isinstance<py::dtype>(kind)) return kind;
    if (!declared.is_none() && !zk::compat::is_masked_dtype(declared)) {
        try {
            return zk::import("numpy").attr("dtype")(kind);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
        }
    }
    return py::dtype("O");
}

// A kind at least 64 bits wide: int64 for a narrower integer one, float64
// for a narrower float one; any other kind itself.
py::object widened(py::object kind) {
    // Example: uint8 (1 byte, kind u) becomes int64 and float32 becomes float64; uint64 already
    // has 8 bytes and stays, and bool (kind b) is returned unchanged.
    if (!py::isinstance<py::dtype>(kind)) return kind;
    const auto dtype = py::reinterpret_borrow<py::dtype>(kind);
    if (dtype.itemsize() >= 8) return kind;
    if (dtype.kind() == 'i' || dtype.kind() == 'u') return py::dtype("int64");
    if (dtype.kind() == 'f') return py::dtype("float64");
    return kind;
}

// Accepts bool, signed and unsigned integers, floats and complex; object, datetime and non-dtype
// values answer false.
bool is_number_dtype(py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype)) return false;
    const char k = py::reinterpret_borrow<py::dtype>(dtype).kind();
    return k == 'b' || k == 'i' || k == 'u' || k == 'f' || k == 'c';
}

}  // namespace

ColumnReader::Reading ColumnReader::reading() {
    // Cached in reading_, so the walk over the columns below runs at most once per reader.
    if (reading_ != Reading::Unknown) return reading_;
    reading_ = Reading::AsTheyAre;
    // Any array other than an object ndarray, and an object matrix with no masked declared column,
    // is read as it is.
    if (!zk::kernels::is_object_ndarray(X_)) return reading_;
    const Py_ssize_t width = extent(X_, 1);
    bool nullable = false;
    py::list kinds;
    for (Py_ssize_t j = 0; j < width; ++j) {
        py::object declared = declared_at(dtypes_, py::int_(j));
        nullable = nullable || zk::compat::is_masked_dtype(declared);
        // One numpy dtype per column up to the matrix width, so columns past the end of col_dtypes
        // count as object.
        kinds.append(numpy_dtype_of(declared));
    }
    if (!nullable) return reading_;
    reading_ = Reading::OneByOne;
    // The dtype the matrix would have with each column in its numpy kind.
    py::object common = zk::compat::matrix_dtype(kinds);
    // An integer column with a gap is float64 in the plain table: looked
    // for only where a float64 column changes the common dtype.
    py::list with_float;
    with_float.append(common);
    with_float.append(py::dtype("float64"));
    // If adding float64 leaves common unchanged, no integer column switching to float64 could
    // change it either, so the per-column walk over X is skipped.
    if (!zk::equals(zk::compat::matrix_dtype(with_float), common)) {
        for (Py_ssize_t j = 0; j < width; ++j) {
            // kinds[j] is always a dtype here, because numpy_dtype_of returns nothing else.
            const char k = py::reinterpret_borrow<py::dtype>(kinds[j]).kind();
            if (k != 'i' && k != 'u' && k != 'b') continue;
            py::object plain = zk::compat::plain_kind(column_of(X_, py::int_(j)),
                                                      declared_at(dtypes_, py::int_(j)));
            if (py::isinstance<py::dtype>(plain)) kinds[j] = plain;  // not for a dtype name
        }
        common = zk::compat::matrix_dtype(kinds);
    }
    // A non-numeric common dtype, such as object when texts sit beside numbers, leaves the reading
    // at OneByOne.
    if (is_number_dtype(common)) {
        matrix_kind_ = common;
        reading_ = Reading::InMatrixKind;
    }
    return reading_;
}

// Unmasked columns only get NA cells as NaN; masked ones are also cast to their plain kind widened
// to 64 bits, so a plain kind of uint8 is read as int64.
py::object ColumnReader::one_column(py::handle index) {
    py::object values = column_of(X_, index);
    py::object declared = declared_at(dtypes_, index);
    if (!zk::compat::is_masked_dtype(declared)) return zk::compat::na_as_nan(values);
    py::object kind = widened(zk::compat::plain_kind(values, declared));
    return zk::compat::na_as_nan(values).attr("astype")(kind);
}

py::object ColumnReader::operator()(py::handle index) {
    switch (reading()) {
    case Reading::InMatrixKind:
        return zk::compat::na_as_nan(column_of(X_, index)).attr("astype")(matrix_kind_);
    case Reading::OneByOne:
        // A list of positions is read column by column and joined with numpy.column_stack into one
        // 2-D array; the other readings index X with the list directly.
        if (PyList_Check(index.ptr())) {
            py::list columns;
            for (py::handle i : index) columns.append(one_column(i));
            return zk::import("numpy").attr("column_stack")(columns);
        }
        return one_column(index);
    default:
        return zk::compat::na_as_nan(column_of(X_, index));
    }
}

namespace {
// Head of a per-thread stack of live scopes linked through outer_; constructors push and
// destructors pop, so scopes must end in reverse order of creation, as automatic objects do.
thread_local ReadingScope *innermost_scope = nullptr;
}

// X_ and dtypes_ are declared before read_, so they are set when read_ is built from them; X_
// holds its own reference, keeping the identity test in declared_values meaningful while the scope
// lives.
ReadingScope::ReadingScope(py::handle self, py::handle X)
    : X_(py::reinterpret_borrow<py::object>(X)),
      dtypes_(py::getattr(self, "col_dtypes_", py::none())),
      read_(X_, dtypes_),
      outer_(innermost_scope) {
    innermost_scope = this;
}

ReadingScope::~ReadingScope() { innermost_scope = outer_; }

// Searches the scope chain outward for one over the same X object and the same col_dtypes_ object
// (identity, not equality); with no match a new ColumnReader works out the reading again for this
// single call.
py::object declared_values(py::handle self, py::handle X, py::handle index) {
    py::object dtypes = py::getattr(self, "col_dtypes_", py::none());
    for (ReadingScope *scope = innermost_scope; scope; scope = scope->outer_)
        if (scope->X_.is(X) && scope->dtypes_.is(dtypes)) return scope->read_(index);
    return ColumnReader(X, dtypes)(index);
}

py::object frame_of(const py::module_ &m, py::handle X) {
    return m.attr("pd").attr("DataFrame")(zk::kernels::unset_as_none(X));
}

py::tuple transformer_bases(py::module_ &m) { return py::make_tuple(m.attr("QuenrixTransformer")); }

// Example: prefix "TNoOp-" and name "keep" give "TNoOp-keep_" followed by the text of a new uuid4.
py::str make_uid(py::module_ &m, const char *prefix, py::handle name) {
    py::str uuid_text(m.attr("uuid").attr("uuid4")());
    return py::str(py::str(prefix) + py::str(name) + py::str("_") + uuid_text);
}

ColumnInfo fit_column_info(py::module_ &m, py::handle self, py::object col_names,
                           py::object col_dtypes, py::object col_as_json_objects) {
    if (col_names.is_none()) col_names = self.attr("col_names");
    if (col_dtypes.is_none()) col_dtypes = self.attr("col_dtypes");
    // Example: fit(X, y) with no descriptions and a None constructor value builds one
    // DataUtils.get_json_for_name(name) per name; if col_names is None too, that None is kept.
    if (col_as_json_objects.is_none()) {
        py::object own = self.attr("col_as_json_objects");
        if (own.is_none() && !col_names.is_none()) {
            py::list jsons;
            for (py::handle name : py::iter(col_names))
                jsons.append(m.attr("DataUtils").attr("get_json_for_name")(name));
            col_as_json_objects = jsons;
        } else {
            col_as_json_objects = own;
        }
    }
    // The plain attributes are set as well as the trailing-underscore ones, so a later fit without
    // column arguments falls back to these values.
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_names_") = col_names;
    self.attr("col_dtypes_") = col_dtypes;
    self.attr("col_as_json_objects_") = col_as_json_objects;
    return {col_names, col_dtypes, col_as_json_objects};
}

std::vector<zk::Param> fit_params() {
    return {zk::arg("self"), zk::arg("X"), zk::arg("y"), zk::arg("col_names", py::none()),
            zk::arg("col_dtypes", py::none()), zk::arg("col_as_json_objects", py::none())};
}

ColumnInfo fit_column_info(py::module_ &m, zk::Args &a) {
    return fit_column_info(m, a["self"], a["col_names"], a["col_dtypes"], a["col_as_json_objects"]);
}

std::vector<zk::Param> transform_params() {
    return {zk::arg("self"), zk::arg("X"), zk::arg("n_jobs", py::int_(1)),
            zk::arg("return_new_cols_only", py::bool_(false))};
}

py::list computed_blocks(py::module_ &m, py::handle self, py::handle X, py::handle items,
                         bool parallel, py::handle n_jobs) {
    // Every exec_tr call in this thread made while the scope lives shares one ColumnReader for X.
    ReadingScope scope(self, X);
    if (parallel) {
        // partial binds df_=X by keyword, so pool.map passes each item as the first positional
        // argument; the sequential branch passes X positionally instead.
        py::object work =
            zk::import("functools").attr("partial")(self.attr("exec_tr"), py::arg("df_") = X);
        return py::list(pool_map(m, n_jobs, work, items));
    }
    py::list blocks;
    for (py::handle item : py::iter(items)) blocks.append(self.attr("exec_tr")(item, X));
    return blocks;
}

bool dtype_listed(py::handle accepted, const py::str &text, py::handle dtype) {
    // The second test runs only when numpy_kind returns a different object from dtype; example:
    // Int64 is not listed in ["int64"] by its own text, but its numpy kind is.
    if (zk::contains(accepted, text)) return true;
    py::object kind = zk::compat::numpy_kind(dtype);
    return !kind.is(dtype) && zk::contains(accepted, py::str(kind));
}

bool dtype_listed(py::handle accepted, py::handle dtype) {
    return dtype_listed(accepted, py::str(dtype), dtype);
}

Py_ssize_t as_size(py::handle value, PyObject *overflow) {
    // PyNumber_Index rejects floats with TypeError; its new reference is released before any error
    // from the size conversion is thrown.
    PyObject *index = PyNumber_Index(value.ptr());
    if (!index) throw py::error_already_set();
    Py_ssize_t out = PyNumber_AsSsize_t(index, overflow);
    Py_DECREF(index);
    // -1 is also a valid size, so it counts as failure only while a Python error is pending.
    if (out == -1 && PyErr_Occurred()) throw py::error_already_set();
    return out;
}

Py_ssize_t extent(py::handle X, int axis) { return as_size(X.attr("shape")[py::int_(axis)]); }

// Python equality against 1, so a numpy integer in shape also matches.
bool one_wide(py::handle X) { return zk::equals(X.attr("shape")[py::int_(1)], py::int_(1)); }

bool class_named(py::handle value, const char *name) {
    py::object found = value.attr("__class__").attr("__name__");
    // A str __name__ is compared without building a Python str for name; any other value falls
    // back to Python equality.
    if (PyUnicode_Check(found.ptr())) return PyUnicode_CompareWithASCIIString(found.ptr(), name) == 0;
    return zk::equals(found, py::str(name));
}

bool ColumnTests::qualifies(py::handle i, const char *datatypes_attr, const char *check,
                            const std::function<void()> &report) {
    py::object dtype;
    try {
        // Only an ordinary Exception runs report; the error is rethrown either way.
        dtype = col_dtypes_[i];
    } catch (py::error_already_set &e) {
        if (report && e.matches(PyExc_Exception)) report();
        throw;
    }
    py::object datatypes = self_.attr(datatypes_attr);
    bool admitted = false, known = false;
    // Hits compare the dtype and datatypes objects by identity, so an equal but distinct dtype is
    // tested again; the list grows by one entry per new pair and is scanned linearly.
    for (const auto &[seen_dtype, seen_datatypes, answer] : admitted_)
        if (seen_dtype.ptr() == dtype.ptr() && seen_datatypes.ptr() == datatypes.ptr()) {
            admitted = answer;
            known = true;
            break;
        }
    if (!known) {
        py::str type_name;
        try {
            type_name = py::str(dtype);
        } catch (py::error_already_set &e) {
            if (report && e.matches(PyExc_Exception)) report();
            throw;
        }
        admitted = dtype_listed(m_.attr("resolve_basic_datatypes")(datatypes), type_name, dtype);
        admitted_.emplace_back(dtype, datatypes, admitted);
    }
    if (!admitted) return false;
    // The check runs only for admitted columns, on the column as this object's own ColumnReader
    // reads it, so the reading of df is worked out once.
    return zk::truthy(self_.attr(check)(read_(i), col_names_[i]));
}

py::object ColumnTests::columns() const {
    return zk::builtin("range")(df_.attr("shape")[py::int_(1)]);
}

void print_column(py::handle df, py::handle i) {
    for (py::handle value : column_of(df, i)) zk::print(value);
}

void def_namestr(zk::ClassBuilder &cls) {
    cls.def("namestr", {zk::arg("self"), zk::arg("obj"), zk::arg("namespace")},
            [](zk::Args &a) -> py::object {
                py::object obj = a["obj"], namespace_ = a["namespace"];
                py::list out;
                // Iterates the keys and indexes namespace with each, so it must support both;
                // equal but distinct values do not match.
                for (py::handle key : py::iter(namespace_))
                    if (namespace_[key].ptr() == obj.ptr()) out.append(key);
                return out;
            });
}

py::object sampled_candidates(py::handle self, py::handle desc) {
    py::object graph = self.attr("tgraph");
    // Returns None before calling the reducer when there is no graph or its
    // max_feature_generate_one_node is None.
    if (graph.is_none() || graph.attr("max_feature_generate_one_node").is_none()) return py::none();
    return self.attr("reduce_count_of_candidates_from_search_space_descriptor")(
        desc, self.attr("tgraph").attr("max_feature_generate_one_node"));
}

bool constraints_satisfied(py::module_ &m, py::handle self, py::handle constraints,
                           py::handle column, py::handle column_name) {
    for (py::handle predicate : py::iter(constraints)) {
        py::object name = predicate.attr("__name__");
        py::object graph = self.attr("tgraph");
        py::object answer;
        // The cache is consulted only when a graph exists, keyed by the predicate's __name__ and
        // the column name.
        if (!graph.is_none() && zk::truthy(graph.attr("fcache_contains_key")(name, column_name))) {
            answer = self.attr("tgraph").attr("does_col_satisfy_fc")(name, column_name);
        } else {
            // These predicates get a pandas Series named after the column, with unset cells given
            // as None; every other predicate gets the column as passed.
            if (reads_column_name(name))
                answer = predicate(m.attr("pd").attr("Series")(zk::kernels::unset_as_none(column),
                                                               py::arg("name") = column_name));
            else
                answer = predicate(column);
            graph = self.attr("tgraph");
            if (!graph.is_none()) graph.attr("add_to_fc_cache")(name, column_name, answer);
        }
        // Stops at the first rejection, so later predicates are neither run nor cached.
        if (rejects(m, answer)) return false;
    }
    return true;
}

py::object new_block(py::module_ &m, py::object result, py::handle source) {
    py::object np = m.attr("np"), pd = m.attr("pd");
    if (py::isinstance(result, pd.attr("Series"))) {
        // Example: a 1-D result of length n ends as an n×1 array through result[:, None] below,
        // and a DataFrame of k columns as an n×k array.
        result = np.attr("asarray")(result);
    } else if (py::isinstance(result, pd.attr("DataFrame"))) {
        // Column by column, so extension dtypes keep their numpy type.
        py::list columns;
        py::object iloc = result.attr("iloc");
        const py::ssize_t width = py::len(result.attr("columns"));
        for (py::ssize_t j = 0; j < width; ++j)
            columns.append(np.attr("asarray")(iloc[py::make_tuple(all_rows(), py::int_(j))]));
        result = np.attr("column_stack")(columns);
    }
    py::object ndim = py::getattr(result, "ndim", py::none());
    if (!(py::isinstance<py::int_>(ndim) && zk::equals(ndim, py::int_(2))))
        result = result[py::make_tuple(all_rows(), py::none())];
    return cleaned(m, result, source);
}

py::object cleaned(py::module_ &m, py::object result, py::handle source) {
    // Cleaning writes: never into the caller's X, nor into a read-only view
    // (pandas 3 hands those out).
    const bool read_only =
        py::isinstance<py::array>(result) && !py::reinterpret_borrow<py::array>(result).writeable();
    // A result that is a view of source, such as np.asarray of one of its columns, is copied, so
    // replacing NaN and infinities leaves source untouched.
    if (read_only || zk::truthy(m.attr("np").attr("shares_memory")(result, source)))
        result = result.attr("copy")();
    return m.attr("DataUtils").attr("replace_nan_and_inf")(result);
}

py::object pool_map(py::module_ &m, py::handle n_jobs, py::handle func, py::handle items) {
    // Enters and exits the pool by hand: on an error in map, __exit__ gets the exception's type,
    // value and traceback as a with block would before the error is rethrown, and on success it
    // gets three Nones.
    py::object pool = m.attr("multiprocessing").attr("Pool")(n_jobs);
    py::object entered = pool.attr("__enter__")();
    py::object results;
    try {
        results = entered.attr("map")(func, items);
    } catch (py::error_already_set &e) {
        pool.attr("__exit__")(e.type(), e.value(), e.trace());
        throw;
    }
    pool.attr("__exit__")(py::none(), py::none(), py::none());
    return results;
}

py::object unique_name(py::module_ &m, py::handle proposed, const py::list &given,
                       py::handle col_names) {
    // taken lists the names already given in this call and then the input columns' names, so a new
    // name avoids both.
    py::list taken;
    for (py::handle name : given) taken.append(name);
    for (py::handle name : py::iter(col_names)) taken.append(name);
    return m.attr("DataUtils").attr("get_unique_column_name")(proposed, taken);
}

py::dict function_description(py::module_ &m, py::handle name, const py::list &inputs,
                              py::handle output_index) {
    py::list parameters;
    // The test is on the handle, not its value, so output_index 0 from add_block still leads the
    // parameters; only the default null handle leaves it out.
    if (output_index) {
        py::dict index;
        index["output_index"] = output_index;
        parameters.append(index);
    }
    for (py::handle input : inputs) parameters.append(input);
    py::dict out;
    // Keys and the type value are the module's JSON token constants, read at each call.
    out[m.attr("JSON_FUNCTION_NAME_TOKEN")] = name;
    out[m.attr("JSON_TYPE_TOKEN")] = m.attr("JSON_TYPE_FUNCTION_VALUE");
    out[m.attr("JSON_PARAMETER_TOKEN")] = parameters;
    return out;
}

void NewColumns::add_block(py::module_ &m, py::handle block, py::handle proposed,
                           py::handle function_name, const py::list &inputs,
                           py::handle col_names) {
    py::object dtype = block.attr("dtype");
    // A one-column block keeps the proposed name with no suffix and no output_index.
    if (one_wide(block)) {
        names.append(unique_name(m, proposed, names, col_names));
        dtypes.append(dtype);
        jsons.append(function_description(m, function_name, inputs));
        return;
    }
    const Py_ssize_t width = extent(block, 1);
    // Example: proposed "pca(a__b)" with a 3-column block gives pca(a__b)_0, _1 and _2, each made
    // unique, described with output_index 0, 1, 2, and all given the block's single dtype.
    for (Py_ssize_t j = 0; j < width; ++j) {
        py::object suffixed = py::reinterpret_borrow<py::object>(proposed) +
                              py::str("_" + std::to_string(j));
        names.append(unique_name(m, suffixed, names, col_names));
        dtypes.append(dtype);
        jsons.append(function_description(m, function_name, inputs, py::int_(j)));
    }
}

void NewColumns::add_from_sources(py::module_ &m, py::handle self, py::handle block,
                                  py::handle sources) {
    // sources are column ids into col_names_ and col_as_json_objects_ as fit set them; example:
    // name "sum" over columns named a and b proposes "sum(a__b)".
    py::object names = self.attr("col_names_"), jsons = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    py::list texts, inputs;
    for (py::handle colid : py::iter(sources)) {
        texts.append(py::str(names[colid]));
        inputs.append(jsons[colid]);
    }
    py::object proposed = name + py::str("(") + py::str("__").attr("join")(texts) + py::str(")");
    add_block(m, block, proposed, name, inputs, names);
}

void NewColumns::store(py::handle self) const {
    self.attr("new_column_names_") = names;
    self.attr("new_column_dtypes_") = dtypes;
    self.attr("new_column_as_json_objects_") = jsons;
}

py::object NewColumns::appended(py::module_ &m, py::handle self, const py::list &blocks,
                                py::handle X, py::handle return_only_new) const {
    // The attributes are stored before safe_computed_columns runs, so they are set even if that
    // call raises.
    store(self);
    return m.attr("QuenrixTransformer").attr("safe_computed_columns")(blocks, X, return_only_new);
}

}  // namespace candidate_forge
