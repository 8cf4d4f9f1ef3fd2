// The report of one .ds1 file, as ds1dump prints it.
#pragma once

#include "layout/ds1.h"

#include <string_view>

namespace dump {

// Prints the whole report of an open file to standard output, from the banner to the two
// empty lines at its end, and the layer scan's progress lines to standard error. The file is
// left open; the caller closes it.
void print_report(ds1::Ds1File& file, std::string_view name);

} // namespace dump
