// The lean floor that ds1scan's figures are read against: about the least any program can do
// on Linux to read what a table of a tree needs. It walks the tree by the entry kinds that the
// directory listing itself gives (d_type), read with getdents64 into a buffer of its own, and
// asks for an entry's kind only where the listing leaves it unknown. For each file named *.ds1
// (case aside) it opens the file without blocking, checks with fstat that it is a regular file,
// reads 4 KiB at its start (the header and names, a row's first read) and 4 KiB at its end
// (where the bench tree's files hold their object table, a row's second read), and closes it.
// It writes nothing, and goes into no directory by a symbolic link. Built and run by scan.sh;
// not part of the tools.
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = 4096;
// One listing buffer per level of the walk, on the stack.
constexpr std::size_t kListing = 32768;

char block[kBlock];

bool is_ds1(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 4 && ::strcasecmp(name + length - 4, ".ds1") == 0;
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads a file as a row does: false on a read error.
bool read_ends(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool ok = true;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        constexpr off_t kTail = static_cast<off_t>(kBlock);
        const off_t end = st.st_size > kTail ? st.st_size - kTail : 0;
        ok = ::pread(fd, block, kBlock, 0) >= 0 && ::pread(fd, block, kBlock, end) >= 0;
    }
    ::close(fd);
    return ok;
}

// Walks the directory open at dir, and closes it: false on an error.
bool walk(int dir) {
    alignas(struct dirent64) char listing[kListing];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::getdents64(dir, listing, sizeof listing);
        if (got <= 0) {
            ok = ok && got == 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(listing + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (is_dot_or_dot_dot(name))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                const int sub =
                    ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                ok = (sub >= 0 && walk(sub)) && ok;
            } else if ((type == DT_REG || type == DT_LNK) && is_ds1(name)) {
                ok = read_ends(dir, name) && ok;
            }
        }
    }
    ::close(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root >= 0 && walk(root) ? 0 : 1;
}
