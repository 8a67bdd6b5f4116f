/* The floor for a printer that hands on each line in one write request: reads the
 * listed files with 64 KB reads, splits them into lines at CR (an LF after it is
 * taken with it), applies the printer's byte rule to each line (a fold after 80
 * printing bytes, CR always followed by LF) and issues exactly one write() per line,
 * then one for the form feed line after each file. The output file is opened for
 * appending, as LPT1 set to a file is. Nothing else: no screen, no keys.
 *
 * With -t it is the same floor for a process that has threads, as the program has
 * (its keys, its signals, its sound): one idle thread waits beside the writing one,
 * and each line is appended with pwrite(), as the program's file printer does. The
 * kernel then takes a reference to the file on every call, which it does not for a
 * process of one thread.
 *
 *   bench_per_line_writer [-t] OUTPUT FILE...
 */

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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
static int threaded;

static void write_out(int fd) {
  size_t done = 0;
  while (done < out_used) {
    /* On a file opened O_APPEND, Linux's pwrite() appends whatever the offset. */
    const ssize_t written =
        threaded ? pwrite(fd, out + done, out_used - done, 0) : write(fd, out + done, out_used - done);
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

/* The thread beside the writing one: it waits until the process ends. */
static void* idle(void* unused) {
  (void)unused;
  for (;;) pause();
  return NULL;
}

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "-t") == 0) {
    threaded = 1;
    first = 2;
  }
  if (argc - first < 2) {
    fprintf(stderr, "usage: %s [-t] OUTPUT FILE...\n", argv[0]);
    return 2;
  }
  if (threaded) {
    pthread_t beside;
    const int failed = pthread_create(&beside, NULL, idle, NULL);
    if (failed != 0) {
      fprintf(stderr, "pthread_create: %s\n", strerror(failed));
      return 1;
    }
  }
  const int fd = open(argv[first], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    perror(argv[first]);
    return 1;
  }
  for (int i = first + 1; i < argc; ++i) print_file(fd, argv[i]);
  return close(fd) == 0 ? 0 : 1;
}
