// The comparison of ds1diff: two .ds1 files read side by side, front to back, under one layer
// model, and compared part by part (the header fields, the names by index, the cells of each
// layer at the same column and row, the object table by index), each difference written to
// standard output as it is found, in words or as JSON lines, and each layer that both files
// hold drawn as a picture of its change.
#pragma once

#include "layout/ds1.h"
#include "layout/reader.h"
#include "picture/png_writer.h"

#include <cstdint>
#include <string>

namespace diff {

enum class Format { text, jsonl };

// Where the pictures go: files for the tool, memory for the fuzz target.
class PictureOutput {
public:
    // Starts the picture called name (A-vs-B.layerK.png, with the directory) and returns the
    // sink of its bytes; a picture that cannot even be started ends the run here.
    virtual picture::ByteSink& begin(const std::string& name) = 0;
    // Ends the picture begun last: written whole (whole is true) or given up.
    virtual void end(bool whole) = 0;

protected:
    ~PictureOutput() = default;
};

struct Request {
    // The two files as given, for the line that names them.
    std::string a_name, b_name;
    // The model each file's layers are read by (automatic: each file's own choice).
    ds1::LayerModel model = ds1::LayerModel::automatic;
    Format format = Format::text;
    // The changed cells listed per layer in text; 0 lists them all.
    std::uint64_t max = 20;
    // The pictures' names: A-vs-B before ".layerK.png", with the directory; no pictures when
    // pictures is null.
    std::string picture_stem;
    PictureOutput* pictures = nullptr;
};

struct Result {
    // The differences found: one per line of the text other than the layers' summaries and
    // counts, and one per JSON line, whatever --max leaves out.
    std::uint64_t differences = 0;
    // Pictures that could not be drawn (no cell shared, or larger than a PNG can be); each is
    // told on standard error.
    std::uint64_t pictures_not_drawn = 0;
};

// Reads both files (just opened) to their ends and writes their differences, after a line that
// names the two files; nothing when they are the same under the request's model.
Result compare(ds1::Ds1File& a, ds1::Ds1File& b, const Request& request);

} // namespace diff
