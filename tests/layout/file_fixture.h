// A test fixture that writes .ds1 bytes to a file of its own folder and opens them as a
// Ds1File, for the tests of the layout module's reading.
#pragma once

#include "layout/ds1.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

class Ds1FileTest : public ::testing::Test {
protected:
    ds1::Ds1File& open(const std::string& bytes) {
        const auto path = dir_.write("f.ds1", bytes);
        EXPECT_TRUE(file_.open(path.c_str()));
        return file_;
    }
    TempDir dir_;
    ds1::Ds1File file_;
};

} // namespace testing_support
