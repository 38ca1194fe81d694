// zelkor_libs.quenrix.transforms.formula_bank: the elementary formulas that
// the transform registry binds as transform functions.
#include "formulas.hpp"

#include "host.hpp"

PYBIND11_MODULE(formula_bank, m) {
    zk::import("scipy.special");  // sigmoid reaches it as scipy.special
    m.attr("scipy") = zk::import("scipy");
    m.attr("pd") = zk::import("pandas");
    m.attr("np") = zk::import("numpy");
    register_formulas(m);
}
