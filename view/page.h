// The page of one map: a single HTML file that holds everything the browser needs to show the
// map (its style, its script and the file's data) and nothing it must fetch.
//
// The file is read once, front to back, by the one reader, and the page written as it is read,
// in the file's own order, so that memory holds a block of cells and the compressor whatever
// the map's size:
//
//   <head> title and style, then the body's controls
//   ds1-start    JSON: the file, its size, the colour function's tables, the page's limits
//   ds1-names    JSON: each name with its offset, by the text rule
//   ds1-layers   JSON: the header fields as stored, the layer models, the layers and offsets
//   ds1-layer-K  each layer's cells that the file holds (blob.h), for the layers shown
//   ds1-objects  the objects' values (blob.h)
//   ds1-end      JSON: counts known only at the end, and the remarks
//   the script, which reads the elements above once the page is loaded.
//
// The manual page ds1view(1) describes the elements for scripts that read a page.
#pragma once

#include "layout/ds1.h"
#include "layout/reader.h"
#include "picture/png_writer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace view {

// What a page shows at most: the cells of maps of up to kMostColumns x kMostRows and the first
// kMostLayers layers; the first kMostNames names and kMostObjects objects. The rest is counted
// and said.
inline constexpr std::int32_t kMostColumns = 2048;
inline constexpr std::int32_t kMostRows = 2048;
inline constexpr std::int64_t kMostLayers = 16;
inline constexpr std::int64_t kMostNames = 65536;
inline constexpr std::int64_t kMostObjects = std::int64_t{1} << 20;

// The style, body and script of the page: view/page/, made into constants by the build.
extern const std::string_view kPageStyle;
extern const std::string_view kPageBody;
extern const std::string_view kPageScript;

struct PageRequest {
    // The file as given on the command line, a host path.
    std::string input;
    ds1::LayerModel model = ds1::LayerModel::automatic;
    // The project's version, for the page's ds1-start.
    std::string_view version;
};

struct PageResult {
    // Every byte reached the sink and the compressor did not fail.
    bool whole = false;
    // The model taken, and its layers that the file holds the start of.
    ds1::LayerModel model = ds1::LayerModel::header;
    std::int64_t layers = 0;
    // Of those, the layers whose cells the page holds.
    std::int64_t shown = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    // Objects the file holds whole.
    std::int64_t objects = 0;
    // Why the page leaves layers out, in one sentence; empty when it shows them all.
    std::string left_out;
};

// Reads the file (just opened) and writes its page into sink. The page is not whole (the
// result says so) when the sink or the compressor fails; the caller then drops it.
PageResult write_page(ds1::Ds1File& file, const PageRequest& request, picture::ByteSink& sink);

} // namespace view
