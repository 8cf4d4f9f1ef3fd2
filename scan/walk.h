// The walk of a directory tree: every .ds1 file below the current directory gets a row.
#pragma once

namespace scan {

// Walks the current directory as the given level (0 for the root): first every subdirectory,
// with everything below it, in search order, then the directory's own .ds1 files. Directories
// of level 25 are listed but not descended into. A subdirectory that cannot be entered is left
// out. On return the walk has gone to the parent directory (a root has none and stays).
void walk_tree(int level);

// Writes a row for every .ds1 file of the current directory, in search order. Each row's path
// cell is the names of the directories that lead from the root to this level, then the file's
// name; at level 0 the file's name alone.
void list_ds1_files(int level);

} // namespace scan
