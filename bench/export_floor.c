/* The floor that ds1export's warm figures are read against (built and run by export.sh; not
 * part of the tools): about the least a program can do on Linux to read what ds1export's table
 * of a tree depends on, and to write a table as large.
 *
 *   export_floor TREE OUT BYTES
 *
 * What it does. It walks TREE by the entry kinds the listing gives (getdents64 into a buffer
 * of its own, fstatat only where a kind is unknown), into no directory by a symbolic link. For
 * each file named *.ds1 (case aside) it opens the file, takes its size with fstat and reads
 * every byte that the file's row depends on, each at least once:
 *  - the header: x1, width, height, act, x2 and files as x1 has them, the names (files of them,
 *    each up to its 0 byte), x3 and x4;
 *  - the layer scan: from where the header ends, each layer's cells up to the first that is
 *    not 0; a layer that is all 0, that has no cells or that the file ends in is the last;
 *  - the object count where the header's layers end and where the scan's end, when the file
 *    holds it (the other cells of the row follow from these and the size).
 * The bytes are read in as few preads as pays: the first takes HEAD bytes (the header, the
 * names and most often the first cells); the first cells of the layers that follow are read in
 * one pread with all that lies between them when they are at most GAP bytes apart, each by a
 * pread of its own when they are further apart; a layer that begins with 0 cells is read on
 * until a cell is not 0. (A pread of a few bytes costs about as much as copying a few KiB from
 * the page cache: of the gaps from 0 to 1 MiB, those from 2 to 8 KiB made the fastest floor on
 * the bench tree, within the noise of each other.) Then it closes the file. At the end it
 * writes BYTES bytes (the size of ds1export's table, which export.sh measures) to OUT in writes
 * of 16 KiB, as ds1export does.
 *
 * What it does not do: sort a directory's entries (ds1export walks in byte order of the names),
 * look for cycles of directories, keep, check or format any value, write the objects, write the
 * table under a temporary name and put it in place at the end, or say anything of a file it
 * cannot open or read (it passes over it). Its exit status is 0 when the tree could be walked
 * and the table written. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef HEAD
#define HEAD 4096
#endif
#ifndef GAP
#define GAP 4096
#endif
/* The most one pread takes, and the room of the window it reads into. */
#define WINDOW (256 * 1024)
#define LISTING 32768
#define OUT_BLOCK 16384

/* The bytes of the file last read: [start, end) of the file. */
static unsigned char window[WINDOW];
static int64_t window_start, window_end;

/* The span [offset, offset + length) of the file (cut at its end, and at least `length` bytes
 * when the file holds them), or NULL when not one byte of it can be read. When it is not in the
 * window, one pread takes it and up to `ahead` bytes from offset. *got: the bytes there. */
static const unsigned char *span(int fd, int64_t size, int64_t offset, int64_t length,
                                 int64_t ahead, int64_t *got) {
    if (offset >= size)
        return NULL;
    if (length > size - offset)
        length = size - offset;
    if (offset < window_start || offset + length > window_end) {
        int64_t want = ahead > length ? ahead : length;
        if (want > WINDOW)
            want = WINDOW;
        if (want > size - offset)
            want = size - offset;
        const ssize_t n = pread(fd, window, (size_t)want, offset);
        if (n <= 0)
            return NULL;
        window_start = offset;
        window_end = offset + n;
    }
    *got = window_end - offset;
    return window + (offset - window_start);
}

static int32_t field_at(const unsigned char *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

/* Reads the header fields in order; a field the file cuts is absent, and so are all after. */
struct cursor {
    int fd;
    int64_t size, at;
    int whole;
};

static int32_t next_field(struct cursor *c) {
    int64_t got = 0;
    const unsigned char *p = span(c->fd, c->size, c->at, 4, HEAD, &got);
    if (p == NULL || got < 4) {
        c->whole = 0;
        c->at = c->size;
        return 0;
    }
    c->at += 4;
    return field_at(p);
}

/* Passes over one name: up to and including its 0 byte, or to the end of the file. */
static void pass_name(struct cursor *c) {
    for (;;) {
        int64_t got = 0;
        const unsigned char *p = span(c->fd, c->size, c->at, 1, WINDOW, &got);
        if (p == NULL) {
            c->at = c->size;
            return;
        }
        const unsigned char *zero = memchr(p, 0, (size_t)got);
        if (zero != NULL) {
            c->at += zero - p + 1;
            return;
        }
        c->at += got;
    }
}

/* Whether layer k of `cells` cells, from `start`, goes on to the next: a cell not 0 before its
 * end, and the file holding the whole layer. */
static int layer_goes_on(int fd, int64_t size, int64_t start, uint64_t cells) {
    const uint64_t bytes = 4 * cells;
    /* Layers close together: one read up to the first cell of the last that begins in the
     * file, which takes those of all the layers between. */
    int64_t ahead = 4;
    if (bytes - 4 <= GAP && size - start >= 4)
        ahead += (int64_t)((uint64_t)(size - 4 - start) / bytes * bytes);
    uint64_t done = 0;
    while (done < bytes) {
        int64_t got = 0;
        const int64_t left = (int64_t)(bytes - done);
        const unsigned char *p = span(fd, size, start + (int64_t)done, 4,
                                      done == 0 ? ahead : left, &got);
        if (p == NULL || got < 4)
            return 0;
        if (got > left)
            got = left;
        for (int64_t i = 0; i + 4 <= got; i += 4)
            if (field_at(p + i) != 0)
                return ((uint64_t)(size - start) + 3) / 4 >= cells;
        done += (uint64_t)got & ~(uint64_t)3;
    }
    return 0;
}

/* Reads the object count where `layers` layers end, when the file holds it. */
static void read_count(int fd, int64_t size, int64_t layers_offset, uint64_t layer_bytes,
                       int64_t layers) {
    if (layers < 0 || (layer_bytes != 0 && (uint64_t)layers > (uint64_t)size / layer_bytes))
        return;
    const int64_t at = layers_offset + (int64_t)((uint64_t)layers * layer_bytes);
    int64_t got = 0;
    if (at <= size - 4)
        (void)span(fd, size, at, 4, 4, &got);
}

static void read_file(int dir, const char *name) {
    const int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    window_start = window_end = 0;
    struct cursor c = {fd, st.st_size, 0, 1};
    const int32_t x1 = next_field(&c);
    const int32_t width = next_field(&c);
    const int32_t height = next_field(&c);
    const int has_act = x1 != 3, has_x2_x3_x4 = x1 != 3 && x1 != 8;
    if (has_act)
        (void)next_field(&c);
    const int32_t x2 = has_x2_x3_x4 ? next_field(&c) : 0;
    const int32_t files = next_field(&c);
    for (int32_t i = 0; c.whole && i < files && c.at < c.size; ++i)
        pass_name(&c);
    int32_t x3 = 0, x4 = 0;
    if (has_x2_x3_x4) {
        x3 = next_field(&c);
        x4 = next_field(&c);
    }
    const int64_t layers_offset = c.at;
    const uint32_t columns = (uint32_t)width + 1, rows = (uint32_t)height + 1;
    const uint64_t cells = (int32_t)columns > 0 && (int32_t)rows > 0
                               ? (uint64_t)columns * (uint64_t)rows : 0;
    /* The scan: layers up to and including the first that does not go on. */
    int64_t scanned = 1;
    if (cells != 0)
        while (layer_goes_on(fd, c.size, layers_offset + (scanned - 1) * (int64_t)(4 * cells),
                             cells))
            ++scanned;
    read_count(fd, c.size, layers_offset, 4 * cells, scanned);
    if (c.whole) {
        int32_t promised = 6;
        if (has_x2_x3_x4)
            promised = (int32_t)(2u * (uint32_t)x3 + (uint32_t)x2 + (uint32_t)x4 + 1u);
        if (x1 == 12)
            promised = 5;
        read_count(fd, c.size, layers_offset, 4 * cells, promised);
    }
    close(fd);
}

static int is_ds1(const char *name) {
    const size_t length = strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".ds1") == 0;
}

/* Walks the directory open at dir, and closes it: 0 on an error of the listing. */
static int walk(int dir) {
    char *listing = malloc(LISTING);
    int ok = listing != NULL;
    while (ok) {
        const ssize_t got = getdents64(dir, listing, LISTING);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const struct dirent64 *entry = (const struct dirent64 *)(listing + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0 && !walk(sub))
                    ok = 0;
            } else if ((type == DT_REG || type == DT_LNK) && is_ds1(name)) {
                read_file(dir, name);
            }
        }
    }
    free(listing);
    close(dir);
    return ok;
}

static int write_table(const char *path, long long bytes) {
    static char block[OUT_BLOCK];
    memset(block, 'x', sizeof block);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    int ok = 1;
    while (ok && bytes > 0) {
        const size_t n = bytes < OUT_BLOCK ? (size_t)bytes : OUT_BLOCK;
        ok = write(fd, block, n) == (ssize_t)n;
        bytes -= (long long)n;
    }
    return close(fd) == 0 && ok;
}

int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int walked = root >= 0 && walk(root);
    return walked && write_table(argv[2], atoll(argv[3])) ? 0 : 1;
}
