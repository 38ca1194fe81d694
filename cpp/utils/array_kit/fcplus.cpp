// FCplus: a namespace of static checks on columns and datasets. The class is
// built here, its methods in their documented order; each family of checks
// lives in its own fcplus_<family>.cpp.
#include "fcplus.hpp"

#include "class_builder.hpp"
#include "fcplus_parts.hpp"
#include "host.hpp"

#include <string>

void register_fcplus(pybind11::module_ &m) {
    namespace py = pybind11;
    zk::ClassBuilder cls(m, "FCplus");
    // The module's name is given to every method's function and paired with the qualified name
    // FCplus.<name>.
    const std::string module_name = py::str(m.attr("__name__"));
    auto add = [&](fcplus::Method method) {
        py::object f = zk::make_function(method.name, std::string("FCplus.") + method.name,
                                         module_name, std::move(method.params),
                                         std::move(method.body));
        // A return annotation, when present, goes into __annotations__ and into a rebuilt
        // __signature__ so that both agree. Without one, the function keeps what make_function
        // gave it.
        if (method.return_annotation) {
            py::dict annotations;
            annotations["return"] = method.return_annotation;
            f.attr("__annotations__") = annotations;
            // Signatures are immutable; replace returns a copy carrying the new return annotation.
            f.attr("__signature__") = f.attr("__signature__").attr("replace")(
                py::arg("return_annotation") = method.return_annotation);
        }
        // Wrapped as staticmethod, so calling through the class or an instance passes no self.
        cls.attr(method.name, zk::builtin("staticmethod")(f));
    };

    // Methods are added in this order, which is the order they appear in the class namespace. Each
    // fcplus factory receives the module so its body can reach the module's other functions.
    add(fcplus::is_column_datetime(m));
    add(fcplus::is_num_column_categorical(m));
    add(fcplus::is_column_categorical(m));
    add(fcplus::find_categorical_columns(m));
    add(fcplus::is_numerical(m));
    add(fcplus::find_numerical_columns(m));
    add(fcplus::is_dataset_for_classification(m));
    add(fcplus::is_dataset_preprocessed(m));
    add(fcplus::is_dataset_missing(m));
    add(fcplus::get_dataset_missing_columns(m));
    add(fcplus::is_dataset_numeric(m));
    add(fcplus::get_dataset_non_numeric_columns(m));
    add(fcplus::check_statistics(m));
    add(fcplus::is_column_missing(m));
    add(fcplus::is_column_sex(m));
    add(fcplus::is_column_height(m));
    add(fcplus::is_column_weight(m));
    add(fcplus::is_column_age(m));
    add(fcplus::is_column_timestamp(m));
    add(fcplus::is_column_positive(m));
    add(fcplus::is_column_non_negative(m));
    add(fcplus::is_column_not_all_non_negative(m));
    add(fcplus::is_column_lt80pc_unique_int(m));
    add(fcplus::is_column_constant(m));
    add(fcplus::is_column_categorical_mult_cats(m));
    add(fcplus::is_column_not_categorical(m));
    add(fcplus::is_column_string(m));
    add(fcplus::is_column_string_in_datetime_format(m));
    add(fcplus::is_column_epoch(m));
    add(fcplus::is_column_longitude(m));
    add(fcplus::is_column_latitude(m));
    add(fcplus::is_column_distance(m));
    add(fcplus::get_classes(m));
    // The class exists only after finish, so every add must come before this call.
    cls.finish();
}
