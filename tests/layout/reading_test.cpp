// The reading operations on byte-built files: what each yields mid-file, at a partial last
// field, at the end, and after repositioning.
#include "layout/ds1.h"
#include "layout/render.h"
#include "file_fixture.h"
#include "support/ds1_bytes.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::Ds1Bytes;

// Opens the file twice at the same offset: one reader goes field by field, the other through
// the operation under test.
void open_twice(const std::filesystem::path& path, std::int64_t start, ds1::Ds1File& one,
                ds1::Ds1File& other) {
    ASSERT_TRUE(one.open(path.c_str()));
    ASSERT_TRUE(other.open(path.c_str()));
    one.reposition(start);
    other.reposition(start);
}

class Reading : public testing_support::Ds1FileTest {};

TEST_F(Reading, FieldsAreLittleEndianAndSigned) {
    auto& f = open(Ds1Bytes().fields({0x04030201, -1, -2147483648LL}));
    std::int32_t holder = 0;
    EXPECT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(holder, 0x04030201);
    EXPECT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(holder, -1);
    EXPECT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(holder, INT32_MIN);
    EXPECT_EQ(f.current_offset(), 12);
}

TEST_F(Reading, PartialLastFieldReplacesOnlyLowBytesThenTheEndHolds) {
    auto& f = open(Ds1Bytes().field(0x11223344).raw("\xAA\xBB"));
    std::int32_t holder = 0;
    ASSERT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(f.read_field(holder), 2);
    EXPECT_EQ(static_cast<std::uint32_t>(holder), 0x1122BBAAu);
    EXPECT_EQ(f.current_offset(), 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.read_field(holder), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(holder), 0x1122BBAAu);
    }
    EXPECT_EQ(f.current_offset(), 6);
}

TEST_F(Reading, ThreeTrailingBytesOfAFileOfThree) {
    auto& f = open(std::string("\x01\x02\x03", 3));
    std::int32_t holder = -1;
    EXPECT_EQ(f.read_field(holder), 3);
    EXPECT_EQ(static_cast<std::uint32_t>(holder), 0xFF030201u);
    EXPECT_EQ(f.read_field(holder), 0);
}

TEST_F(Reading, RepositionAfterTheEndDeliversAgain) {
    auto& f = open(Ds1Bytes().fields({5, 6}));
    std::int32_t holder = 0;
    f.read_field(holder);
    f.read_field(holder);
    ASSERT_EQ(f.read_field(holder), 0);
    EXPECT_EQ(f.current_offset(), 8);
    f.reposition(4);
    EXPECT_EQ(f.current_offset(), 4);
    EXPECT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(holder, 6);
    f.reposition(0);
    EXPECT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(holder, 5);
}

TEST_F(Reading, EndMetStaysMetEvenWhenTheFileGrows) {
    const auto path = dir_.write("g.ds1", Ds1Bytes().field(1));
    ASSERT_TRUE(file_.open(path.c_str()));
    std::int32_t holder = 0;
    file_.read_field(holder);
    ASSERT_EQ(file_.read_field(holder), 0);
    dir_.write("g.ds1", Ds1Bytes().fields({1, 2}));
    EXPECT_EQ(file_.read_field(holder), 0);
    EXPECT_EQ(holder, 1);
}

std::vector<int> name_bytes(ds1::Ds1File& f) {
    std::vector<int> bytes;
    f.read_name([&bytes](unsigned char b) { bytes.push_back(b); });
    return bytes;
}

TEST_F(Reading, NamesHandOnEveryByteFrom1To255AndConsumeTheZero) {
    auto& f = open(Ds1Bytes().name("a\x80\xFF\x01").name("").field(9));
    EXPECT_EQ(name_bytes(f), (std::vector<int>{'a', 0x80, 0xFF, 0x01}));
    EXPECT_EQ(f.current_offset(), 5);
    EXPECT_EQ(name_bytes(f), std::vector<int>{});
    std::int32_t holder = 0;
    EXPECT_EQ(f.read_field(holder), 4);
    EXPECT_EQ(holder, 9);
}

TEST_F(Reading, TheEndInsideANameEndsIt) {
    auto& f = open(Ds1Bytes().raw("xyz"));
    EXPECT_EQ(name_bytes(f), (std::vector<int>{'x', 'y', 'z'}));
    EXPECT_EQ(name_bytes(f), std::vector<int>{});
    std::int32_t holder = 7;
    EXPECT_EQ(f.read_field(holder), 0);
    EXPECT_EQ(holder, 7);
    EXPECT_EQ(f.current_offset(), 3);
}

// skip_fields must leave holder, offset and end-of-file condition exactly as the same number
// of read_field calls would, however the skip and the file's end line up.
TEST_F(Reading, SkipMatchesFieldByFieldReading) {
    struct Case {
        std::size_t file_size;
        std::int64_t start;
        std::uint64_t count;
    };
    const Case cases[] = {
        {400, 0, 10},
        {400, 0, 100},
        {400, 4, 99},
        {400, 0, 101},
        {402, 0, 100},
        {402, 0, 101},
        {402, 0, 1000},
        {403, 8, 98},
        {401, 0, 100},
        {400, 400, 70},
        {400, 396, 70},
        {1 << 20, 12, 70000},
        {(1 << 20) + 3, 12, 1u << 30},
        {4, 0, 65},
        {0, 0, 100},
        {7, 0, 64},
        {70000, 3, 17000},
    };
    for (const auto& c : cases) {
        std::string bytes(c.file_size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + 1);
        const auto path = dir_.write("s.ds1", bytes);
        ds1::Ds1File read, skipped;
        ASSERT_NO_FATAL_FAILURE(open_twice(path, c.start, read, skipped));
        std::int32_t read_holder = 0x5A5A5A5A, skip_holder = 0x5A5A5A5A;
        for (std::uint64_t i = 0; i < c.count && read.read_field(read_holder) == 4; ++i) {
        }
        std::int32_t probe = read_holder;
        const bool meets = c.count > 0 && [&] {
            // Whether one more call after the reads above would have been among the count.
            ds1::Ds1File again;
            EXPECT_TRUE(again.open(path.c_str()));
            again.reposition(c.start);
            for (std::uint64_t i = 0; i < c.count; ++i)
                if (again.read_field(probe) == 0)
                    return true;
            return false;
        }();
        const std::int64_t predicted = skipped.offset_after(c.count);
        EXPECT_EQ(skipped.skip_fields(c.count, skip_holder), meets) << "meeting the end";
        SCOPED_TRACE(testing::Message()
                     << "size " << c.file_size << " start " << c.start << " count " << c.count);
        EXPECT_EQ(skip_holder, read_holder);
        EXPECT_EQ(skipped.current_offset(), read.current_offset());
        EXPECT_EQ(predicted, read.current_offset()) << "offset_after";
        EXPECT_EQ(skipped.ended(), read.ended());
        // pass_fields: the same offset, end and result, from a file whose buffer holds its
        // first bytes (which a seek back must find again as they are).
        ds1::Ds1File passed;
        ASSERT_TRUE(passed.open(path.c_str()));
        std::int32_t first = 0;
        passed.read_field(first);
        passed.reposition(c.start);
        EXPECT_EQ(passed.pass_fields(c.count), meets) << "pass_fields meeting the end";
        EXPECT_EQ(passed.current_offset(), read.current_offset()) << "pass_fields offset";
        EXPECT_EQ(passed.ended(), read.ended()) << "pass_fields end";
        std::int32_t a = 0, b = 0, p = 0;
        const int got = read.read_field(b);
        EXPECT_EQ(skipped.read_field(a), got);
        EXPECT_EQ(passed.read_field(p), got);
        EXPECT_EQ(a, b);
        if (got == 4) {
            EXPECT_EQ(p, b);
        }
        std::int32_t again_first = 0;
        passed.reposition(0);
        passed.read_field(again_first);
        EXPECT_EQ(again_first, first) << "the first field, sought again";
    }
}

// Once the end has been met, no number of further reads moves the offset.
TEST_F(Reading, OffsetAfterTheEndIsTheSize) {
    auto& f = open(Ds1Bytes().fields({1, 2}).raw("\x03"));
    std::int32_t holder = 0;
    while (f.read_field(holder) != 0) {
    }
    for (const std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, UINT64_MAX})
        EXPECT_EQ(f.offset_after(count), 9);
    EXPECT_EQ(ds1::saturating_mul(std::uint64_t{1} << 62, 12), UINT64_MAX);
    EXPECT_EQ(ds1::saturating_mul(0, UINT64_MAX), 0u);
    EXPECT_EQ(ds1::saturating_mul(3, 7), 21u);
}

// The runs of fields must make exactly the calls of read_field they stand for: read_fields
// hands on the value of each call that reads a whole field and stops after one that does not,
// read_zeros stops after the first call that yields 0 or leaves the holder not 0. The files are
// zeros with one byte set here and there, so that runs of zeros end inside and across the
// buffer's refills, and at partial fields.
TEST_F(Reading, RunsOfFieldsMatchFieldByFieldReading) {
    struct Case {
        std::size_t file_size;
        std::vector<std::size_t> set; // offsets of the bytes that are not 0
        std::int64_t start;
        std::uint64_t count;
    };
    const std::vector<Case> cases = {
        {400, {}, 0, 100},
        {400, {}, 0, 150},
        {402, {}, 0, 150},
        {400, {0}, 0, 100},
        {400, {5}, 0, 100},
        {400, {11}, 4, 20},
        {400, {399}, 0, 100},
        {401, {400}, 0, 200},
        {403, {401}, 0, 200},
        {9000, {4100}, 0, 5000},
        {9000, {4095}, 2, 5000},
        {9000, {8999}, 1, 3000},
        {70001, {69999}, 0, 1u << 30},
        {70000, {123, 456}, 3, 17000},
        {0, {}, 0, 10},
        {3, {1}, 0, 10},
        {4000, {3999}, 0, 999},
    };
    for (const auto& c : cases) {
        std::string bytes(c.file_size, '\0');
        for (const auto at : c.set)
            bytes[at] = '\x81';
        const auto path = dir_.write("b.ds1", bytes);
        SCOPED_TRACE(testing::Message()
                     << "size " << c.file_size << " start " << c.start << " count " << c.count);
        for (const bool zeros : {false, true}) {
            SCOPED_TRACE(zeros ? "read_zeros" : "read_fields");
            ds1::Ds1File read, bulk;
            ASSERT_NO_FATAL_FAILURE(open_twice(path, c.start, read, bulk));
            std::int32_t read_holder = 0x5A5A5A5A, bulk_holder = 0x5A5A5A5A;
            const std::uint64_t count = std::min<std::uint64_t>(c.count, 20000);
            std::vector<std::int32_t> read_values, bulk_values;
            ds1::FieldRun want;
            while (want.made < count) {
                ++want.made;
                const int got = read.read_field(read_holder);
                if (got == 4) {
                    ++want.whole;
                    read_values.push_back(read_holder);
                }
                want.ended = got == 0;
                if (got != 4 && !zeros)
                    break;
                if (zeros && (got == 0 || read_holder != 0))
                    break;
            }
            const ds1::FieldRun run =
                zeros ? bulk.read_zeros(count, bulk_holder)
                      : bulk.read_fields(count, bulk_holder,
                                         [&](std::int32_t v) { bulk_values.push_back(v); });
            if (!zeros) {
                EXPECT_EQ(bulk_values, read_values);
            }
            EXPECT_EQ(run.made, want.made);
            EXPECT_EQ(run.whole, want.whole);
            EXPECT_EQ(run.ended, want.ended);
            EXPECT_EQ(bulk_holder, read_holder);
            EXPECT_EQ(bulk.current_offset(), read.current_offset());
            std::int32_t a = 0, b = 0;
            EXPECT_EQ(bulk.read_field(a), read.read_field(b));
            EXPECT_EQ(a, b);
        }
    }
}

// Offsets past 2 and 4 GiB are the true ones, never wrapped to 32 bits: a sparse file holds a
// field there.
TEST_F(Reading, OffsetsPastFourGibAreExact) {
    const auto path = dir_.write("sparse.ds1", "");
    constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 8;
    ASSERT_EQ(::truncate(path.c_str(), kFar + 4), 0);
    ASSERT_TRUE(file_.open(path.c_str()));
    std::int32_t holder = 1;
    file_.skip_fields(std::uint64_t{1} << 40, holder);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(file_.current_offset(), kFar + 4);
    file_.reposition(kFar);
    EXPECT_EQ(file_.current_offset(), kFar);
    EXPECT_EQ(file_.read_field(holder), 4);
    EXPECT_EQ(file_.current_offset(), kFar + 4);
}

TEST_F(Reading, OnlyRegularFilesOpen) {
    ds1::Ds1File f;
    EXPECT_FALSE(f.open((dir_.path() / "missing.ds1").c_str()));
    EXPECT_FALSE(f.open(dir_.mkdir("d.ds1").c_str()));
    const auto fifo = dir_.path() / "p.ds1";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(f.open(fifo.c_str()));
    EXPECT_FALSE(f.open("/dev/null"));
}

TEST(Render, HexAndDecimalAsTheReportsWriteThem) {
    char buf[32];
    auto s = [&buf](char* end) { return std::string(buf, end); };
    EXPECT_EQ(s(ds1::put_hex8(buf, 0)), "00000000");
    EXPECT_EQ(s(ds1::put_hex8(buf, 0xFFFFFFFFu)), "FFFFFFFF");
    EXPECT_EQ(s(ds1::put_hex8(buf, 0x0A1B2C3Du)), "0A1B2C3D");
    EXPECT_EQ(s(ds1::put_hex(buf, 0, 2)), "00");
    EXPECT_EQ(s(ds1::put_hex(buf, 26, 2)), "1A");
    EXPECT_EQ(s(ds1::put_hex(buf, 300, 2)), "12C");
    EXPECT_EQ(s(ds1::put_hex(buf, 0xFFFFFFFFu, 2)), "FFFFFFFF");
    EXPECT_EQ(s(ds1::put_hex(buf, 0x34, 1)), "34");
    EXPECT_EQ(s(ds1::put_hex(buf, 0x123456789ULL, 8)), "123456789");
    EXPECT_EQ(s(ds1::put_hex(buf, 0, 1)), "0");
    EXPECT_EQ(s(ds1::put_hex(buf, 5, 8)), "00000005");
    EXPECT_EQ(s(ds1::put_hex(buf, ~std::uint64_t{0}, 2)), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(s(ds1::put_hex(buf, 1, 20)), "0000000000000001");
    EXPECT_EQ(s(ds1::put_dec(buf, -2147483648LL)), "-2147483648");
    EXPECT_EQ(s(ds1::put_dec(buf, 0)), "0");
    EXPECT_EQ(s(ds1::put_dec(buf, 3000000000LL)), "3000000000");
    // "%3li": padded on the left, never cut.
    EXPECT_EQ(s(ds1::put_dec(buf, 7, 3)), "  7");
    EXPECT_EQ(s(ds1::put_dec(buf, -7, 3)), " -7");
    EXPECT_EQ(s(ds1::put_dec(buf, 319, 3)), "319");
    EXPECT_EQ(s(ds1::put_dec(buf, 1000, 3)), "1000");
    EXPECT_EQ(s(ds1::put_dec(buf, INT64_MIN, 3)), "-9223372036854775808");
    EXPECT_EQ(s(ds1::put_dec(buf, 0, 30)), std::string(19, ' ') + "0");

    // "%li" at both sides of every count of digits and every power of 2, at the ends of the
    // range and over a sweep of values of every size, against the standard library's.
    std::vector<std::int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1, -1};
    for (std::int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
        for (const std::int64_t v : {p - 1, p, p + 1, p * 10 - 1})
            values.insert(values.end(), {v, -v});
    for (int b = 0; b < 63; ++b)
        for (const std::int64_t v : {(std::int64_t{1} << b) - 1, std::int64_t{1} << b})
            values.insert(values.end(), {v, -v});
    for (std::int64_t v = 0; v < 100000; ++v)
        values.insert(values.end(), {v, -v});
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 100000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back(static_cast<std::int64_t>(x >> (i % 64)));
    }
    for (const std::int64_t v : values) {
        char want[24];
        const std::string expected(want, std::to_chars(want, want + sizeof want, v).ptr);
        ASSERT_EQ(s(ds1::put_dec(buf, v)), expected) << v;
    }
}

// The table's object values: "%02lX" as standard formatted output writes it, at every width
// from 2 to 8 digits, on both sides of each width's bounds, and over a sweep of the 32 bits.
TEST(Render, ObjectValuesAsFormattedOutputWritesThem) {
    std::vector<std::uint32_t> values = {0, 1, 9, 0xA, 0xF, 0x10, 0x7F, 0xFF, 0xFFFFFFFFu};
    for (unsigned digits = 2; digits <= 8; ++digits) {
        const std::uint32_t low = 1u << (4 * (digits - 1));
        values.insert(values.end(), {low - 1, low, low + 1, 0x9u << (4 * (digits - 1))});
    }
    for (std::uint64_t v = 0; v <= 0xFFFFFFFFu; v += 0x10003)
        values.push_back(static_cast<std::uint32_t>(v));
    char buf[16];
    char expected[16];
    for (const std::uint32_t v : values) {
        SCOPED_TRACE(v);
        // Bytes behind the value stay as they were.
        std::fill(std::begin(buf), std::end(buf), '*');
        const int n = std::snprintf(expected, sizeof expected, "%02X", v);
        char* end = ds1::put_hex02(buf, v);
        EXPECT_EQ(std::string(buf, end), std::string(expected, static_cast<std::size_t>(n)));
        EXPECT_EQ(std::string(end, buf + sizeof buf),
                  std::string(sizeof buf - static_cast<std::size_t>(n), '*'));
    }
}

} // namespace
