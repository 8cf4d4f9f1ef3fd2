// The bytes of the worked example that every tool is checked against: x1 7, a grid of two
// cells by one row, one name "abc", x3 and x4 1, layer 0 of cells 1 and 2, layer 1 of zeros,
// and one object of the values 1 to 5, with nothing behind it.
#pragma once

#include "support/ds1_bytes.h"

#include <string>

namespace testing_support {

inline const std::string kWorkedExample = Ds1Bytes()
                                              .fields({7, 1, 0, 0, 0, 1})
                                              .name("abc")
                                              .fields({1, 1})
                                              .fields({1, 2, 0, 0})
                                              .field(1)
                                              .fields({1, 2, 3, 4, 5});

} // namespace testing_support
