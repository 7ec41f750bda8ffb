// A preloaded wrapper that makes the disk slow on purpose, as a busy disk is:
// every fsync and fdatasync of a file under $QV_SLOW_SYNC_DIR sleeps
// $QV_SLOW_SYNC_MS milliseconds (250 by default) before it syncs.
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

void Delay(int fd) {
  const char* dir = getenv("QV_SLOW_SYNC_DIR");
  if (!dir || !*dir) return;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  if (strncmp(path, dir, strlen(dir)) != 0) return;
  // Syncs on the process's first thread (the window's) are told.
  if (getenv("QV_SLOW_SYNC_TELL") && gettid() == getpid()) fprintf(stderr, "slow sync on the window's thread: %s\n", path);
  const char* ms = getenv("QV_SLOW_SYNC_MS");
  const long delay = ms && *ms ? atol(ms) : 250;
  timespec t = {delay / 1000, (delay % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  Delay(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  Delay(fd);
  return real(fd);
}
