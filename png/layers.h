// The pictures of one run of ds1png: each layer that ds1dump prints, drawn and written whole
// under its name, with one line for each on standard output.
#pragma once

#include "layout/ds1.h"

#include <cstdint>
#include <string>

namespace png {

// What the command line asks for.
struct Request {
    // FILE, a host path, as given.
    std::string input;
    // DIRECTORY, a host path; empty for the current directory.
    std::string directory;
    // 0: chosen from the grid's size.
    std::uint32_t scale = 0;
};

// Reads the file (just opened) as ds1dump does up to its layer scan, then draws each layer it
// finds as NAME.layerK.png in the request's directory, NAME being the file's last name without
// its extension, and prints one line per picture. Returns 0, or 1 when a layer could not be
// drawn (no cells, or too large): said on standard error, the other layers drawn all the same.
// A picture that cannot be written ends the run with status 2, after the lines of the pictures
// already written, and leaves nothing of itself behind.
int draw_layers(ds1::Ds1File& file, const Request& request);

} // namespace png
