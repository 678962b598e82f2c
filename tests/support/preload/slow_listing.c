/* Preloaded by the program tests into the program run as a child
 * (LD_PRELOAD): every read of the names of a folder at or below the folder
 * QRX_SLOW_TREE names waits QRX_SLOW_MS milliseconds first, as on a slow
 * network file system. A run over a small tree is then still scanning when
 * a test signals it, whichever engine walks it and however it lists
 * folders (getdents64 directly, or through a directory stream); each held
 * listing is noted in the file QRX_SLOW_LOG names. Nothing else changes:
 * the real calls do the work. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int IsInSlowTree(int fd) {
  const char* tree = getenv("QRX_SLOW_TREE");
  if (!tree || !*tree) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  const size_t length = strlen(tree);
  return strncmp(target, tree, length) == 0 && (target[length] == '/' || target[length] == '\0');
}

/* One byte appended to QRX_SLOW_LOG (when set) per listing held: how far
 * the walks went, for the test to read. */
static void NoteListing(void) {
  const char* log = getenv("QRX_SLOW_LOG");
  if (!log || !*log) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char byte = '.';
  if (write(fd, &byte, 1) < 0) {
  }
  close(fd);
}

static void HoldListing(int fd) {
  if (!IsInSlowTree(fd)) return;
  NoteListing();
  const char* text = getenv("QRX_SLOW_MS");
  const long ms = text ? atol(text) : 0;
  if (ms <= 0) return;
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

ssize_t getdents64(int fd, void* buffer, size_t length) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "getdents64");
  HoldListing(fd);
  return real(fd, buffer, length);
}

/* A stream waits once, at its first entry. */
static __thread DIR* t_lastStream;

static void HoldStream(DIR* stream) {
  if (!stream || stream == t_lastStream) return;
  t_lastStream = stream;
  HoldListing(dirfd(stream));
}

struct dirent* readdir(DIR* stream) {
  static struct dirent* (*real)(DIR*);
  if (!real) real = (struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir");
  HoldStream(stream);
  return real(stream);
}

struct dirent64* readdir64(DIR* stream) {
  static struct dirent64* (*real)(DIR*);
  if (!real) real = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
  HoldStream(stream);
  return real(stream);
}
