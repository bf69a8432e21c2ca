#pragma once
// Whole-file reading and crash-safe replacing of small configuration files. Plain C++.

#include <cstddef>
#include <string>

namespace app {

// How a configuration file is read: only a regular file, never a FIFO, a device or a
// folder (a read of those may block for ever or never end), and never more than
// `MaxBytes`.
struct FileReadRule {
  size_t MaxBytes = 4 * 1024 * 1024;
  // False: a link at the path is not followed (a per-user file that a link could point
  // at another user's or a system file).
  bool FollowLinks = true;
};

// The file's bytes. Throws AppError with the file-open text and the system's reason when
// the file cannot be opened or read (missing, a folder, no permission), is not a regular
// file, is a link the rule does not follow, or is larger than the rule allows.
std::string ReadFileBytes(const std::string& path, const FileReadRule& rule = {});

// Writes the bytes to a new file in the same folder, flushes it to the disk and renames it
// over `path`, so that a crash or a full disk never leaves a truncated file behind: either
// the old content or the new one survives. A link at `path` is replaced by the new file,
// never written through. An existing regular file keeps its permission bits. Throws
// AppError "Unable to write to <path>" when any step fails; the old file is then untouched.
void WriteFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace app
