// Loaded into a program under test (LD_PRELOAD) to crash it at the worst moment: with
// WIZCONV_CRASH_ON="create:TEXT" right after it creates a new file (O_CREAT | O_EXCL)
// whose path holds TEXT, with "rename:TEXT" right after it renames a file whose old path
// holds TEXT. WIZCONV_CRASH_WHO="parent" kills the process that started it instead (a
// stream copier's run), "both" kills both; otherwise the process kills itself. SIGKILL,
// as a crash or a power loss gives no chance to tidy up.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static void crashIf(const char* what, const char* path) {
  const char* on = getenv("WIZCONV_CRASH_ON");
  if (!on || !path) return;
  const size_t n = strlen(what);
  if (strncmp(on, what, n) != 0 || on[n] != ':' || !on[n + 1] || !strstr(path, on + n + 1)) return;
  const char* who = getenv("WIZCONV_CRASH_WHO");
  if (who && (strcmp(who, "parent") == 0 || strcmp(who, "both") == 0)) kill(getppid(), SIGKILL);
  if (!who || strcmp(who, "parent") != 0) raise(SIGKILL);
}

static int created(const char* path, int flags, int fd) {
  if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL)) crashIf("create", path);
  return fd;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  return created(path, flags, real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
  return created(path, flags, real(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  return created(path, flags, real(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
  return created(path, flags, real(dir, path, flags, mode));
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int result = real(from, to);
  if (result == 0) crashIf("rename", from);
  return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  const int result = real(fromDir, from, toDir, to);
  if (result == 0) crashIf("rename", from);
  return result;
}
