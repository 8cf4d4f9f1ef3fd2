// The small rules of the pictures: the scale when none is given, the size of a side, a cell's
// pixels, and a file written whole through its sink or not at all.
#include "picture/picture.h"
#include "picture/whole_file.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

struct ScaleCase {
    std::int64_t columns, rows;
    std::uint32_t scale;
};

// The longer side times the scale comes nearest to 1024, and the scale is at least 1.
const ScaleCase kScales[] = {
    {0, 0, 1024}, {1, 1, 1024}, {8, 3, 128},  {3, 8, 128},   {100, 3, 10},      {682, 1, 2},
    {683, 1, 1},  {2048, 1, 1}, {3000, 9, 1}, {-5, 10, 102}, {65535, 65535, 1},
};

TEST(Picture, TheAutomaticScale) {
    for (const ScaleCase& c : kScales)
        EXPECT_EQ(picture::automatic_scale(c.columns, c.rows), c.scale)
            << c.columns << " x " << c.rows;
}

TEST(Picture, TheSideOfCellsAtAScale) {
    EXPECT_EQ(picture::picture_side(0, 5), 0u);
    EXPECT_EQ(picture::picture_side(-1, 5), 0u);
    EXPECT_EQ(picture::picture_side(3, 4), 12u);
    // Wider than 32 bits hold, so that a side too large is told as such.
    EXPECT_EQ(picture::picture_side(65535, 64), 4194240u);
    EXPECT_EQ(picture::picture_side(2147483647, 64), 137438953408u);
}

TEST(Picture, ACellPutsItsColourScaleTimes) {
    std::vector<unsigned char> row(12, 0xEE);
    unsigned char* end = picture::put_cell(row.data() + 1, {1, 2, 3}, 3);
    EXPECT_EQ(end, row.data() + 10);
    EXPECT_EQ(row, (std::vector<unsigned char>{0xEE, 1, 2, 3, 1, 2, 3, 1, 2, 3, 0xEE, 0xEE}));
    // Of no pixels, nothing.
    EXPECT_EQ(picture::put_cell(row.data(), {9, 9, 9}, 0), row.data());
    EXPECT_EQ(row[0], 0xEE);
}

struct WholeCase {
    const char* name;
    // What stands under the name before, when anything does.
    const char* before;
    bool drawn;
};

// One sink for every file, as ds1diff has it: a file stands under its name with the bytes
// drawn when whole; when the drawing fails, what stood there stays as it was.
const WholeCase kWhole[] = {
    {"new.png", nullptr, true}, {"failed.png", nullptr, false}, {"replaced.png", "old", true},
    {"kept.png", "old", false}, {"after.png", nullptr, true},
};

TEST(Picture, AFileIsWrittenWholeOrNotAtAll) {
    // Written as it comes, and in blocks shorter and longer than what is written.
    for (const std::size_t block : {std::size_t{0}, std::size_t{2}, std::size_t{64}}) {
        SCOPED_TRACE(block);
        TempDir dir;
        picture::FileSink file(block);
        host::Folder folder;
        host::Error opened;
        ASSERT_TRUE(folder.open(dir.path().string().c_str(), opened)) << opened.text;
        std::set<std::string> expected;
        for (const WholeCase& c : kWhole) {
            SCOPED_TRACE(c.name);
            const std::filesystem::path path = dir.path() / c.name;
            if (c.before != nullptr)
                dir.write(c.name, c.before);
            host::Error reason;
            const bool whole = picture::write_whole(
                file, folder, c.name,
                [&](picture::ByteSink& sink) {
                    const unsigned char bytes[] = {'n', 'e', 'w'};
                    return sink.write(bytes, sizeof bytes) && c.drawn;
                },
                reason);
            EXPECT_EQ(whole, c.drawn);
            if (c.drawn || c.before != nullptr)
                expected.insert(c.name);
            const char* const after = c.drawn ? "new" : c.before;
            if (after != nullptr) {
                EXPECT_EQ(read_file(path), after);
            }
            if (!c.drawn) {
                EXPECT_EQ(std::string_view(reason.text), picture::kCompressionFailed.text);
            }
            EXPECT_EQ(names_in(dir.path()), expected);
        }
        // The file named last goes again when its partner cannot be written.
        EXPECT_TRUE(file.withdraw());
        expected.erase("after.png");
        EXPECT_EQ(names_in(dir.path()), expected);
    }
}

// A sink that writes in blocks gives the file every byte in order, whatever the sizes of the
// writes against its block: shorter, as long, longer, several blocks at once, none.
TEST(Picture, ASinkOfBlocksWritesEveryByteInOrder) {
    TempDir dir;
    host::Folder folder;
    host::Error opened;
    ASSERT_TRUE(folder.open(dir.path().string().c_str(), opened)) << opened.text;
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(block);
        picture::FileSink file(block);
        const std::string name = "blocks" + std::to_string(block) + ".png";
        std::string written;
        host::Error reason;
        const bool whole = picture::write_whole(
            file, folder, name,
            [&](picture::ByteSink& sink) {
                for (const std::size_t size : {3, 4, 0, 7, 1, 13, 21, 64, 65, 2, 130, 5}) {
                    std::string piece;
                    for (std::size_t i = 0; i < size; ++i)
                        piece += static_cast<char>('a' + (written.size() + i) % 23);
                    if (!sink.write(reinterpret_cast<const unsigned char*>(piece.data()),
                                    piece.size()))
                        return false;
                    written += piece;
                }
                return true;
            },
            reason);
        ASSERT_TRUE(whole) << reason.text;
        EXPECT_EQ(read_file(dir.path() / name), written);
    }
}

TEST(Picture, AFileThatCannotBeMadeIsNotDrawn) {
    TempDir dir;
    picture::FileSink file;
    host::Folder folder;
    host::Error reason;
    ASSERT_TRUE(folder.open(dir.path().string().c_str(), reason)) << reason.text;
    bool drawn = false;
    EXPECT_FALSE(picture::write_whole(
        file, folder, "no/a.png",
        [&](picture::ByteSink&) { return drawn = true; }, reason));
    EXPECT_FALSE(drawn);
    EXPECT_EQ(reason.kind, host::ErrorKind::not_found);
    EXPECT_NE(std::string_view(reason.text), picture::kCompressionFailed.text);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
}

} // namespace
