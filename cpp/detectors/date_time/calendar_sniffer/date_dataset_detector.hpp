/*
 * Declares the registration function that the calendar_sniffer module init calls last.
 */
#pragma once

#include <pybind11/pybind11.h>

void register_date_dataset_detector(pybind11::module_ &m);
