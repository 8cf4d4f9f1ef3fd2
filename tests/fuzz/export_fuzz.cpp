// Runs the export's row over arbitrary bytes, in CSV and JSON Lines and under every layer model,
// and reads what it wrote back strictly: every row has every column, the text is UTF-8, and
// the object table holds as many rows as the file row says the file holds whole objects.
#include "collection/columns.h"
#include "collection/file_row.h"
#include "export/table.h"
#include "fuzz_support.h"
#include "host/output.h"
#include "host/streams.h"
#include "layout/ds1.h"
#include "support/table_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stays in force in builds that define NDEBUG, where assert would vanish, and the abort is what
// the fuzzer records as a failing input.
void check(bool ok) {
    if (!ok)
        std::abort();
}

// Given to both FileText objects. As it never returns, no run goes on to judge a table after a
// reported write error.
[[noreturn]] void write_failed(const host::Error&) {
    std::abort();
}

// An unset TMPDIR and an empty one both fall back to /tmp.
std::string temporary(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

// The file's text, whole, and the file removed.
std::string take(host::OutputFile& file, host::FileText& text, const std::string& name) {
    // The text has to be flushed into the file before commit, since the bytes are then read back
    // by name.
    text.flush();
    host::Error reason;
    check(file.commit(reason));
    std::string bytes;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) != 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    // Both formats, and every later input, use the same two names, so each table is removed once
    // read.
    std::remove(name.c_str());
    return bytes;
}

// The rows of a table: lists of cells, whichever the format.
std::vector<std::vector<std::string>> rows_of(const std::string& text, exporter::Format format,
                                              std::size_t columns) {
    std::vector<std::vector<std::string>> rows;
    std::string why;
    if (format == exporter::Format::csv) {
        check(testing_support::parse_csv(text, rows, why));
        // The header counts as a CSV row. It must be there even when no data row follows, and is
        // dropped so that both formats return data rows alone.
        check(!rows.empty());
        rows.erase(rows.begin());
    } else {
        std::size_t start = 0;
        // Every line, the last one too, must end in CR LF. With a single object of 10 bytes, end
        // is 10 and start becomes 12, the size of the text, so the loop stops.
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            check(end != std::string::npos);
            testing_support::Json v;
            check(testing_support::parse_json(text.substr(start, end - start), v, why));
            check(v.type == testing_support::Json::Type::object);
            std::vector<std::string> row;
            // Integers become decimal text and null becomes an empty cell, as CSV would show them,
            // so the caller's checks serve both formats. Keys are not compared, only the values in
            // their order.
            for (const testing_support::Json& value : v.values)
                row.push_back(value.type == testing_support::Json::Type::integer
                                  ? std::to_string(value.integer)
                                  : value.type == testing_support::Json::Type::null ? ""
                                                                                    : value.string);
            rows.push_back(std::move(row));
            start = end + 2;
        }
    }
    for (const auto& row : rows)
        check(row.size() == columns);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_support::input_file(data, size);
    if (path.empty())
        return 0;
    const std::string files_name = temporary("export_fuzz_files");
    const std::string objects_name = temporary("export_fuzz_objects");
    const ds1::LayerModel models[] = {ds1::LayerModel::automatic, ds1::LayerModel::header,
                                      ds1::LayerModel::scan, ds1::LayerModel::automatic};
    // The low two bits of the last byte pick the model: 6 gives index 2, scan, and 7 gives index
    // 3, automatic again. The fourth entry keeps every index within the array.
    const ds1::LayerModel model = models[size != 0 ? data[size - 1] & 3 : 0];
    for (const exporter::Format format : {exporter::Format::csv, exporter::Format::jsonl}) {
        host::OutputFile files_file, objects_file;
        host::Error reason;
        check(files_file.create(files_name, reason));
        check(objects_file.create(objects_name, reason));
        host::FileText files_text(files_file, write_failed);
        host::FileText objects_text(objects_file, write_failed);
        exporter::Table files(files_text, format, "maps", collection::file_columns());
        exporter::Table objects(objects_text, format, "objects", collection::object_columns());
        // Headers come before the row because the CSV reading drops the first row. In JSON Lines
        // this call must add no line, or the count of one row below would fail.
        files.write_header();
        objects.write_header();
        ds1::Ds1File file;
        check(file.open(path.c_str()));
        // The comma and quotes in the name force CSV quoting and JSON escaping, and the name must
        // come back unchanged.
        collection::write_file_row(files, &objects, model, "root", "a,\"b\".ds1", file);
        static_cast<void>(file.close());

        const auto rows = rows_of(take(files_file, files_text, files_name), format,
                                  collection::file_columns().size());
        const auto object_rows = rows_of(take(objects_file, objects_text, objects_name), format,
                                         collection::object_columns().size());
        check(rows.size() == 1);
        const std::vector<std::string>& row = rows[0];
        check(row[1] == "a,\"b\".ds1");
        // Whatever the bytes are, a file that opens must be reported as ok.
        check(row[3] == "ok");
        // whole_objects: empty when there is no count, else the object rows.
        std::size_t whole_column = 0;
        // The column is found by name, so moving it is harmless, but the loop has no other end:
        // the name must stay in file_columns().
        while (collection::file_columns()[whole_column].name != "whole_objects")
            ++whole_column;
        const std::string& whole = row[whole_column];
        // A cell of "3" needs three object rows, while "0" and an empty cell both need none.
        check(whole.empty() ? object_rows.empty() : std::stoll(whole) ==
                                                        static_cast<long long>(object_rows.size()));
        // The third column numbers the objects from 0 without gaps, in the order written.
        for (std::size_t i = 0; i < object_rows.size(); ++i)
            check(object_rows[i][2] == std::to_string(i));
    }
    return 0;
}
