/*
 * Keeps one memory file per slot open for the life of the process and refills it on each call, so
 * a returned path shows its input only until that slot is used again.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz_support {

std::string input_file(const std::uint8_t* data, std::size_t size, int slot) {
    static int fds[kInputSlots] = {-1, -1};
    if (slot < 0 || slot >= kInputSlots)
        return "";
    int& fd = fds[slot];
    if (fd < 0)
        fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    // Without emptying the file first, a shorter input would keep the tail of a longer one.
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return "";
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return "";
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void quiet_stdout() {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, 1);
        ::close(null_fd);
    }
}

} // namespace fuzz_support
