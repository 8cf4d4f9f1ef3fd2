// The table file's text: its header line, the cells of one row, and how names show in them.
#pragma once

#include <string_view>

namespace scan {

// Writes the header line of the table: the 49 fixed column names, the 181 object column
// names and the line end.
void write_header_line();

// Writes a directory or file name as part of a row's path cell. Bytes below 32 show as "#",
// so that a name holding a tab or a line end cannot split the row's cells or lines.
void write_path_part(std::string_view name);

// Opens the zero-terminated bare name in the current directory, writes the progress line to
// standard error and every cell of the row after the path cell to the table, and closes the
// file again. A file that cannot be opened gets the one cell "can't open " and its name (its
// bytes below 32 as "#", as in the path cell), and no progress line. The row's line end is
// left to the caller.
void write_row(const char* name);

} // namespace scan
