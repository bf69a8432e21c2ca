/* Linked into every program of a -DWIZCONV_SANITIZE=address build, nothing else.
 *
 * GCC's undefined-behaviour runtime (libubsan) is a library of its own beside the address
 * runtime (libasan), and both export __sanitizer_set_report_path. When libubsan starts it
 * passes the log_path of UBSAN_OPTIONS to that function, which the dynamic linker binds to
 * libasan's: the address runtime gets the path, and libubsan keeps writing its reports to
 * stderr, where a test that starts one of our programs and reads only its exit code never
 * sees them. This hands the path to libubsan's own function, looked up in libubsan. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void wizconvUndefinedBehaviourReportPath(void) {
  const char* options = getenv("UBSAN_OPTIONS");
  const char* at = options ? strstr(options, "log_path=") : NULL;
  if (!at) return;
  at += strlen("log_path=");
  char path[4096];
  const size_t n = strcspn(at, ":");
  if (n == 0 || n >= sizeof path) return;
  memcpy(path, at, n);
  path[n] = '\0';
  void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!ubsan) return;
  void (*setPath)(const char*) =
      (void (*)(const char*))dlsym(ubsan, "__sanitizer_set_report_path");
  if (setPath) setPath(path);
  dlclose(ubsan);
}
