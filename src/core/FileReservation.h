#pragma once
// Reserving the name of a new file, atomically across processes: an empty file is made
// with O_EXCL (a link at the name is never followed), so that two runs never pick one
// name and nothing of the user's is opened in its place. Plain C++.

#include <sys/types.h>

#include <string>

namespace core {

struct FileReservation {
  std::string Path;  // empty: nothing reserved
  dev_t Device = 0;
  ino_t Inode = 0;
  explicit operator bool() const { return !Path.empty(); }
};

// "base(n).ext" of a file name ("clip.mp4", 2 -> "clip(2).mp4"; "a.mp4.part", 1 ->
// "a.mp4(1).part"); n = 0 gives the name itself.
std::string NumberedFileName(const std::string& name, int n);

// Makes an empty file `name` in `folder`, or the first of "base(1).ext", "base(2).ext", ...
// that no entry holds (a file, a folder, a dangling link all count as taken). The result
// is empty, with errno set, when the folder cannot take a new file.
FileReservation ReserveFileName(const std::string& folder, const std::string& name);

// Makes an empty file at exactly `path`; empty with errno EEXIST when anything is there.
FileReservation ReserveFilePath(const std::string& path);

// Removes the reserving file when it is still the empty file that was made for it (a
// file written since, or put there by someone else, stays). True when it was removed.
// Also what clears a reservation left behind by a run that ended abruptly.
bool ReleaseFileReservation(const FileReservation& reservation);

// A reservation handed on to whoever opens the file later in this process (the engine
// opening a conversion's output): it adopts the empty file as its own and removes it
// when the job fails, instead of keeping it as a file the user had.
void HandOverFileReservation(const FileReservation& reservation);
// The handed-on reservation at `path`, taken out of the list; empty when the file there
// is not one (or no longer the empty file that was reserved).
FileReservation TakeHandedOverReservation(const std::string& path);

}  // namespace core
