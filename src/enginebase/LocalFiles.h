#pragma once
// Library file names that are local files: which ones are, and which local files may be
// read as media at all. Plain C++.

#include <cstdint>
#include <string>

namespace engine {

// The local path of a library file name ("file:" taken off); empty for any other
// protocol ("http:", "pipe:", ...).
std::string LocalPath(const std::string& name);

// A path the user gave, as the library must be handed it: a name whose start looks like
// a protocol ("x:y.mp4", "c:d.avi") is a local file when a file of that name exists or
// when the library knows no protocol of that name, and then gets "file:" before it.
// Every other name is returned as it is ("http://...", "pipe:0", "/a/b.mp4").
std::string LibraryFileName(const std::string& path);

// Why a media input cannot be opened as a local file: a FIFO, a device or a socket
// (opening one waits for a writer, or reads for ever) gives "<name>: not a regular file
// (a FIFO)" and the like. Empty for a regular file, a folder, a missing file (the
// library tells those itself) and every other protocol ("pipe:" is how a stream is read).
std::string NonRegularInputText(const std::string& name);

// The size of a local regular file in bytes; -1 for anything else.
int64_t LocalFileSize(const std::string& name);

}  // namespace engine
