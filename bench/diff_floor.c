/* The floor that ds1diff's pictures are read against (built and run by diff.sh; not part of
 * the tools): about the least a program can do on Linux to compare two files of layers cell by
 * cell and write a picture of each layer's change as large as ds1diff's.
 *
 *   diff_floor A B DIR OFFSET COLUMNS ROWS SIZE...
 *
 * What it does. The files hold one layer after another from OFFSET on, each of COLUMNS x ROWS
 * cells of 4 bytes; there are as many layers as SIZEs. It reads both files from there to the
 * end of the last layer in preads of 64 KiB taking turns, as ds1diff does, and counts the cells
 * that differ. For layer k it writes DIR/floor.layerK.png of SIZE_k bytes (the size of
 * ds1diff's picture of that layer, which diff.sh measures): the rows of the picture as stored
 * rows would hold them, a filter byte and then three bytes a cell (the low three of the cell in
 * B, no colour worked out), cut at SIZE_k bytes or followed by zeros up to it (where the
 * picture's framing would stand), in writes of 128 KiB, as ds1diff writes its pictures, with a
 * CRC-32 and an Adler-32 over all of them (libdeflate's where it was built with it, as the
 * tools' pictures have theirs, else zlib's): a picture has both, the sum of its chunks and that
 * of its rows. The count and the last picture's sums go to standard output.
 *
 * What it does not do: read a header or a name, work out a colour, look for changed cells to
 * frame or rows to compress, the framing of PNG chunks or deflate blocks, write under a
 * temporary name and put the picture in place at the end. Its exit status is 0 when both
 * files could be read and every picture written. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if DIFF_FLOOR_LIBDEFLATE
#include <libdeflate.h>
static uint32_t crc_of(uint32_t crc, const unsigned char *p, size_t n) {
    return libdeflate_crc32(crc, p, n);
}
static uint32_t adler_of(uint32_t adler, const unsigned char *p, size_t n) {
    return libdeflate_adler32(adler, p, n);
}
#else
#include <zlib.h>
static uint32_t crc_of(uint32_t crc, const unsigned char *p, size_t n) {
    return (uint32_t)crc32(crc, p, (uInt)n);
}
static uint32_t adler_of(uint32_t adler, const unsigned char *p, size_t n) {
    return (uint32_t)adler32(adler, p, (uInt)n);
}
#endif

#define READ (64 * 1024)
#define CELLS (READ / 4)
#define OUT_BLOCK (128 * 1024)

static unsigned char a_cells[READ], b_cells[READ];
/* A block of the picture, and room for the pixels of one read more (a filter byte for each
 * row they reach into, at most one a cell) and a byte. */
static unsigned char out[OUT_BLOCK + 4 * CELLS + 1];
static size_t out_fill;
static uint64_t out_left;
static uint32_t crc, adler;

static int flush_out(int fd, size_t keep) {
    size_t n = out_fill - keep;
    if ((uint64_t)n > out_left)
        n = (size_t)out_left;
    if (n != 0) {
        crc = crc_of(crc, out, n);
        adler = adler_of(adler, out, n);
        if (write(fd, out, n) != (ssize_t)n)
            return -1;
        out_left -= n;
    }
    memmove(out, out + out_fill - keep, keep);
    out_fill = keep;
    return 0;
}

static int read_all(int fd, unsigned char *to, size_t n, uint64_t at) {
    while (n != 0) {
        ssize_t got = pread(fd, to, n, (off_t)at);
        if (got <= 0)
            return -1;
        to += got;
        n -= (size_t)got;
        at += (uint64_t)got;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 8) {
        fprintf(stderr, "usage: diff_floor A B DIR OFFSET COLUMNS ROWS SIZE...\n");
        return 2;
    }
    int a = open(argv[1], O_RDONLY), b = open(argv[2], O_RDONLY);
    if (a < 0 || b < 0)
        return 1;
    const char *dir = argv[3];
    uint64_t at = strtoull(argv[4], NULL, 10);
    const uint64_t columns = strtoull(argv[5], NULL, 10), rows = strtoull(argv[6], NULL, 10);
    const uint64_t layer_cells = columns * rows;
    uint64_t differ = 0;
    for (int k = 0; k + 7 < argc; ++k) {
        char name[4096];
        snprintf(name, sizeof name, "%s/floor.layer%d.png", dir, k);
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return 1;
        out_left = strtoull(argv[7 + k], NULL, 10);
        out_fill = 0;
        crc = 0;
        adler = 1;
        uint64_t column = 0;
        for (uint64_t done = 0; done < layer_cells;) {
            const size_t n = layer_cells - done < CELLS ? (size_t)(layer_cells - done) : CELLS;
            if (read_all(a, a_cells, 4 * n, at) != 0 || read_all(b, b_cells, 4 * n, at) != 0)
                return 1;
            const uint32_t *x = (const uint32_t *)a_cells, *y = (const uint32_t *)b_cells;
            for (size_t i = 0; i < n; ++i)
                differ += x[i] != y[i];
            for (size_t i = 0; i < n;) {
                if (column == 0)
                    out[out_fill++] = 0;
                size_t m = n - i;
                if ((uint64_t)m > columns - column)
                    m = (size_t)(columns - column);
                /* Four bytes stored for three: the next cell's store, or the room behind the
                 * block, takes the fourth. */
                for (size_t j = 0; j < m; ++j, out_fill += 3)
                    memcpy(out + out_fill, b_cells + 4 * (i + j), 4);
                i += m;
                column += m;
                if (column == columns)
                    column = 0;
            }
            if (out_fill >= OUT_BLOCK && flush_out(fd, out_fill - OUT_BLOCK) != 0)
                return 1;
            at += 4 * (uint64_t)n;
            done += n;
        }
        /* The picture's framing takes a few bytes more than its rows: zeros here. */
        while (out_left > out_fill) {
            const uint64_t more = out_left - out_fill;
            const size_t n = more < OUT_BLOCK - out_fill ? (size_t)more : OUT_BLOCK - out_fill;
            memset(out + out_fill, 0, n);
            out_fill += n;
            if (out_fill == OUT_BLOCK && flush_out(fd, 0) != 0)
                return 1;
        }
        if (flush_out(fd, 0) != 0 || close(fd) != 0)
            return 1;
    }
    printf("%llu %08x %08x\n", (unsigned long long)differ, (unsigned)crc, (unsigned)adler);
    return 0;
}
