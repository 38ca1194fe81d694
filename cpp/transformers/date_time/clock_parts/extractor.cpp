/*
 * Builds each date-part extractor class when the module is imported. Each class subclasses the
 * module's SmallDataColumnTransformer, and its __init__ wraps the given column function in a new
 * Python function named func. That func is passed to the base constructor ahead of the caller's
 * own positional arguments. parse_dates only forwards to zk::dates::to_datetime.
 */
#include "extractor.hpp"

#include "class_builder.hpp"
#include "dates.hpp"
#include "host.hpp"

#include <memory>
#include <string>

namespace clock_parts {

using zk::arg;

py::object parse_dates(py::handle x) { return zk::dates::to_datetime(x); }

void register_extractor(py::module_ &m, const char *name, ColumnFunction column) {
    zk::ClassBuilder cls(m, name, py::make_tuple(m.attr("SmallDataColumnTransformer")));
    auto self_class = cls.handle();
    const std::string module = m.attr("__name__").cast<std::string>();
    // The qualname makes the passed function read as a local defined inside the class's own
    // __init__.
    const std::string func_qualname = std::string(name) + ".__init__.<locals>.func";
    cls.def("__init__", {arg("self"), zk::varargs("args"), zk::varkw("kwargs")},
            [m, self_class, module, func_qualname, column](zk::Args &a) -> py::object {
                // The column function keeps no reference to the instance.
                py::object func = zk::make_function(
                    "func", func_qualname, module, {arg("x")},
                    [m, column](zk::Args &f) mutable -> py::object { return column(m, f[0]); });
                py::tuple args = a["args"];
                // func takes slot 0, so the base constructor gets it as its first positional
                // argument, and the caller's args shift up by one in their order.
                py::tuple forwarded(args.size() + 1);
                forwarded[0] = func;
                for (size_t i = 0; i < args.size(); ++i) forwarded[i + 1] = args[i];
                // super() gets the class captured at registration, not type(self), so a subclass
                // that calls up the chain does not loop back into this __init__.
                zk::builtin("super")(*self_class, a[0])
                    .attr("__init__")(*forwarded, **a["kwargs"]);
                return py::none();
            });
    cls.finish();
}

}  // namespace clock_parts
