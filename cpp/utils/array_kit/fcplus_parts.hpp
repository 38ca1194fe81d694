// Pieces shared by the FCplus families: the method record each family file
// provides, and the module names every check looks up at call time.
#pragma once

#include "function.hpp"

#include <utility>
#include <vector>

namespace fcplus {
namespace py = pybind11;

// One static method of FCplus.
struct Method {
    const char *name;
    std::vector<zk::Param> params;
    zk::Body body;
    py::object return_annotation = py::object();
};

// The module attribute under which array_kit binds column_predicates.
inline constexpr const char *predicates_module = "cpred";

// A function of column_predicates.
py::object predicate(const py::module_ &m, const char *name);

// The module's FCplus, for the checks that call each other through the class.
py::object checks(const py::module_ &m);

// setValueOrDefault of the given markers and the module's default markers.
py::object resolve_markers(const py::module_ &m, py::handle markers);

// numpy_whatis(column, markers): the markers found and the category code.
std::pair<py::object, py::object> whatis(const py::module_ &m, py::handle column,
                                         py::handle markers);

// Whether a category code equals the given text.
bool is_code(py::handle dtype_str, const char *code);

// The element at row 0, column 0 of the argument's values.
py::object first_value(py::handle dfc);

bool is_text(py::handle value);

// The labels of a one-dimensional target, as y[i] reads them, without the
// markers of the given list.
py::list kept_labels(const py::module_ &m, py::handle y, py::handle markers);

// A column without its marker rows, as a new array.
py::object kept_array(const py::module_ &m, py::handle y, py::handle markers);

// The families, each method in its place of the class.
Method is_column_datetime(py::module_ m);
Method is_column_timestamp(py::module_ m);
Method is_column_positive(py::module_ m);
Method is_column_non_negative(py::module_ m);
Method is_column_not_all_non_negative(py::module_ m);
Method is_column_lt80pc_unique_int(py::module_ m);
Method is_column_constant(py::module_ m);
Method is_column_string(py::module_ m);
Method is_column_string_in_datetime_format(py::module_ m);
Method is_column_epoch(py::module_ m);
Method is_column_longitude(py::module_ m);
Method is_column_latitude(py::module_ m);
Method is_column_distance(py::module_ m);

Method is_num_column_categorical(py::module_ m);
Method is_column_categorical(py::module_ m);
Method find_categorical_columns(py::module_ m);
Method is_numerical(py::module_ m);
Method find_numerical_columns(py::module_ m);
Method is_column_categorical_mult_cats(py::module_ m);
Method is_column_not_categorical(py::module_ m);

Method is_dataset_for_classification(py::module_ m);
Method get_classes(py::module_ m);

Method is_dataset_preprocessed(py::module_ m);
Method is_dataset_missing(py::module_ m);
Method get_dataset_missing_columns(py::module_ m);
Method is_dataset_numeric(py::module_ m);
Method get_dataset_non_numeric_columns(py::module_ m);
Method is_column_missing(py::module_ m);

Method check_statistics(py::module_ m);
Method is_column_sex(py::module_ m);
Method is_column_height(py::module_ m);
Method is_column_weight(py::module_ m);
Method is_column_age(py::module_ m);

}  // namespace fcplus
