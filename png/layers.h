// The pictures of one run of ds1png: each layer of the file under a layer model, drawn and
// written whole under its name with its key beside it, the sheet of all layers when asked,
// and one line for each picture on standard output.
#pragma once

#include "picture.h"

#include "layout/ds1.h"
#include "layout/reader.h"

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
    // The bits of each cell that the pictures show (--bits).
    CellField field;
    // Also the sheet of all layers (--sheet).
    bool sheet = false;
    // The ten most frequent values of each picture on standard output (--verbose).
    bool verbose = false;
    // Which layers are drawn (--layers): by the model that accounts for the file's bytes, by
    // the header's promise, or by ds1dump's scan.
    ds1::LayerModel model = ds1::LayerModel::automatic;
};

// Reads the file (just opened) and draws each layer that the request's model finds and the file
// holds as NAME.layerK.png in the request's directory, NAME being the file's last name without
// its extension, with its key NAME.layerK.values.csv, and prints one line per picture; then,
// when asked, the sheet NAME.sheet.png. Returns 0, or 1 when a picture could not be drawn (no
// cells, no layer, or too large): said on standard error, the others drawn all the same. A
// picture or a key that cannot be written ends the run with status 2, after the lines of the
// pictures already written, and leaves nothing of itself behind.
int draw_layers(ds1::Ds1File& file, const Request& request);

} // namespace png
