// DOS attributes on a test's files: Samba and wine keep them in the extended attribute
// user.DOSATTRIB as text such as "0x2" (hidden). A test that needs them is skipped where the
// file system keeps no user extended attributes.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/xattr.h>

namespace testing_support {

// Sets the DOS attributes of path to value, exactly those bytes; 0 when set, else the errno.
inline int set_dos_attributes(const std::filesystem::path& path, std::string_view value) {
    return ::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0 ? 0
                                                                                          : errno;
}

} // namespace testing_support

// Sets the DOS attributes of path to value in a test's body: skips the test where the file
// system keeps no user extended attributes, and fails it on any other error.
#define SET_DOS_ATTRIBUTES_OR_SKIP(path, value)                                                    \
    do {                                                                                           \
        if (const int dos_attributes_error = testing_support::set_dos_attributes(path, value);     \
            dos_attributes_error == ENOTSUP)                                                       \
            GTEST_SKIP() << "the temporary folder keeps no user extended attributes";              \
        else if (dos_attributes_error != 0)                                                        \
            FAIL() << "setxattr: " << std::strerror(dos_attributes_error);                         \
    } while (false)
