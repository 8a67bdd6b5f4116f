/* The floor for a printer that hands on each line in one write request: reads the
 * listed files with 64 KB reads, splits them into lines at CR (an LF after it is
 * taken with it), applies the printer's byte rule to each line (a fold after 80
 * printing bytes, CR always followed by LF) and issues exactly one write() per line,
 * then one for the form feed line after each file. The output file is opened for
 * appending, as LPT1 set to a file is. Nothing else: no screen, no keys.
 *
 *   bench_per_line_writer OUTPUT FILE...
 */

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlockBytes = 64 * 1024, kMaxLine = 32766, kWidth = 80 };

static unsigned char block[kBlockBytes];
/* A longest line with its folds and its line end. */
static unsigned char out[kMaxLine + 2 * (kMaxLine / kWidth) + 4];
static size_t out_used;
static int column;

static void write_out(int fd) {
  size_t done = 0;
  while (done < out_used) {
    const ssize_t written = write(fd, out + done, out_used - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      perror("write");
      exit(1);
    }
    done += (size_t)written;
  }
  out_used = 0;
}

static void send_byte(unsigned char byte) {
  out[out_used++] = byte;
  if (byte >= 0x20) {
    if (++column == kWidth) {
      column = 0;
      out[out_used++] = '\r';
      out[out_used++] = '\n';
    }
  } else if (byte == '\r') {
    column = 0;
    out[out_used++] = '\n';
  } else if (byte == '\b' && column > 0) {
    --column;
  }
}

/* The line is complete: its line end, and the one request. */
static void end_line(int fd) {
  send_byte('\r');
  write_out(fd);
}

static void print_file(int fd, const char* path) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    perror(path);
    exit(1);
  }
  int after_cr = 0;
  size_t line_bytes = 0;
  for (;;) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      perror(path);
      exit(1);
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const unsigned char byte = block[i];
      if (after_cr) {
        after_cr = 0;
        if (byte == '\n') continue;
      }
      if (byte == '\r') {
        end_line(fd);
        line_bytes = 0;
        after_cr = 1;
      } else if (line_bytes < kMaxLine) {
        send_byte(byte);
        ++line_bytes;
      }
    }
  }
  if (line_bytes > 0) end_line(fd);
  close(in);
  send_byte('\f');
  end_line(fd);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUTPUT FILE...\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) print_file(fd, argv[i]);
  return close(fd) == 0 ? 0 : 1;
}
