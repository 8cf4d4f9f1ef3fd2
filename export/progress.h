// The progress line a person expects on a terminal: files done, files per second and the
// directory being walked, rewritten in place at most ten times a second and cleared at the
// end. Messages go to standard error as lines all the same, the line cleared before them.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace exporter {

class Progress {
public:
    explicit Progress(bool shown);

    void file_done() {
        ++files_;
        if (shown_ && ++since_look_ >= kFilesBetweenLooks)
            look();
    }
    void directory(std::string_view root, std::string_view path);
    // A message line on standard error.
    void message(std::initializer_list<std::string_view> pieces);
    // Takes the line away.
    void clear();

private:
    static constexpr std::uint32_t kFilesBetweenLooks = 64;
    void look();
    void draw();

    bool shown_;
    std::uint64_t files_ = 0;
    std::uint32_t since_look_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    std::string directory_;
    std::size_t drawn_ = 0;
};

} // namespace exporter
