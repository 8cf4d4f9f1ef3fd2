// A drive D and a drive C made in a temporary folder, and a run of ds1scan over them.
#pragma once

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scan_test {

// The folder d is the root of drive D and c the root of drive C; the tool starts in a
// directory below c, where it creates its table.
class Drives {
public:
    explicit Drives(const std::filesystem::path& start_below_c = "start")
        : Drives(start_below_c, std::filesystem::temp_directory_path()) {}
    // The drives in a folder below parent.
    Drives(const std::filesystem::path& start_below_c, const std::filesystem::path& parent)
        : tmp_(parent) {
        tmp_.mkdir("d");
        start_ = tmp_.mkdir(std::filesystem::path("c") / start_below_c);
    }

    const std::filesystem::path& root() const { return tmp_.path(); }
    std::filesystem::path d() const { return tmp_.path() / "d"; }
    std::filesystem::path c() const { return tmp_.path() / "c"; }
    const std::filesystem::path& start() const { return start_; }
    // Writes a file below the temporary folder.
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view bytes) const {
        return tmp_.write(relative, bytes);
    }
    // Writes a file below the root of drive D.
    std::filesystem::path on_d(const std::filesystem::path& relative,
                               std::string_view bytes) const {
        return tmp_.write(std::filesystem::path("d") / relative, bytes);
    }

    // A run of ds1scan with drive D at d() (or, when with_drive_d is false, without drive D;
    // or where options set DOS_DRIVE_D themselves).
    testing_support::RunResult run(testing_support::RunOptions options = {},
                                   bool with_drive_d = true) const {
        return run_with({}, std::move(options), with_drive_d);
    }
    // A run with these arguments.
    testing_support::RunResult run_with(const std::vector<std::string>& args,
                                        testing_support::RunOptions options = {},
                                        bool with_drive_d = true) const {
        options.cwd = start_.string();
        options.env.emplace_back("DOS_DRIVE_C", c().string());
        // A run that sets DOS_DRIVE_D itself keeps its own.
        const bool named = std::any_of(options.env.begin(), options.env.end(),
                                       [](const auto& v) { return v.first == "DOS_DRIVE_D"; });
        if (with_drive_d && !named)
            options.env.emplace_back("DOS_DRIVE_D", d().string());
        else if (!with_drive_d)
            options.unset_env.emplace_back("DOS_DRIVE_D");
        return testing_support::run(DS1SCAN, args, options);
    }

    // Lets every user reach and change the drives' folders, for a run as another user.
    void open_to_all() const {
        namespace fs = std::filesystem;
        for (const fs::path& folder : {root(), start(), c(), d()})
            fs::permissions(folder, fs::perms::all, fs::perm_options::add);
    }

    std::filesystem::path table_path() const { return start_ / "all_ds1.txt"; }
    std::string table() const { return testing_support::read_file(table_path()); }

private:
    testing_support::TempDir tmp_;
    std::filesystem::path start_;
};

// Drives that ds1scan can reach and change when it runs as an unprivileged user, as it does
// where the tests run as root (options get that user's ids: unprivileged_run). Null, with the
// reason in why_not, where no folder is open to that user; the test then skips.
inline std::unique_ptr<Drives> unprivileged_drives(testing_support::RunOptions& options,
                                                   std::string& why_not) {
    const auto parent = testing_support::unprivileged_run(DS1SCAN, options, why_not);
    if (parent.empty())
        return nullptr;
    auto drives = std::make_unique<Drives>("start", parent);
    drives->open_to_all();
    return drives;
}

// The header line, line end included, built from the column names.
inline std::string header_line() {
    std::string line = "file\tx1\twidth\theight\t(total)\tact\tx2\t#file";
    for (int i = 1; i <= 24; ++i)
        line += "\tfile" + std::to_string(i);
    line += "\tx3\tx4\tnum_layer";
    for (int k = 1; k <= 12; ++k)
        line += "\tlayer" + std::to_string(k) + "_offset";
    line += "\tobject_offset\t#objects";
    for (int j = 0; j <= 180; ++j)
        line += "\tobj" + std::to_string(j) + "_props";
    return line + "\n";
}

// n empty cells: n tabs.
inline std::string empty_cells(std::size_t n) {
    return std::string(n, '\t');
}

inline std::string repeat(std::string_view text, std::size_t n) {
    std::string result;
    for (std::size_t i = 0; i < n; ++i)
        result += text;
    return result;
}

// The cells after the path of an empty file's row: every holder shows 0, x1 = 0 brings every
// header field, num_layer is 1 and every offset is 0.
inline const std::string kEmptyFileCells =
    "\t0\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t0\t0\t1\t0" + empty_cells(11) + "\t0\t0";

// The lines of a text, each without its CR LF.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    if (from != text.size())
        lines.push_back(text.substr(from));
    return lines;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A file alone in the root of drive D, and the cells its row must hold after the path cell
// "case.ds1".
struct RowCase {
    const char* what;
    std::string bytes;
    std::string cells;
};

// Runs ds1scan over each case's drive: the table holds its row twice (the walk, then the
// second listing of the root), and one progress line stands for each.
inline void expect_rows(const std::vector<RowCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drives drives;
        drives.on_d("case.ds1", c.bytes);
        const auto result = drives.run();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, testing_support::crlf("checking case.ds1\nchecking case.ds1\n"));
        const std::string row = "case.ds1" + c.cells + "\n";
        EXPECT_EQ(drives.table(), testing_support::crlf(header_line() + row + row));
    }
}

} // namespace scan_test
