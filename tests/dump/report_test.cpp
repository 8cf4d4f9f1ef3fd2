// ds1dump's whole report of one file per case: both streams compared in full, so that a line
// too many or too few fails as surely as a wrong value.
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/report.h"
#include "support/worked_example.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

using testing_support::banner;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::kObjectsHead;
using testing_support::kWorkedExample;
using testing_support::object_rows;
using testing_support::report_of_ended_file;
using testing_support::run;
using testing_support::TempDir;

// One expected run of ds1dump: the bytes of a file and what the tool must print for them. The
// table at the end fills these in by position, gtest hands one to each DumpReport test, and the
// test writes the bytes, runs the tool on them and compares both streams whole. As the
// initialisers are positional, the order of the members is part of every case: out and err are
// both strings, so swapping them would still compile and would show only as failing tests.
struct ReportCase {
    // Serves twice: PrintTo shows it as it stands, and the name generator at the end of the table
    // turns it into the test's name. It must therefore stay unique even after its punctuation and
    // spaces have become underscores. The pointer owns nothing, which is fine for the string
    // literals used here.
    const char* what;
    // The file's content, in which NUL bytes count like others. A literal that holds one needs its
    // length given, as in the case of 2 bytes, std::string("\x08\0", 2): built from the bare
    // literal, the string would end before the NUL and the file would be 1 byte long.
    std::string bytes;
    // Both streams, as written before the line ends are turned into CR LF; the report without
    // its banner, which the test adds for the file's name.
    std::string out;
    // One "checking for layer N" line for each layer that the report shows, counting a layer in
    // which the end of the file is met. A file of exactly two whole nonzero layers thus expects
    // three lines, the third for the layer that begins right at the end.
    std::string err;
    // Used as the file's name on disk, as the argument and in the expected banner, so the three
    // cannot drift apart. It stands last, with a default, so that a case can leave it out; a
    // member added behind it would force cases to spell the name out before they could set the new
    // one.
    std::string name = "m.ds1";
};

// A case shows as its description in test listings.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.what;
}

// The fixture that carries a ReportCase into the test body through GetParam. The body is written
// once and runs for each entry of the table below, so a new case needs only a new entry.
class DumpReport : public ::testing::TestWithParam<ReportCase> {
protected:
    // gtest builds a new fixture object for each test, so each case has a folder object of its
    // own, and cases that share the name m.ds1 do not write over one another's file.
    TempDir dir_;
};

// Writes the case's file under its name and runs ds1dump on it from the temporary folder.
TEST_P(DumpReport, BothStreamsInFull) {
    // A reference into the parameter that gtest keeps for the whole test, so nothing is copied and
    // it stays valid to the last check.
    const auto& c = GetParam();
    dir_.write(c.name, c.bytes);
    // The tool starts inside the folder and gets the bare name, because the banner repeats the
    // name as it was given: a full path would put the temporary folder into the report and the
    // exact comparison below would fail.
    const auto r = run(DS1DUMP, {c.name}, {.cwd = dir_.path().string()});
    // Zero holds for the whole table, damaged files included: a header cut short, a name without
    // its end, a negative count or a grid that wraps still gives a report and not an error. A case
    // that expects another status does not fit this test.
    EXPECT_EQ(r.status, 0);
    // The table writes plain line feeds, and crlf turns them into the CR LF that the tool prints
    // on both streams.
    EXPECT_EQ(r.err, crlf(c.err));
    // The banner is joined on before the conversion, so its line ends are turned in the same pass.
    // Converting the two parts separately, or writing CR LF in a case, would risk doubled carriage
    // returns.
    EXPECT_EQ(r.out, crlf(banner(c.name) + c.out));
}

// n cells of a grid row, each showing value.
std::string cells(int n, const std::string& value) {
    // Each cell brings its own leading space, so a row starts with one and ends without: two cells
    // of 00000000 give " 00000000 00000000". A count of zero or less gives an empty row. The line
    // end is left to the caller.
    std::string row;
    for (int i = 0; i < n; ++i)
        row += " " + value;
    return row;
}

// For files whose layer scan stops at the first layer: because the file ends in it, because all
// its cells are 0, or because the grid has no cells at all.
const std::string kOneLayer = "checking for layer 0\n";
// For files whose first layer holds something other than 0 and whose second is all 0, which ends
// the scan: the cell 9 and then the cell 0 in the case of x1 3.
const std::string kTwoLayers = "checking for layer 0\nchecking for layer 1\n";

// The eight header fields with x1 7 and every other 0, and a first layer of one cell of 0:
// the report up to the object line.
const std::string kZeros = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0}).field(0);
// Stops before the object line so that each case can add its own count. The offsets follow from
// kZeros: eight fields of 4 bytes put the layer at 0x20, and its single cell of 4 bytes puts the
// count at 0x24, the "objects (24)" of those cases. A change to kZeros has to be carried into
// both.
const std::string kZerosReport = "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                                 "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\n"
                                 "x3     = 0\nx4     = 0\n\nlayer 0 (offset 00000020)\n"
                                 " 00000000\n\n";

// 251 letters and the 4 of ".ds1" make 255 bytes, the longest file name that common Linux file
// systems accept; one letter more and the file could not be created there.
const std::string kLongName = std::string(251, 'l') + ".ds1";

// Object rows run from 0 up to, but not including, the count capped at 300 plus twenty: a count of
// 1 gives rows 0 to 20, 1000 gives 0 to 319, -5 gives 0 to 14, and -20 gives none. Past the end of
// the file the last value stays: after the cells 1, 2, 3 and 4 the third layer shows 4 and 4, and
// the count shows 4 too. The object rows keep a value of their own, 0 until an object is read,
// then its last field, such as 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpReport,
    ::testing::Values(
        // The header as x1 selects its fields.
        ReportCase{"worked example", kWorkedExample,
                   "x1     = 7\nwidth  = 1 (+1 = 2)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 1\n   file 0 = abc\n"
                   "x3     = 1\nx4     = 1\n\n"
                   "layer 0 (offset 00000024)\n 00000001 00000002\n\n\n"
                   "layer 1 (offset 0000002C)\n 00000000 00000000\n\n"
                   "objects (34) = 1 (some objets)\n" +
                       kObjectsHead + "     0 00000001 00000002 00000003 00000004 00000005\n" +
                       object_rows(1, 21, "00000005") + "\n\n",
                   kTwoLayers},
        ReportCase{"x1 3 has no act, no x2, no x3 or x4",
                   Ds1Bytes().fields({3, 0, 0, 1}).name("n").field(9).field(0),
                   "x1     = 3\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "no act data (x1 = 3)\nno x2 data (x1 = 3)\nfiles  = 1\n   file 0 = n\n"
                   "no x3 & no x4 data (x1 = 3)\n\n"
                   "layer 0 (offset 00000012)\n 00000009\n\n\n"
                   "layer 1 (offset 00000016)\n 00000000\n\n"
                   "objects (1A) = 0 (no objects)\n" +
                       kObjectsHead + object_rows(0, 20, "00000000") + "\n\n",
                   kTwoLayers},
        ReportCase{"x1 8 has act but no x2, x3 or x4; width -1 gives rows of no cells",
                   Ds1Bytes().fields({8, -1, 0, 4, 0}),
                   "x1     = 8\nwidth  = -1 (+1 = 0)\nheight = 0 (+1 = 1)\n"
                   "act    = 4 ( = acte 5)\nno x2 data (x1 = 8)\nfiles  = 0\n"
                   "no x3 & no x4 data (x1 = 8)\n\n"
                   "layer 0 (offset 00000014)\n\n\n"
                   "objects (14) = 0 (no objects)\n" +
                       kObjectsHead + object_rows(0, 20, "00000000") + "\n\n",
                   kOneLayer},
        // Files of 1 to 3 bytes: those bytes are the low bytes of x1, every other holder
        // shows 0.
        ReportCase{"1 byte under a name of 255 bytes: x1 12", Ds1Bytes().raw("\x0C"),
                   "x1     = 12\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n" +
                       report_of_ended_file("00000001", "1"),
                   kOneLayer, kLongName},
        ReportCase{"1 byte of 0x83: 131", Ds1Bytes().raw("\x83"),
                   "x1     = 131\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n" +
                       report_of_ended_file("00000001", "1"),
                   kOneLayer},
        ReportCase{"2 bytes: x1 8", Ds1Bytes().raw(std::string("\x08\0", 2)),
                   "x1     = 8\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nno x2 data (x1 = 8)\nfiles  = 0\n"
                   "no x3 & no x4 data (x1 = 8)\n" +
                       report_of_ended_file("00000002", "2"),
                   kOneLayer},
        ReportCase{"3 bytes of 0xFF: 16777215", Ds1Bytes().raw("\xFF\xFF\xFF"),
                   "x1     = 16777215\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n" +
                       report_of_ended_file("00000003", "3"),
                   kOneLayer},
        ReportCase{"a file cut inside the header keeps the holders' zeros",
                   Ds1Bytes().field(7).raw("\x05\x01"),
                   "x1     = 7\nwidth  = 261 (+1 = 262)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                   "layer 0 (offset 00000006)\n" +
                       cells(262, "00000000") + "\n\nobjects (6) = 0 (no objects)\n" +
                       kObjectsHead + object_rows(0, 20, "00000000") + "\n\n",
                   kOneLayer},
        // Sizes of the grid that wrap or count none.
        ReportCase{"wrapping width: rows of no cells",
                   Ds1Bytes().fields({7, 2147483647, 0, 2147483647, 0, 0, 0, 0}),
                   "x1     = 7\nwidth  = 2147483647 (+1 = -2147483648)\nheight = 0 (+1 = 1)\n"
                   "act    = 2147483647 ( = acte -2147483648)\n"
                   "x2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                   "layer 0 (offset 00000020)\n\n\nobjects (20) = 0 (no objects)\n" +
                       kObjectsHead + object_rows(0, 20, "00000000") + "\n\n",
                   kOneLayer},
        ReportCase{"height of -1: the heading and one empty line",
                   Ds1Bytes().fields({7, 1, -1, 0, 0, 0, 0, 0}),
                   "x1     = 7\nwidth  = 1 (+1 = 2)\nheight = -1 (+1 = 0)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                   "layer 0 (offset 00000020)\n\nobjects (20) = 0 (no objects)\n" +
                       kObjectsHead + object_rows(0, 20, "00000000") + "\n\n",
                   kOneLayer},
        ReportCase{"width -2147483648 and height 2147483647: a layer of no rows",
                   Ds1Bytes().fields({7, -2147483648LL, 2147483647, 0, 0, 0, 0, 0}).field(3),
                   "x1     = 7\nwidth  = -2147483648 (+1 = -2147483647)\n"
                   "height = 2147483647 (+1 = -2147483648)\nact    = 0 ( = acte 1)\n"
                   "x2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                   "layer 0 (offset 00000020)\n\n"
                   "objects (20) = 3 (some objets)\n" +
                       kObjectsHead + object_rows(0, 23, "00000000") + "\n\n",
                   kOneLayer},
        // Names.
        ReportCase{"negative file count reads no names",
                   Ds1Bytes().fields({7, 0, 0, 0, 0, -1, 5, 6}),
                   "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = -1\nx3     = 5\nx4     = 6\n" +
                       report_of_ended_file("00000020", "20"),
                   kOneLayer},
        ReportCase{"files -2147483648: no name read, x3 and x4 right behind the count",
                   Ds1Bytes().fields({7, 0, 0, 0, 0, -2147483648LL}).fields({1, -1}).fields({0, 0}),
                   "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = -2147483648\n"
                   "x3     = 1\nx4     = -1\n\n"
                   "layer 0 (offset 00000020)\n 00000000\n\nobjects (24) = 0 (no objects)\n" +
                       kObjectsHead + object_rows(0, 20, "00000000") + "\n\n",
                   kOneLayer},
        ReportCase{"empty names and control and high bytes",
                   Ds1Bytes()
                       .fields({7, 0, 0, 0, 0, 3})
                       .name("")
                       .name("a\tb\rc\xE9")
                       .name(" ")
                       .fields({1, 2}),
                   "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 3\n"
                   "   file 0 = \n   file 1 = a b c\xE9\n   file 2 =  \n"
                   "x3     = 1\nx4     = 2\n" +
                       report_of_ended_file("0000002A", "2A"),
                   kOneLayer},
        ReportCase{"the end inside a name ends the name and the report goes on",
                   Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).raw("ab"),
                   "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 2\n"
                   "   file 0 = ab\n   file 1 = \nx3     = 0\nx4     = 0\n" +
                       report_of_ended_file("0000001A", "1A"),
                   kOneLayer},
        // The layer scan's end.
        ReportCase{"first layer of zeros is the only one",
                   Ds1Bytes()
                       .fields({7, 1, 1, 0, 0, 0, 0, 0})
                       .fields({0, 0, 0, 0})
                       .field(1)
                       .fields({0xA, 0xB, 0xC, 0xD, 0xE}),
                   "x1     = 7\nwidth  = 1 (+1 = 2)\nheight = 1 (+1 = 2)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                   "layer 0 (offset 00000020)\n 00000000 00000000\n 00000000 00000000\n\n"
                   "objects (30) = 1 (some objets)\n" +
                       kObjectsHead + "     0 0000000A 0000000B 0000000C 0000000D 0000000E\n" +
                       object_rows(1, 21, "0000000E") + "\n\n",
                   kOneLayer},
        ReportCase{"exactly two whole layers: a third where the end was met",
                   Ds1Bytes().fields({7, 1, 0, 0, 0, 0, 0, 0}).fields({1, 2, 3, 4}),
                   "x1     = 7\nwidth  = 1 (+1 = 2)\nheight = 0 (+1 = 1)\n"
                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                   "layer 0 (offset 00000020)\n 00000001 00000002\n\n\n"
                   "layer 1 (offset 00000028)\n 00000003 00000004\n\n\n"
                   "layer 2 (offset 00000030)\n 00000004 00000004\n\n"
                   "objects (30) = 4 (some objets)\n" +
                       kObjectsHead + object_rows(0, 24, "00000000") + "\n\n",
                   "checking for layer 0\nchecking for layer 1\nchecking for layer 2\n"},
        // The object count: the rows it gives, clamped at 300 plus twenty.
        ReportCase{"object count 0: twenty rows", Ds1Bytes().raw(kZeros).field(0),
                   kZerosReport + "objects (24) = 0 (no objects)\n" + kObjectsHead +
                       object_rows(0, 20, "00000000") + "\n\n",
                   kOneLayer},
        ReportCase{"object count 1000: clamped to 300 plus twenty",
                   Ds1Bytes().raw(kZeros).field(1000),
                   kZerosReport + "objects (24) = 1000 (some objets)\n" + kObjectsHead +
                       object_rows(0, 320, "00000000") + "\n\n",
                   kOneLayer},
        ReportCase{"object count 2147483647: rows 0 to 319",
                   Ds1Bytes().raw(kZeros).field(2147483647).fields({1, 2, 3, 4, 5}),
                   kZerosReport + "objects (24) = 2147483647 (some objets)\n" + kObjectsHead +
                       "     0 00000001 00000002 00000003 00000004 00000005\n" +
                       object_rows(1, 320, "00000005") + "\n\n",
                   kOneLayer},
        ReportCase{"object count -5: fifteen rows", Ds1Bytes().raw(kZeros).field(-5),
                   kZerosReport + "objects (24) = -5 (some objets)\n" + kObjectsHead +
                       object_rows(0, 15, "00000000") + "\n\n",
                   kOneLayer},
        ReportCase{"object count -20: no rows", Ds1Bytes().raw(kZeros).field(-20),
                   kZerosReport + "objects (24) = -20 (some objets)\n" + kObjectsHead + "\n\n",
                   kOneLayer},
        ReportCase{"object count -2147483648: no rows",
                   Ds1Bytes().raw(kZeros).field(-2147483648LL).fields({1, 2, 3, 4, 5}),
                   kZerosReport + "objects (24) = -2147483648 (some objets)\n" + kObjectsHead +
                       "\n\n",
                   kOneLayer}),
    [](const auto& param_info) {
        // gtest accepts only ASCII letters, digits and underscores in these names, and refuses an
        // empty or repeated one. "object count -5: fifteen rows" becomes
        // "object_count__5__fifteen_rows"; a title that differed from it only in punctuation would
        // collide.
        std::string name;
        // Each character gives exactly one, so runs of punctuation stay as runs of underscores.
        // The cast to unsigned char matters for titles with bytes above 0x7F: std::isalnum is
        // undefined for a negative value other than EOF.
        for (const char c : std::string(param_info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
