// A floor that ds1scan's figures are read against: walks a tree, and for each file named
// *.ds1 (case aside) opens it, reads 4 KiB at its start and 4 KiB at its end, and closes it.
// Built and run by scan.sh; not part of the tools.
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char block[4096];

int visit(const char* path, const struct stat* st, int type, struct FTW*) {
    const std::size_t length = std::strlen(path);
    if (type != FTW_F || length < 4 || ::strcasecmp(path + length - 4, ".ds1") != 0)
        return 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const off_t end = st->st_size > 4096 ? st->st_size - 4096 : 0;
    if (::pread(fd, block, sizeof block, 0) < 0 || ::pread(fd, block, sizeof block, end) < 0) {
        ::close(fd);
        return 1;
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return argc == 2 && ::nftw(argv[1], visit, 64, FTW_PHYS) == 0 ? 0 : 1;
}
