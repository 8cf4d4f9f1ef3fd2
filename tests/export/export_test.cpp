// ds1export run as a process: the shipped example drive and byte-built trees exported in every
// format and read back by strict readers (the SQL by sqlite3), cut files, names of every byte,
// the layer models, the object table past the caps of ds1scan, and a hostile environment.
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/table_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Ds1Bytes;
using testing_support::host_text;
using testing_support::Json;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::vector<std::string> kFileColumns = {
    "root",          "path",          "size",          "status",
    "x1",            "width",         "height",        "act",
    "x2",            "files",         "names",         "names_read",
    "x3",            "x4",            "stored_width",  "stored_height",
    "stored_act",    "columns",       "rows",          "layer_cells",
    "layer_model",   "layers",        "objects_offset", "object_count",
    "whole_objects", "ends_early",    "scan_layers",   "scan_objects_offset",
    "scan_bytes_after", "header_layers", "header_objects_offset", "header_bytes_after"};
const std::vector<std::string> kObjectColumns = {"root",   "path",   "index",  "type",
                                                 "param0", "param1", "param2", "param3"};
// The columns that hold integers (or nothing), and those that hold true or false.
const std::vector<std::string> kIntegerColumns = {
    "size",          "x1",           "width",          "height",
    "act",           "x2",           "files",          "names_read",
    "x3",            "x4",           "stored_width",   "stored_height",
    "stored_act",    "columns",      "rows",           "layer_cells",
    "layers",        "objects_offset", "object_count", "whole_objects",
    "scan_layers",   "scan_objects_offset", "scan_bytes_after", "header_layers",
    "header_objects_offset", "header_bytes_after"};
const std::vector<std::string> kBooleanColumns = {"ends_early"};

RunResult run_export(const std::vector<std::string>& args, RunOptions options = {}) {
    return run(DS1EXPORT, args, options);
}

// One row: column name to cell (CSV) text; "" for an empty cell.
using Row = std::map<std::string, std::string>;

bool is_integer(const std::string& cell) {
    if (cell.empty())
        return true;
    std::size_t i = cell[0] == '-' ? 1 : 0;
    if (i == cell.size())
        return false;
    for (; i < cell.size(); ++i)
        if (cell[i] < '0' || cell[i] > '9')
            return false;
    return true;
}

// Reads a CSV table strictly: a header of the columns, then rows of as many cells, integer
// columns integers, true and false columns one of those.
std::vector<Row> read_csv(const std::string& text, const std::vector<std::string>& columns) {
    std::vector<std::vector<std::string>> records;
    std::string why;
    EXPECT_TRUE(testing_support::parse_csv(text, records, why, host_text("\n")))
        << why << "\n" << text;
    std::vector<Row> rows;
    if (records.empty()) {
        ADD_FAILURE() << "no header line";
        return rows;
    }
    EXPECT_EQ(records[0], columns);
    for (std::size_t r = 1; r < records.size(); ++r) {
        EXPECT_EQ(records[r].size(), columns.size()) << "row " << r;
        Row row;
        for (std::size_t c = 0; c < records[r].size() && c < columns.size(); ++c)
            row[columns[c]] = records[r][c];
        for (const auto& name : kIntegerColumns) {
            if (row.count(name) != 0) {
                EXPECT_TRUE(is_integer(row[name])) << name << " = " << row[name];
            }
        }
        for (const auto& name : kBooleanColumns) {
            if (row.count(name) != 0) {
                EXPECT_TRUE(row[name].empty() || row[name] == "true" || row[name] == "false");
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reads a JSON Lines table strictly and gives each row as the CSV reader would: the same
// keys in the same order in every object, integers, true, false and null in their columns,
// names as an array of strings (joined by "|", as the CSV cell holds them).
std::vector<Row> read_jsonl(const std::string& text, const std::vector<std::string>& columns) {
    std::vector<Row> rows;
    const std::string line_end = host_text("\n");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(line_end, start);
        EXPECT_NE(end, std::string::npos) << "a line without its line end";
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        start = end + line_end.size();
        Json v;
        std::string why;
        EXPECT_TRUE(testing_support::parse_json(line, v, why)) << why << "\n" << line;
        EXPECT_EQ(v.type, Json::Type::object);
        EXPECT_EQ(v.keys.size(), columns.size());
        Row row;
        for (std::size_t c = 0; c < v.keys.size() && c < columns.size(); ++c) {
            const std::string& key = v.keys[c];
            const Json& value = v.values[c];
            EXPECT_EQ(key, columns[c]);
            std::string cell;
            switch (value.type) {
            case Json::Type::null:
                break;
            case Json::Type::boolean:
                cell = value.boolean ? "true" : "false";
                EXPECT_NE(std::find(kBooleanColumns.begin(), kBooleanColumns.end(), key),
                          kBooleanColumns.end());
                break;
            case Json::Type::integer:
                cell = std::to_string(value.integer);
                EXPECT_TRUE(
                    std::find(kIntegerColumns.begin(), kIntegerColumns.end(), key) !=
                        kIntegerColumns.end() ||
                    std::find(kObjectColumns.begin() + 2, kObjectColumns.end(), key) !=
                        kObjectColumns.end())
                    << key;
                break;
            case Json::Type::string:
                cell = value.string;
                break;
            case Json::Type::array:
                EXPECT_EQ(key, "names");
                for (std::size_t i = 0; i < value.items.size(); ++i) {
                    EXPECT_EQ(value.items[i].type, Json::Type::string);
                    cell += (i != 0 ? "|" : "") + value.items[i].string;
                }
                break;
            case Json::Type::object:
                ADD_FAILURE() << "an object in column " << key;
                break;
            }
            row[key] = cell;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A tree exported in both formats, each read back strictly, both giving the same rows.
struct Exported {
    std::vector<Row> rows;
    std::vector<Row> objects;
    RunResult csv;
};
Exported export_both(const std::vector<std::string>& args, const std::string& cwd,
                     bool with_objects = false) {
    Exported e;
    RunOptions options;
    options.cwd = cwd;
    std::vector<std::string> csv_args = args;
    std::vector<std::string> json_args = {"--format", "jsonl"};
    json_args.insert(json_args.end(), args.begin(), args.end());
    if (with_objects) {
        csv_args.insert(csv_args.begin(), {"--objects", "objects.csv"});
        json_args.insert(json_args.begin(), {"--objects", "objects.jsonl"});
    }
    e.csv = run_export(csv_args, options);
    const RunResult json = run_export(json_args, options);
    EXPECT_EQ(e.csv.status, json.status);
    EXPECT_EQ(e.csv.err, json.err);
    e.rows = read_csv(e.csv.out, kFileColumns);
    EXPECT_EQ(read_jsonl(json.out, kFileColumns), e.rows);
    if (with_objects) {
        e.objects = read_csv(testing_support::read_file(fs::path(cwd) / "objects.csv"),
                             kObjectColumns);
        EXPECT_EQ(read_jsonl(testing_support::read_file(fs::path(cwd) / "objects.jsonl"),
                             kObjectColumns),
                  e.objects);
    }
    return e;
}

// The cells of a row in column order, "|" between them, for comparisons in full.
std::string cells(const Row& row, const std::vector<std::string>& columns = kFileColumns) {
    std::string s;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i != 0)
            s += '|';
        s += row.count(columns[i]) != 0 ? row.at(columns[i]) : "<missing>";
    }
    return s;
}

// The example drive: M.DS1 is explained by the scan (its header promises 4 layers where it
// holds 2), TOWN1.DS1 and cave.ds1 by their headers (8 and 7 layers by the scan, which runs on
// into the object table).
TEST(Export, ExampleDriveAsCsvInFull) {
    const RunResult r = run_export({"drive_d"}, {.cwd = DS1_EXAMPLES});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              host_text(
                  "root,path,size,status,x1,width,height,act,x2,files,names,names_read,x3,x4,"
                  "stored_width,stored_height,stored_act,columns,rows,layer_cells,layer_model,"
                  "layers,objects_offset,object_count,whole_objects,ends_early,scan_layers,"
                  "scan_objects_offset,scan_bytes_after,header_layers,header_objects_offset,"
                  "header_bytes_after\n"
                  "drive_d,M.DS1,76,ok,7,2,1,1,0,1,\"abc\",1,1,1,1,0,0,2,1,2,scan,2,52,1,1,false,2,"
                  "52,0,4,68,-76\n"
                  "drive_d,act1/town/TOWN1.DS1,238,ok,12,3,2,1,0,2,\"town floor|town walls\",2,0,0,"
                  "2,1,0,3,2,6,header,5,174,3,3,false,8,238,-12,5,174,0\n"
                  "drive_d,act2/cave.ds1,121,ok,3,2,2,,,1,\"cave\",1,,,1,1,,2,2,4,header,6,117,0,0,"
                  "false,7,121,-16,6,117,0\n"));
}

TEST(Export, ExampleDriveAgreesWithTheOtherToolsInBothFormats) {
    TempDir dir;
    fs::copy(fs::path(DS1_EXAMPLES) / "drive_d", dir.path() / "d", fs::copy_options::recursive);
    const Exported e = export_both({"d"}, dir.path().string(), true);
    ASSERT_EQ(e.rows.size(), 3u);
    // The table of ds1scan over the same drive: its rows by path, its columns by name.
    dir.mkdir("c/start");
    const RunResult scan = run(DS1SCAN, {},
                               {.cwd = (dir.path() / "c/start").string(),
                                .env = {{"DOS_DRIVE_C", (dir.path() / "c").string()},
                                        {"DOS_DRIVE_D", (dir.path() / "d").string()}}});
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::vector<std::string> names;
    std::map<std::string, std::map<std::string, std::string>> table;
    const std::string text = testing_support::read_file(dir.path() / "c/start/all_ds1.txt");
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::vector<std::string> cells;
        for (std::size_t at = start;;) {
            const std::size_t tab = text.find('\t', at);
            if (tab == std::string::npos || tab > end) {
                cells.push_back(text.substr(at, end - at));
                break;
            }
            cells.push_back(text.substr(at, tab - at));
            at = tab + 1;
        }
        start = end + 2;
        if (names.empty()) {
            names = cells;
            continue;
        }
        std::string path = cells[0];
        std::replace(path.begin(), path.end(), '\\', '/');
        for (std::size_t i = 0; i < cells.size() && i < names.size(); ++i)
            table[path][names[i]] = cells[i];
    }
    for (const Row& row : e.rows) {
        SCOPED_TRACE(row.at("path"));
        // ds1dump's layers: one "checking for layer" line each.
        const RunResult dump = run(DS1DUMP, {(dir.path() / "d" / row.at("path")).string()});
        std::size_t layers = 0;
        for (std::size_t at = 0; (at = dump.err.find("checking for layer", at)) != std::string::npos;
             ++at)
            ++layers;
        EXPECT_EQ(row.at("scan_layers"), std::to_string(layers));
        // The report's "objects (HEX) =" under the scan model.
        const std::size_t at = dump.out.find("objects (");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::stoll(dump.out.substr(at + 9), nullptr, 16),
                  std::stoll(row.at("scan_objects_offset")));
        // A column named as one of the table holds the same number.
        ASSERT_EQ(table.count(row.at("path")), 1u);
        const auto& cells = table[row.at("path")];
        for (const char* column : {"x1", "width", "height", "act", "x2", "x3", "x4"}) {
            SCOPED_TRACE(column);
            EXPECT_EQ(row.at(column), cells.at(column));
        }
        EXPECT_EQ(row.at("header_layers"), cells.at("num_layer"));
        EXPECT_EQ(row.at("files"), cells.at("#file"));
    }
    // The objects of TOWN1 under the header model, which accounts for its bytes, as its table
    // of ds1scan shows them; and the one of M.DS1 under the scan model.
    ASSERT_EQ(e.objects.size(), 4u);
    EXPECT_EQ(cells(e.objects[0], kObjectColumns), "d|M.DS1|0|1|2|3|4|5");
    EXPECT_EQ(cells(e.objects[1], kObjectColumns), "d|act1/town/TOWN1.DS1|0|1|10|20|0|-1");
    EXPECT_EQ(cells(e.objects[2], kObjectColumns), "d|act1/town/TOWN1.DS1|1|2|11|21|0|-1");
    EXPECT_EQ(cells(e.objects[3], kObjectColumns), "d|act1/town/TOWN1.DS1|2|3|12|22|26|300");
}

// A file of every section, and what each column says of it cut at any length: x1 = 7, a grid
// of 2 x 1 cells, act = 5, x2 = 2, names "ab" and "c", x3 = 0 and x4 = 0, so three layers by
// the header; the layers [1, 2], [0, 0] (where the scan stops) and [5, 6], then the count 2
// and two objects. Whole, the header accounts for its bytes; cut, no model does, and the
// header's is taken once the header is whole.
struct Field {
    const char* column;
    std::int64_t end; // the offset where the field ends
    std::int64_t value;
};

TEST(Export, FilesCutInEverySection) {
    const std::string whole = Ds1Bytes()
                                  .fields({7, 1, 0, 5, 2, 2})
                                  .name("ab")
                                  .name("c")
                                  .fields({0, 0})
                                  .fields({1, 2, 0, 0, 5, 6})
                                  .fields({2, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24});
    ASSERT_EQ(whole.size(), 105u);
    const Field header[] = {{"x1", 4, 7},    {"width", 8, 2},        {"height", 12, 1},
                            {"act", 16, 6},  {"x2", 20, 2},          {"files", 24, 2},
                            {"x3", 33, 0},   {"x4", 37, 0},          {"stored_width", 8, 1},
                            {"stored_height", 12, 0}, {"stored_act", 16, 5}, {"columns", 8, 2},
                            {"rows", 12, 1}, {"layer_cells", 12, 2}};
    TempDir dir;
    const auto name_of = [](std::size_t n) {
        return std::string(n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n) + ".ds1";
    };
    for (std::size_t n = 0; n <= whole.size(); ++n)
        dir.write("cuts/" + name_of(n), whole.substr(0, n));
    const Exported e = export_both({"cuts"}, dir.path().string(), true);
    EXPECT_EQ(e.csv.status, 0);
    ASSERT_EQ(e.rows.size(), whole.size() + 1);
    std::map<std::string, std::int64_t> objects_per_file;
    for (const Row& o : e.objects)
        ++objects_per_file[o.at("path")];
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        const auto len = static_cast<std::int64_t>(n);
        Row want;
        want["root"] = "cuts";
        want["path"] = name_of(n);
        want["size"] = std::to_string(n);
        want["status"] = "ok";
        for (const Field& f : header)
            want[f.column] = len >= f.end ? std::to_string(f.value) : "";
        // A name counts when it begins before the end, with the bytes the file holds of it.
        const std::int64_t read = len > 27 ? 2 : len > 24 ? 1 : 0;
        want["names_read"] = std::to_string(read);
        std::string names;
        if (read >= 1)
            names = whole.substr(24, static_cast<std::size_t>(std::min<std::int64_t>(len, 26) - 24));
        if (read == 2)
            names += "|" + whole.substr(27, static_cast<std::size_t>(std::min<std::int64_t>(len, 28) - 27));
        want["names"] = names;
        // The scan meets the end inside the first layer (before the read of its last cell), or
        // stops at the second: all 0, or a read of nothing there. Its table of objects would
        // begin behind them, and be 5 objects long (the third layer's 5 read as the count).
        const std::int64_t scan_layers = len <= 41 ? 1 : 2;
        want["scan_layers"] = std::to_string(scan_layers);
        want["scan_objects_offset"] = std::to_string(std::min<std::int64_t>(len, 53));
        // Where the scan's layers end, as far as the header says where they begin and how
        // large they are: the cells of a layer are 2 once the width is read, else 1.
        const std::int64_t first_layer = std::min<std::int64_t>(len, 37);
        const std::int64_t layers_end = first_layer + 4 * scan_layers * (len >= 8 ? 2 : 1);
        const std::int64_t scan_table_end = layers_end + 4 + (len >= 57 && scan_layers == 2 ? 100 : 0);
        want["scan_bytes_after"] = std::to_string(len - scan_table_end);
        const bool header_whole = len >= 37;
        want["header_layers"] = header_whole ? "3" : "";
        want["header_objects_offset"] =
            header_whole ? std::to_string(std::min<std::int64_t>(len, 61)) : "";
        const bool count = len >= 65;
        want["header_bytes_after"] =
            header_whole ? std::to_string(len - (count ? 105 : 65)) : "";
        // The model taken: the header's once it is whole, the scan's before.
        want["layer_model"] = header_whole ? "header" : "scan";
        want["layers"] = header_whole ? "3" : want["scan_layers"];
        want["objects_offset"] =
            header_whole ? want["header_objects_offset"] : want["scan_objects_offset"];
        const std::int64_t objects = count ? std::min<std::int64_t>(2, (len - 65) / 20) : 0;
        want["object_count"] = count ? "2" : "";
        want["whole_objects"] = count ? std::to_string(objects) : "";
        want["ends_early"] = n < whole.size() ? "true" : "false";
        EXPECT_EQ(cells(e.rows[n]), cells(want));
        EXPECT_EQ(objects_per_file[name_of(n)], objects);
    }
    ASSERT_GE(e.objects.size(), 2u);
    EXPECT_EQ(cells(e.objects[e.objects.size() - 2], kObjectColumns), "cuts|105.ds1|0|10|11|12|13|14");
    EXPECT_EQ(cells(e.objects.back(), kObjectColumns), "cuts|105.ds1|1|20|21|22|23|24");
}

TEST(Export, NamesAndPathsOfEveryByteComeBackWhole) {
    // One name of every byte from 1 to 255, then names that probe the rule.
    std::string every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    const std::vector<std::pair<std::string, std::string>> probes = {
        {"caf\xE9", "caf%E9"},                 // Latin-1, not UTF-8
        {"caf\xC3\xA9", "caf\xC3\xA9"},        // UTF-8 stays
        {"100%|a", "100%25%7Ca"},              // the escape and the separator
        {"\xC0\xAF", "%C0%AF"},                // an overlong form
        {"\xED\xA0\x80", "%ED%A0%80"},         // a surrogate
        {"\xF4\x90\x80\x80", "%F4%90%80%80"},  // past U+10FFFF
        {"\xE2\x82", "%E2%82"},                // a sequence cut by the name's end
        {"\xE2\x82" "a", "%E2%82a"},           // ... and by a byte that cannot follow
        {"a\tb\r\n\x7F", "a%09b%0D%0A%7F"},    // control bytes
        {"\"q\",\\", "\"q\",\\"},              // quotes, commas, backslash: quoted, not escaped
        {"\xF0\x9F\x97\xBA", "\xF0\x9F\x97\xBA"}, // four bytes
    };
    Ds1Bytes bytes;
    bytes.fields({7, 0, 0, 0, 0, static_cast<std::int64_t>(probes.size() + 1)}).name(every);
    for (const auto& [name, shown] : probes)
        bytes.name(name);
    // x3, x4, the one cell of the one layer, and two objects.
    bytes.fields({0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    TempDir dir;
    // File names of every byte a POSIX name may hold, in one folder (on Windows, where names
    // are UTF-16, names of UTF-8 that the host turns back into the same bytes).
    std::string file_name;
    for (int b = 1; b < 256; ++b)
        if (b != '/' && b != '.')
            file_name += static_cast<char>(b);
    file_name = file_name.substr(0, 250) + ".ds1";
    std::string second = "caf\xE9.ds1";
    if (testing_support::under_emulator()) {
        file_name = "#%,\xC3\xA9 1.ds1"; // no '|' or '"': Windows names cannot hold them
        second = "\xF0\x9F\x97\xBA.ds1";
    }
    dir.write("t/" + file_name, bytes.bytes());
    dir.write("t/" + second, bytes.bytes());
    const Exported e = export_both({"t"}, dir.path().string(), true);
    ASSERT_EQ(e.rows.size(), 2u);
    // Each object's row begins with the root and path cells of its file's row, byte for byte.
    ASSERT_EQ(e.objects.size(), 4u);
    for (std::size_t i = 0; i < e.objects.size(); ++i) {
        EXPECT_EQ(e.objects[i].at("root"), e.rows[i / 2].at("root"));
        EXPECT_EQ(e.objects[i].at("path"), e.rows[i / 2].at("path"));
        EXPECT_EQ(cells(e.objects[i], {"index", "type", "param3"}),
                  i % 2 == 0 ? "0|1|5" : "1|6|10");
    }
    std::vector<std::string> paths;
    for (const Row& row : e.rows) {
        EXPECT_TRUE(testing_support::valid_utf8(row.at("path")));
        paths.push_back(testing_support::percent_decoded(row.at("path")));
        // The names cell: the 255 bytes, then each probe as the rule shows it.
        const std::string& names = row.at("names");
        EXPECT_EQ(row.at("names_read"), std::to_string(probes.size() + 1));
        std::vector<std::string> split;
        for (std::size_t start = 0;;) {
            const std::size_t bar = names.find('|', start);
            split.push_back(names.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        ASSERT_EQ(split.size(), probes.size() + 1);
        EXPECT_EQ(testing_support::percent_decoded(split[0]), every);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(split[i + 1], probes[i].second) << i;
            EXPECT_EQ(testing_support::percent_decoded(split[i + 1]), probes[i].first) << i;
        }
    }
    // Sorted by bytes: "c" (0x63) comes after the name that begins with 0x01.
    EXPECT_EQ(paths, (std::vector<std::string>{file_name, second}));
}

TEST(Export, EntriesComeInByteOrderWithFoldersAmongThem) {
    TempDir dir;
    const Ds1Bytes empty = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const char* name : {"b.ds1", "B.DS1", "a/z.ds1", "a/A.ds1", "\xC3\xA9.ds1", "_.ds1",
                             "A.ds1x", "Ab.Ds1", "a.txt", "0/x.ds1"})
        dir.write(std::string("t/") + name, empty.bytes());
    const Exported e = export_both({"t"}, dir.path().string());
    std::vector<std::string> paths;
    for (const Row& row : e.rows)
        paths.push_back(row.at("path"));
    EXPECT_EQ(paths, (std::vector<std::string>{"0/x.ds1", "Ab.Ds1", "B.DS1", "_.ds1",
                                               "a/A.ds1", "a/z.ds1", "b.ds1",
                                               "\xC3\xA9.ds1"}));
}

TEST(Export, WhatCannotBeReadIsARowWithItsReason) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "FIFOs and dangling links are POSIX cases";
    TempDir dir;
    dir.write("t/ok.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes());
    ASSERT_EQ(::mkfifo((dir.path() / "t/fifo.ds1").c_str(), 0644), 0);
    fs::create_symlink("nowhere", dir.path() / "t/dangling.ds1");
    fs::create_directory_symlink(".", dir.path() / "t/up");
    const Exported e = export_both({"t", "missing.ds1"}, dir.path().string());
    EXPECT_EQ(e.csv.status, 1);
    std::vector<std::string> got;
    for (const Row& row : e.rows)
        got.push_back(row.at("root") + " " + row.at("path") + " " + row.at("status") + " " +
                      row.at("size"));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "t dangling.ds1 can't open: No such file or directory ",
                       "t fifo.ds1 can't open: not a regular file ",
                       "t ok.ds1 ok 40",
                       "t up/ not entered: it holds the directory it is in (a cycle of links) ",
                       ". missing.ds1 can't open: No such file or directory "}));
    EXPECT_EQ(e.csv.err,
              host_text("ds1export: t/dangling.ds1: can't open: No such file or directory\n"
                   "ds1export: t/fifo.ds1: can't open: not a regular file\n"
                   "ds1export: t/up/: not entered: it holds the directory it is in (a cycle of "
                   "links)\n"
                   "ds1export: missing.ds1: can't open: No such file or directory\n"));
}

TEST(Export, EachFileOnceWhateverThePathsGiven) {
    TempDir dir;
    const Ds1Bytes empty = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    dir.write("t/a.ds1", empty.bytes());
    dir.write("t/in/b.ds1", empty.bytes());
    const Exported e = export_both({"t/in", "t", "t/", "t/a.ds1", "t/a.ds1"}, dir.path().string());
    std::vector<std::string> got;
    for (const Row& row : e.rows)
        got.push_back(row.at("root") + " " + row.at("path") + " " + row.at("status"));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "t/in b.ds1 ok", "t a.ds1 ok",
                       "t in/ not entered: it is walked as a PATH of its own", "t a.ds1 ok"}));
    EXPECT_EQ(e.csv.err,
              host_text("ds1export: t/in/: not entered: it is walked as a PATH of its own\n"
                        "ds1export: t/: given before, exported once\n"
                        "ds1export: t/a.ds1: given before, exported once\n"));
}

// A file of 14 layers by its header and 1 by the scan, 200 objects behind the 14 layers: the
// objects of either model, every one, past ds1scan's caps of 12 layers and 181 objects; the
// header accounts for the file, so the automatic model takes it.
TEST(Export, ObjectsOfEitherModelEveryOne) {
    // x1 = 7, a grid of 1 x 1, x2 = 1, x3 = 6, x4 = 0: 2 x 6 + 1 + 0 + 1 = 14 layers.
    Ds1Bytes bytes;
    bytes.fields({7, 0, 0, 0, 1, 0, 6, 0});
    bytes.field(0); // layer 0 is all 0: the scan stops there
    for (int k = 1; k < 14; ++k)
        bytes.field(100 + k);
    bytes.field(200);
    for (int i = 0; i < 200; ++i)
        bytes.fields({i, i + 1000, i + 2000, -i, i * 7});
    TempDir dir;
    dir.write("t/many.ds1", bytes.bytes());
    for (const std::string asked : {"auto", "header", "scan"}) {
        SCOPED_TRACE(asked);
        const std::string model = asked == "auto" ? "header" : asked;
        const Exported e = export_both({"--layers", asked, "t"}, dir.path().string(), true);
        ASSERT_EQ(e.rows.size(), 1u);
        const Row& row = e.rows[0];
        EXPECT_EQ(row.at("scan_layers"), "1");
        EXPECT_EQ(row.at("header_layers"), "14");
        EXPECT_EQ(row.at("scan_objects_offset"), "36");
        EXPECT_EQ(row.at("header_objects_offset"), "88");
        EXPECT_EQ(row.at("header_bytes_after"), "0");
        EXPECT_EQ(row.at("layer_model"), model);
        EXPECT_EQ(row.at("layers"), model == "header" ? "14" : "1");
        EXPECT_EQ(row.at("objects_offset"), model == "header" ? "88" : "36");
        std::string want;
        if (model == "header") {
            EXPECT_EQ(row.at("object_count"), "200");
            EXPECT_EQ(row.at("whole_objects"), "200");
            EXPECT_EQ(row.at("ends_early"), "false");
            for (int i = 0; i < 200; ++i)
                want += "t|many.ds1|" + std::to_string(i) + "|" + std::to_string(i) + "|" +
                        std::to_string(i + 1000) + "|" + std::to_string(i + 2000) + "|" +
                        std::to_string(-i) + "|" + std::to_string(i * 7) + "\n";
        } else {
            // The count is the second layer's cell, 101: the objects are read from the
            // layers behind it, then from the object table, to the end of the file.
            EXPECT_EQ(row.at("object_count"), "101");
            const std::int64_t whole = std::min<std::int64_t>(
                101, (static_cast<std::int64_t>(bytes.bytes().size()) - 40) / 20);
            EXPECT_EQ(row.at("whole_objects"), std::to_string(whole));
            EXPECT_EQ(row.at("ends_early"), "false");
            std::vector<std::int64_t> fields;
            for (int k = 2; k < 14; ++k)
                fields.push_back(100 + k);
            fields.push_back(200);
            for (int i = 0; i < 200; ++i)
                fields.insert(fields.end(), {i, i + 1000, i + 2000, -i, i * 7});
            for (std::int64_t i = 0; i < whole; ++i) {
                want += "t|many.ds1|";
                want += std::to_string(i);
                for (int f = 0; f < 5; ++f) {
                    want += '|';
                    want += std::to_string(fields[static_cast<std::size_t>(5 * i + f)]);
                }
                want += '\n';
            }
        }
        std::string got;
        for (const Row& o : e.objects)
            got += cells(o, kObjectColumns) + "\n";
        EXPECT_EQ(got, want);
    }
}

// The SQL script loads into sqlite3 with no options: integers are integers (so that order by
// and max() go by value, not by text), absent values NULL, booleans 0 or 1, and a quote in a
// name or a path is doubled.
TEST(Export, SqlLoadsWithItsTypes) {
    if (::access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/sqlite3 to load the script";
    TempDir dir;
    const auto one_row = [](std::int64_t columns) {
        Ds1Bytes b;
        b.fields({7, columns - 1, 0, 0, 0, 1}).name("o'neil").fields({0, 0});
        for (std::int64_t i = 0; i < columns; ++i)
            b.field(i + 1);
        return b.field(1).fields({1, 2, 3, 4, 5}).bytes();
    };
    dir.write("t/it's.ds1", one_row(138));
    dir.write("t/narrow.ds1", one_row(99));
    dir.write("t/three.ds1",
              Ds1Bytes().fields({3, 0, 0, 0}).fields({1, 2, 3, 4, 5, 6, 1, 2, 0, 0, 0, 1}).bytes());
    dir.write("t/cut.ds1", std::string("\x07\x00\x00\x00\x01", 5));
    const RunResult r = run_export({"--format", "sql", "--objects", "objects.sql", "t"},
                                   {.cwd = dir.path().string(),
                                    .stdout_path = (dir.path() / "maps.sql").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sql = [&](const std::string& query) {
        const RunResult q = run("/usr/bin/sqlite3", {"maps.db", query},
                                {.cwd = dir.path().string(), .native = true});
        EXPECT_EQ(q.status, 0) << q.err;
        EXPECT_EQ(q.err, "");
        return q.out;
    };
    sql(".read maps.sql");
    sql(".read objects.sql");
    EXPECT_EQ(sql("select path from maps order by width desc, path;"),
              "it's.ds1\nnarrow.ds1\nthree.ds1\ncut.ds1\n");
    EXPECT_EQ(sql("select max(size), min(size) from maps;"), "615|5\n");
    EXPECT_EQ(sql("select path from maps where act is null order by path;"),
              "cut.ds1\nthree.ds1\n");
    EXPECT_EQ(sql("select typeof(size), typeof(width), typeof(act), typeof(names), "
                  "typeof(ends_early), ends_early, layer_model from maps where path = 'it''s.ds1';"),
              "integer|integer|integer|text|integer|0|header\n");
    EXPECT_EQ(sql("select names, ends_early, typeof(x3) from maps where path = 'cut.ds1';"),
              "|1|null\n");
    EXPECT_EQ(sql("select distinct names from maps where names_read = 1;"), "o'neil\n");
    EXPECT_EQ(sql("select path, \"index\", type, param3, typeof(param3) from objects order by path;"),
              "it's.ds1|0|1|5|integer\nnarrow.ds1|0|1|5|integer\nthree.ds1|0|2|1|integer\n");
}

TEST(Export, UsageErrorsAndAnswers) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    const Case cases[] = {
        {{"-"}, "standard input is not a collection: give .ds1 files or directories"},
        {{"a", "-"}, "standard input is not a collection: give .ds1 files or directories"},
        {{}, "no PATH given"},
        {{"--format", "xml", "a"}, "bad format 'xml' (csv, jsonl or sql)"},
        {{"--layers=both", "a"}, "bad layer model 'both' (auto, header or scan)"},
        {{"--objects"}, "--objects needs a value"},
        {{"-x", "a"}, "unknown option '-x'"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_export(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, host_text(std::string("ds1export: ") + c.problem +
                                   "; usage: ds1export [--format csv|jsonl|sql] [--layers "
                                   "auto|header|scan] [--objects FILE] [-o FILE] [-q] PATH...\n"));
    }
    EXPECT_EQ(run_export({"--version"}).out, host_text("ds1export " DS1_VERSION "\n"));
    const RunResult help = run_export({"x", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: ds1export", 0), 0u);
    // "--" makes "-" a path like any other.
    TempDir dir;
    const RunResult dash = run_export({"--", "-"}, {.cwd = dir.path().string()});
    EXPECT_EQ(dash.status, 1);
    EXPECT_NE(dash.out.find(host_text("\n.,-,,can't open: No such file or directory,")),
              std::string::npos);
}

// -o and --objects that would be one file, by name, by identity or through a link: refused
// with one line and status 2, before anything is written.
TEST(Export, TwoTablesNeverOneFile) {
    TempDir dir;
    dir.write("t/a.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes());
    dir.write("existing.csv", "kept");
    dir.mkdir("sub");
    const bool links = !testing_support::under_emulator();
    if (links) {
        fs::create_symlink("existing.csv", dir.path() / "to_existing.csv");
        fs::create_symlink("nowhere.csv", dir.path() / "dangling.csv");
        fs::create_symlink("../t.csv", dir.path() / "sub/up.csv");
    }
    struct Case {
        const char* output;
        const char* objects;
        bool needs_links;
    };
    const Case cases[] = {
        {"t.csv", "t.csv", false},          {"t.csv", "./t.csv", false},
        {"sub/../t.csv", "t.csv", false},   {"existing.csv", "./existing.csv", false},
        {"to_existing.csv", "existing.csv", true}, {"dangling.csv", "nowhere.csv", true},
        {"t.csv", "sub/up.csv", true},
    };
    for (const Case& c : cases) {
        if (c.needs_links && !links)
            continue;
        SCOPED_TRACE(std::string(c.output) + " " + c.objects);
        const auto before = testing_support::names_in(dir.path());
        const RunResult r =
            run_export({"-o", c.output, "--objects", c.objects, "t"}, {.cwd = dir.path().string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, host_text(std::string("ds1export: -o ") + c.output + " and --objects " +
                                   c.objects + " name one file\n"));
        EXPECT_EQ(testing_support::names_in(dir.path()), before);
        EXPECT_EQ(testing_support::read_file(dir.path() / "existing.csv"), "kept");
    }
    // Two files in two folders are two tables.
    const RunResult two = run_export({"-o", "t.csv", "--objects", "sub/t.csv", "t"},
                                     {.cwd = dir.path().string()});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_TRUE(fs::exists(dir.path() / "t.csv"));
    EXPECT_TRUE(fs::exists(dir.path() / "sub/t.csv"));
}

// Two names of 300,000 bytes: the file is read once, front to back, whatever its names (the
// bytes that the process reads in all, its libraries' headers included, stay within the file's
// size and a little more); and a name whose bytes change while it is read, between a letter and
// a comma, never breaks a row, as the cell is quoted whatever it holds.
TEST(Export, EachFileIsReadOnceAndItsRowsKeepTheirShape) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "the accounting of what a process reads is Linux's";
    TempDir dir;
    const std::string name(300000, 'a');
    const std::string bytes =
        Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).name(name).name(name).fields({0, 0, 5, 0}).bytes();
    dir.write("t/long.ds1", bytes);
    const RunResult once = run_export({"t"}, {.cwd = dir.path().string()});
    ASSERT_EQ(once.status, 0) << once.err;
    ASSERT_GE(once.read_bytes, 0) << "no accounting of the bytes read here";
    EXPECT_LT(once.read_bytes, static_cast<long long>(bytes.size()) + (64 << 10));
    EXPECT_EQ(read_csv(once.out, kFileColumns).size(), 1u);

    for (int i = 0; i < 40; ++i)
        dir.write("f/" + std::to_string(i) + ".ds1", bytes);
    std::atomic<bool> done = false;
    std::thread flipper([&] {
        // The middle byte of each file's first name, a letter and a comma by turns.
        std::vector<int> fds;
        for (int i = 0; i < 40; ++i)
            fds.push_back(::open((dir.path() / "f" / (std::to_string(i) + ".ds1")).c_str(), O_WRONLY));
        for (char c = ','; !done; c = c == ',' ? 'a' : ',')
            for (const int fd : fds)
                if (::pwrite(fd, &c, 1, 24 + 150000) != 1)
                    return;
        for (const int fd : fds)
            ::close(fd);
    });
    for (const char* format : {"csv", "jsonl"}) {
        const RunResult r = run_export({"--format", format, "f"}, {.cwd = dir.path().string()});
        EXPECT_EQ(r.status, 0) << r.err;
        const auto rows = std::string(format) == "csv" ? read_csv(r.out, kFileColumns)
                                                       : read_jsonl(r.out, kFileColumns);
        EXPECT_EQ(rows.size(), 40u);
        for (const Row& row : rows)
            EXPECT_EQ(row.at("names").size(), 2 * name.size() + 1);
    }
    done = true;
    flipper.join();
}

TEST(Export, OutputFilesAreWrittenWholeOrNotAtAll) {
    TempDir dir;
    dir.write("t/a.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5}).bytes());
    const RunResult ok = run_export({"-o", "out.csv", "--objects", "obj.csv", "t"},
                                    {.cwd = dir.path().string()});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(read_csv(testing_support::read_file(dir.path() / "out.csv"), kFileColumns).size(), 1u);
    EXPECT_EQ(testing_support::read_file(dir.path() / "obj.csv"),
              host_text("root,path,index,type,param0,param1,param2,param3\nt,a.ds1,0,1,2,3,4,5\n"));

    if (testing_support::under_emulator())
        return; // limits and closed descriptors are the POSIX host's
    // A file-size limit that the table cannot fit: one line, status 2, nothing left.
    for (int i = 0; i < 200; ++i)
        dir.write("big/" + std::to_string(i) + ".ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0}).bytes());
    const RunResult limited = run_export({"-o", "big.csv", "big"},
                                         {.cwd = dir.path().string(), .max_file_size = 4096});
    EXPECT_EQ(limited.status, 2);
    EXPECT_EQ(limited.err, host_text("ds1export: can't write big.csv: File too large\n"));
    EXPECT_FALSE(fs::exists(dir.path() / "big.csv"));
    const auto left = testing_support::names_in(dir.path());
    EXPECT_EQ(left, (std::set<std::string>{"big", "obj.csv", "out.csv", "t"}));

    // Standard output full, or closed: one line, status 2.
    const RunResult full =
        run_export({"big"}, {.cwd = dir.path().string(), .stdout_path = "/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err,
              host_text("ds1export: can't write standard output: No space left on device\n"));
    const RunResult closed = run_export({"big"}, {.cwd = dir.path().string(), .close_stdout = true});
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err.rfind("ds1export: can't write standard output: ", 0), 0u);

    // A folder that does not exist.
    const RunResult nowhere = run_export({"-o", "no/such/dir/x.csv", "t"}, {.cwd = dir.path().string()});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_EQ(nowhere.err,
              host_text("ds1export: can't create no/such/dir/x.csv: No such file or directory\n"));
}

TEST(Export, ItsOwnOutputIsNotAnInput) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "standard output redirected by a POSIX parent is no file of wine's";
    TempDir dir;
    dir.write("t/a.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes());
    const RunResult r = run_export(
        {"t"}, {.cwd = dir.path().string(), .stdout_path = (dir.path() / "t/own.ds1").string()});
    EXPECT_EQ(r.status, 1);
    const std::string table = testing_support::read_file(dir.path() / "t/own.ds1");
    const auto rows = read_csv(table, kFileColumns);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at("path"), "own.ds1");
    EXPECT_EQ(rows[1].at("status"), "can't open: the output of this run");
}

TEST(Export, FewDescriptorsDeepTreesAndHugePromises) {
    TempDir dir;
    std::string deep = "t";
    for (int i = 0; i < 40; ++i)
        deep += "/d";
    dir.write(deep + "/x.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes());
    // A header that promises 2^62 cells in each of 2^31 layers, and 2^31 names.
    dir.write("t/huge.ds1",
              Ds1Bytes().fields({7, INT32_MAX - 1, INT32_MAX - 1, 0, INT32_MAX, 3}).name("a")
                  .name("b").name("c").fields({INT32_MAX, 1, 5}).bytes());
    const RunResult many = run_export({"t"}, {.cwd = dir.path().string()});
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_NE(many.out.find(",huge.ds1,"), std::string::npos);
    EXPECT_NE(many.out.find(",4611686014132420609,header,2147483647,"), std::string::npos)
        << many.out;
    EXPECT_NE(many.out.find(deep.substr(2) + "/x.ds1,"), std::string::npos);

    if (testing_support::under_emulator())
        return; // a descriptor limit is the POSIX host's
    // With 16 descriptors the walk runs out of them on the way down: those levels are rows
    // that say so, and everything else is there.
    const RunResult few = run_export({"t"}, {.cwd = dir.path().string(), .max_descriptors = 16});
    EXPECT_EQ(few.status, 1);
    const auto rows = read_csv(few.out, kFileColumns);
    bool refused = false;
    for (const Row& row : rows)
        refused |= row.at("status") == "can't enter: Too many open files" ||
                   row.at("status") == "can't list: Too many open files";
    EXPECT_TRUE(refused) << few.out;
    EXPECT_NE(few.out.find(",huge.ds1,"), std::string::npos);
}

TEST(Export, ClosedStandardStreams) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "closed descriptors are the POSIX host's";
    TempDir dir;
    dir.write("t/a.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes());
    const std::string want = testing_support::read_file(
        dir.write("want.csv", run_export({"t"}, {.cwd = dir.path().string()}).out));
    for (const auto& c : testing_support::kClosedStreams) {
        SCOPED_TRACE(c.what);
        RunOptions options = c.options();
        options.cwd = dir.path().string();
        // Standard output closed: the table cannot be written (one line where standard error
        // is open); else it is whole.
        const RunResult to_out = run_export({"t"}, options);
        if (c.out) {
            EXPECT_EQ(to_out.status, 2);
            EXPECT_EQ(to_out.err.empty(), c.err);
        } else {
            EXPECT_EQ(to_out.status, 0);
            EXPECT_EQ(to_out.out, want);
        }
        // A table written to a file does not need standard output.
        fs::remove(dir.path() / "out.csv");
        const RunResult to_file = run_export({"-o", "out.csv", "t"}, options);
        EXPECT_EQ(to_file.status, 0);
        EXPECT_EQ(testing_support::read_file(dir.path() / "out.csv"), want);
    }
}

// While the walk stands in t/a, t/a is renamed and t/b removed: the walk goes on in the
// directory it holds, and what is gone is a row that says so; nothing is read twice.
TEST(Export, DirectoriesMovedWhileTheWalkStandsInThem) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "the hold at an open is a POSIX case";
    TempDir dir;
    const std::string one = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 1, 1}).bytes();
    dir.write("t/a/1.ds1", one);
    fs::create_symlink("nowhere", dir.path() / "t/a/2.ds1");
    dir.write("t/a/3.ds1", one);
    dir.write("t/b/4.ds1", one);
    RunOptions options;
    options.cwd = dir.path().string();
    options.hold_at_open = (dir.path() / "t/a/1.ds1").string();
    options.on_hold = [&dir] {
        fs::rename(dir.path() / "t/a", dir.path() / "t/z");
        fs::remove_all(dir.path() / "t/b");
    };
    const RunResult r = run_export({"t"}, options);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> got;
    for (const Row& row : read_csv(r.out, kFileColumns))
        got.push_back(row.at("path") + " " + row.at("status") + " " + row.at("object_count"));
    EXPECT_EQ(got, (std::vector<std::string>{"a/1.ds1 ok 1",
                                             "a/2.ds1 can't open: No such file or directory ",
                                             "a/3.ds1 ok 1",
                                             "b/ can't enter: No such file or directory "}));
}

TEST(Export, MoreEntriesThanCanBeSortedAreListedInTheHostsOrder) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "50,001 files take wine a minute";
    TempDir dir;
    dir.mkdir("t");
    const std::string empty = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes();
    for (int i = 0; i <= 50000; ++i)
        dir.write("t/" + std::to_string(i) + ".ds1", empty);
    const RunResult r = run_export({"-q", "t"}, {.cwd = dir.path().string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, host_text("ds1export: t: more entries than can be sorted (50,000 or 1 MiB "
                               "of names held at once): listed in the host's order\n"));
    std::vector<std::vector<std::string>> records;
    std::string why;
    ASSERT_TRUE(testing_support::parse_csv(r.out, records, why, host_text("\n"))) << why;
    EXPECT_EQ(records.size(), 50002u);
    std::set<std::string> paths;
    for (std::size_t i = 1; i < records.size(); ++i)
        paths.insert(records[i][1]);
    EXPECT_EQ(paths.size(), 50001u);
}

} // namespace
