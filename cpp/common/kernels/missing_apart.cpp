/*
 * Splits an object column into its missing cells and the rest, then counts the distinct rest.
 * owned_flat_objects gives a flat object copy the caller owns; missing_apart walks it once,
 * recording the positions of null cells and packing the others, in order, into a new object array;
 * distinct_present counts that array by grouping, or else by the numpy unique it is given.
 */
#include "kernels/missing_apart.hpp"

#include "kernels/arrays.hpp"
#include "kernels/unique.hpp"
#include "kernels/values.hpp"

namespace zk::kernels {

std::optional<py::array> owned_flat_objects(py::handle column, bool flatten) {
    py::object values = py::module_::import("numpy").attr("asarray")(column);
    if (!py::isinstance<py::array>(values)) return std::nullopt;
    py::array array = py::reinterpret_borrow<py::array>(values);
    // Another dtype, or several dimensions without `flatten`, gives nothing, so the caller takes
    // another path.
    if (array.dtype().kind() != 'O' || (array.ndim() != 1 && !flatten)) return std::nullopt;
    return py::array(owned_copy(array).attr("reshape")(-1));
}

MissingApart missing_apart(const py::array &flat) {
    MissingApart parts;
    std::vector<py::object> present;
    const py::ssize_t n = flat.shape(0);
    for (py::ssize_t i = 0; i < n; ++i) {
        // Held while pandas' test of an object that is no builtin runs.
        py::object x = owned_item(flat, i);
        if (is_null(x.ptr()))
            parts.missing.push_back(i);
        else
            present.push_back(std::move(x));
    }
    parts.present = new_object_array({static_cast<py::ssize_t>(present.size())});
    char *p = static_cast<char *>(parts.present.mutable_data());
    for (size_t j = 0; j < present.size(); ++j)
        store_object(p + j * sizeof(PyObject *), present[j].ptr());
    return parts;
}

py::ssize_t distinct_present(const py::array &present, py::handle unique) {
    {
        Elements elements(present);
        Tag tag;
        std::vector<Group> groups;
        // Mixed numbers such as [1, 1.0], or any None, NaN or bool, make this fail, and numpy's
        // unique counts instead.
        if (one_type_groups(elements, tag, groups)) return static_cast<py::ssize_t>(groups.size());
    }
    return py::len(unique(present));
}

}  // namespace zk::kernels
