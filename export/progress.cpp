/*
 * Finished files and entered directories both lead to look(), which lets draw() run once kInterval
 * has passed. draw() builds a line that starts with a carriage return and keeps its width in
 * drawn_. The next draw() and clear() need that width to blank what is left of the old line.
 */
#include "progress.h"

#include "host/streams.h"
#include "layout/render.h"

namespace exporter {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
// A line no wider than a terminal of 80 columns.
constexpr std::size_t kWidth = 79;

} // namespace

Progress::Progress(bool shown) : shown_(shown) {
    // With last_ at the start time, a run shorter than kInterval draws nothing.
    start_ = last_ = std::chrono::steady_clock::now();
}

void Progress::directory(std::string_view root, std::string_view path) {
    if (!shown_)
        return;
    directory_.assign(root);
    if (!path.empty()) {
        if (directory_.back() != '/')
            directory_ += '/';
        directory_.append(path);
    }
    look();
}

void Progress::look() {
    since_look_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval)
        return;
    last_ = now;
    draw();
}

void Progress::draw() {
    const double seconds = std::chrono::duration<double>(last_ - start_).count();
    const auto rate =
        static_cast<std::int64_t>(seconds > 0 ? static_cast<double>(files_) / seconds : 0);
    char number[ds1::kMaxRendered];
    std::string line = "\r";
    line.append(number, ds1::put_dec(number, static_cast<std::int64_t>(files_)));
    line += " files, ";
    line.append(number, ds1::put_dec(number, rate));
    line += " files/s, ";
    // The directory's end is the part a person follows; control bytes would move the cursor.
    const std::size_t room = kWidth > line.size() ? kWidth + 1 - line.size() : 0;
    std::string_view dir = directory_;
    if (dir.size() > room) {
        // The dots take three bytes of the room. After "123 files, 50 files/s, " the room is 80 -
        // 24 = 56, so a directory of 100 bytes loses 47 and its last 53 follow the dots.
        dir.remove_prefix(dir.size() - room + 3);
        line += "...";
    }
    for (const char c : dir)
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    const std::size_t width = line.size() - 1;
    if (width < drawn_)
        line.append(drawn_ - width, ' ');
    drawn_ = width;
    host::err(line);
}

void Progress::clear() {
    if (!shown_ || drawn_ == 0)
        return;
    host::err({"\r", std::string(drawn_, ' '), "\r"});
    drawn_ = 0;
}

void Progress::message(std::initializer_list<std::string_view> pieces) {
    // Writes nothing while no line is drawn, so messages also come out when progress is not shown.
    clear();
    host::err(pieces);
}

} // namespace exporter
