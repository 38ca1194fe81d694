#pragma once

#include "class_builder.hpp"

// The candidate cap (reduce_count_of_candidates and its descriptor form).
void register_candidate_reduction(zk::ClassBuilder &cls, pybind11::module_ m);

// Appending computed column blocks (safe_concat_columns, safe_computed_columns).
void register_column_assembly(zk::ClassBuilder &cls, pybind11::module_ m);
