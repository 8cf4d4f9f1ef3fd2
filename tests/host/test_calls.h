// The tests' own definitions of the system calls of host/posix/calls.h, linked into the test
// programs in place of the layer's: each answers as the host does, unless a test asks it to
// answer as another kernel or file system would. Where the layer reads attributes, they also
// count its reads.
#pragma once

#include <cstdint>

namespace host_calls {

// Makes the listing's records tell no entry's kind, as on a file system whose listing does not
// (every kind is then asked of stat).
void ignore_listed_kinds(bool ignored);

// Makes getxattrat fail as on a kernel without it. The layer then reads attributes through
// /proc or by opening the entry, and, as on such a kernel, does not ask for the call again in
// this process.
void refuse_relative_attributes(bool refused);

// Makes files without a name fail as on a file system that has none, so that files written
// whole take a named temporary.
void refuse_unnamed_files(bool refused);

// How many times the layer has asked the file system for an entry's extended attribute (a
// getxattrat that the kernel lacks not counted).
std::uint64_t attribute_reads();

} // namespace host_calls
