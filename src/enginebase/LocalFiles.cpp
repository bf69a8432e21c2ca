/*
 * Decides which library file names are local files and inspects those files on disk. LocalPath is
 * the test the other three functions build on: it strips "file:" and treats any other name whose
 * part before the first colon is made only of protocol characters as remote. LibraryFileName adds
 * "file:" where that test would misread a local name, and NonRegularInputText and LocalFileSize
 * call stat only on names LocalPath accepts.
 */
#include "enginebase/LocalFiles.h"

#include <sys/stat.h>

#include <cctype>

extern "C" {
#include <libavformat/avio.h>
}

namespace engine {
namespace {

// The library reads "name:" as a protocol when the name is made of these characters.
bool ProtocolCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string LocalPath(const std::string& name) {
  // rfind at position 0 matches only at the start: "file:/a.mp4" gives "/a.mp4".
  if (name.rfind("file:", 0) == 0) return name.substr(5);
  const size_t colon = name.find(':');
  // A name with no colon, or one that starts with ':', is a local path.
  if (colon != std::string::npos && colon > 0) {
    bool protocol = true;
    for (size_t i = 0; i < colon && protocol; ++i) protocol = ProtocolCharacter(name[i]);
    // "c:d.avi" also lands here because 'c' is a protocol character; "a b:c" stays local because
    // of its blank.
    if (protocol) return "";
  }
  return name;
}

std::string LibraryFileName(const std::string& path) {
  if (!LocalPath(path).empty()) return path;
  struct stat info {};
  // lstat, so a dangling symbolic link of that name still counts as an existing file.
  if (lstat(path.c_str(), &info) == 0) return "file:" + path;
  const std::string prefix = path.substr(0, path.find(':'));
  // Both input (0) and output (1) protocol lists are searched; a prefix found in neither, such as
  // "c" in "c:d.avi", falls through to "file:".
  for (const int output : {0, 1}) {
    void* state = nullptr;
    while (const char* name = avio_enum_protocols(&state, output))
      if (prefix == name) return path;
  }
  return "file:" + path;
}

std::string NonRegularInputText(const std::string& name) {
  const std::string path = LocalPath(name);
  struct stat info {};
  // stat follows links, so a link to a FIFO is reported as a FIFO.
  if (path.empty() || stat(path.c_str(), &info) != 0) return "";
  const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
                     : S_ISCHR(info.st_mode)  ? "a character device"
                     : S_ISBLK(info.st_mode)  ? "a block device"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                                              : nullptr;
  return kind ? name + ": not a regular file (" + kind + ")" : "";
}

int64_t LocalFileSize(const std::string& name) {
  const std::string path = LocalPath(name);
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace engine
