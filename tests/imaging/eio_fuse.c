// A file system of one read-only file, "disk.img", whose bytes come from a backing file and whose
// reads fail with EIO where they touch the given byte ranges: a failing card for the tests.
//
//   eio_fuse BACKING START:LENGTH[,START:LENGTH...] MOUNTPOINT [fuse options]
//
// Reads go straight through (direct_io), so each read the program makes reaches this file system
// with its own offset and length, as it would reach a device.

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_RANGES 64

static int g_backing = -1;
static off_t g_size = 0;
static unsigned long long g_bad[MAX_RANGES][2];
static int g_badCount = 0;
static useconds_t g_delay = 0;  // EIO_FUSE_DELAY_US: a slow card, for tests that stop a copy

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, "/disk.img") != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = g_size;
  return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, "disk.img", NULL, 0, 0);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
  if (strcmp(path, "/disk.img") != 0) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->direct_io = 1;
  return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  if (g_delay != 0) usleep(g_delay);
  if (offset >= g_size) return 0;
  if ((off_t)size > g_size - offset) size = (size_t)(g_size - offset);
  for (int i = 0; i < g_badCount; ++i) {
    const unsigned long long start = g_bad[i][0], end = g_bad[i][0] + g_bad[i][1];
    if ((unsigned long long)offset < end && start < (unsigned long long)offset + size) return -EIO;
  }
  const ssize_t n = pread(g_backing, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .open = Open,
    .read = Read,
    .readdir = ReadDir,
};

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: eio_fuse BACKING START:LENGTH[,...] MOUNTPOINT [fuse options]\n");
    return 2;
  }
  g_backing = open(argv[1], O_RDONLY);
  if (g_backing < 0) {
    perror(argv[1]);
    return 1;
  }
  g_size = lseek(g_backing, 0, SEEK_END);
  if (getenv("EIO_FUSE_DELAY_US") != NULL) g_delay = (useconds_t)atoi(getenv("EIO_FUSE_DELAY_US"));
  for (char* item = strtok(argv[2], ","); item != NULL && g_badCount < MAX_RANGES; item = strtok(NULL, ",")) {
    unsigned long long start = 0, length = 0;
    if (sscanf(item, "%llu:%llu", &start, &length) == 2) {
      g_bad[g_badCount][0] = start;
      g_bad[g_badCount][1] = length;
      ++g_badCount;
    }
  }
  // fuse_main takes: program, mount point, options.
  char* fuseArgv[16];
  int fuseArgc = 0;
  fuseArgv[fuseArgc++] = argv[0];
  for (int i = 3; i < argc && fuseArgc < 15; ++i) fuseArgv[fuseArgc++] = argv[i];
  return fuse_main(fuseArgc, fuseArgv, &kOperations, NULL);
}
