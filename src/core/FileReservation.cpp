/*
 * Reserves new file names by creating empty files exclusively, and lets a reservation pass to
 * later code in the same process through a list guarded by a mutex. ReserveFileName tries numbered
 * names until one is created. Release and hand-over identify the reserved file by device and
 * inode, and act only while it is still an empty regular file.
 */
#include "core/FileReservation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace core {
namespace {

std::mutex handedOverMutex;
// Holds reservations that were handed over and not yet taken or released; handedOverMutex guards
// it.
std::vector<FileReservation> handedOver;

bool isSameEmptyFile(const FileReservation& r, const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_size == 0 && info.st_dev == r.Device &&
         info.st_ino == r.Inode;
}

}  // namespace

std::string NumberedFileName(const std::string& name, int n) {
  if (n == 0) return name;
  const size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  const size_t split = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, split) + "(" + std::to_string(n) + ")" + name.substr(split);
}

FileReservation ReserveFilePath(const std::string& path) {
  FileReservation r;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return r;
  struct stat info {};
  ::fstat(fd, &info);
  ::close(fd);
  r.Path = path;
  r.Device = info.st_dev;
  r.Inode = info.st_ino;
  return r;
}

FileReservation ReserveFileName(const std::string& folder, const std::string& name) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  constexpr int kLastCounter = 32768;
  for (int n = 0; n <= kLastCounter; ++n) {
    FileReservation r = ReserveFilePath(dir + NumberedFileName(name, n));
    // Only EEXIST moves on to the next number; any other error ends the search at once with errno
    // from open. Numbers 0 through 32768, 32769 names in all, are tried.
    if (r || errno != EEXIST) return r;
  }
  errno = EEXIST;
  return {};
}

bool ReleaseFileReservation(const FileReservation& reservation) {
  if (!reservation) return false;
  {
    std::lock_guard<std::mutex> lock(handedOverMutex);
    // The entry is dropped before the checks below, so a reservation released here can no longer
    // be taken even if the file stays.
    std::erase_if(handedOver, [&](const FileReservation& r) {
      return r.Device == reservation.Device && r.Inode == reservation.Inode;
    });
  }
  struct stat info {};
  // lstat judges a link at the path as the link itself, not its target.
  if (::lstat(reservation.Path.c_str(), &info) != 0 || !isSameEmptyFile(reservation, info))
    return false;
  return ::unlink(reservation.Path.c_str()) == 0;
}

void HandOverFileReservation(const FileReservation& reservation) {
  if (!reservation) return;
  std::lock_guard<std::mutex> lock(handedOverMutex);
  handedOver.push_back(reservation);
}

FileReservation TakeHandedOverReservation(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  std::lock_guard<std::mutex> lock(handedOverMutex);
  for (auto it = handedOver.begin(); it != handedOver.end(); ++it) {
    if (it->Device != info.st_dev || it->Inode != info.st_ino) continue;
    FileReservation r = *it;
    handedOver.erase(it);
    // The entry leaves the list even when the file has since been written to.
    if (!isSameEmptyFile(r, info)) return {};
    r.Path = path;
    return r;
  }
  return {};
}

}  // namespace core
