#include "appcore/RunJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "appcore/QtText.h"

namespace app {
namespace {

constexpr const char* kExtension = ".journal";
constexpr int kFormatVersion = 1;

std::string S(const QJsonValue& value) { return value.toString().toStdString(); }

const char* StateName(JournalState state) {
  switch (state) {
    case JournalState::Done:
      return "done";
    case JournalState::Failed:
      return "failed";
    case JournalState::Waiting:
      break;
  }
  return "waiting";
}

// Inodes and devices go as text: a JSON number holds 53 bits only.
QString Number(uint64_t value) { return QString::number(static_cast<qulonglong>(value)); }
uint64_t NumberOf(const QJsonValue& value) { return value.toString().toULongLong(); }

std::string RandomTag() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += kLetters[device() % (sizeof kLetters - 1)];
  return tag;
}

// Opens (creating) and locks a journal's lock file; -1 when another run holds it.
int LockFor(const std::string& journalPath, std::string& error) {
  const std::string lock = JournalLockPath(journalPath);
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + lock + ": " + std::strerror(errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = "the run of " + journalPath + " is still going";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string JournalText(const RunJournalData& data) {
  QJsonObject root;
  root["version"] = kFormatVersion;
  root["kind"] = q(data.Kind);
  root["started"] = static_cast<qint64>(data.Started);
  QJsonObject choices;
  for (const auto& [name, value] : data.Choices) choices[q(name)] = q(value);
  root["choices"] = choices;
  QJsonArray entries;
  for (const JournalEntry& e : data.Entries) {
    QJsonObject entry;
    QJsonArray inputs;
    for (const std::string& input : e.Inputs) inputs.append(q(input));
    entry["inputs"] = inputs;
    entry["state"] = StateName(e.State);
    if (!e.Output.empty()) entry["output"] = q(e.Output);
    if (!e.Error.empty()) entry["error"] = q(e.Error);
    if (!e.TempPath.empty()) {
      entry["temp"] = q(e.TempPath);
      entry["tempDevice"] = Number(e.TempDevice);
      entry["tempInode"] = Number(e.TempInode);
    }
    if (e.Reserved) {
      entry["reservedDevice"] = Number(e.ReservedDevice);
      entry["reservedInode"] = Number(e.ReservedInode);
    }
    if (e.Attempt >= 0) entry["attempt"] = e.Attempt;
    if (!e.Pieces.empty()) {
      QJsonArray pieces;
      for (const JournalFile& f : e.Pieces)
        pieces.append(QJsonObject{
            {"path", q(f.Path)}, {"device", Number(f.Device)}, {"inode", Number(f.Inode)}});
      entry["pieces"] = pieces;
    }
    if (e.Partial) entry["partial"] = true;
    entries.append(entry);
  }
  root["entries"] = entries;
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::optional<RunJournalData> ParseJournal(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  if (root["version"].toInt() != kFormatVersion || !root["kind"].isString() ||
      !root["entries"].isArray())
    return std::nullopt;
  RunJournalData data;
  data.Kind = S(root["kind"]);
  data.Started = root["started"].toInteger();
  const QJsonObject choices = root["choices"].toObject();
  for (auto it = choices.begin(); it != choices.end(); ++it)
    data.Choices[it.key().toStdString()] = S(it.value());
  for (const QJsonValue& value : root["entries"].toArray()) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject entry = value.toObject();
    JournalEntry e;
    for (const QJsonValue& input : entry["inputs"].toArray()) e.Inputs.push_back(S(input));
    if (e.Inputs.empty()) return std::nullopt;
    const std::string state = S(entry["state"]);
    if (state == "done") {
      e.State = JournalState::Done;
    } else if (state == "failed") {
      e.State = JournalState::Failed;
    } else if (state != "waiting") {
      return std::nullopt;
    }
    e.Output = S(entry["output"]);
    e.Error = S(entry["error"]);
    e.TempPath = S(entry["temp"]);
    e.TempDevice = NumberOf(entry["tempDevice"]);
    e.TempInode = NumberOf(entry["tempInode"]);
    e.Reserved = entry.contains("reservedInode");
    e.ReservedDevice = NumberOf(entry["reservedDevice"]);
    e.ReservedInode = NumberOf(entry["reservedInode"]);
    e.Attempt = entry["attempt"].toInt(-1);
    for (const QJsonValue& piece : entry["pieces"].toArray()) {
      const QJsonObject f = piece.toObject();
      JournalFile file{S(f["path"]), NumberOf(f["device"]), NumberOf(f["inode"])};
      if (!file.Path.empty() && file.Inode != 0) e.Pieces.push_back(std::move(file));
    }
    e.Partial = entry["partial"].toBool();
    data.Entries.push_back(std::move(e));
  }
  return data;
}

std::string DefaultJournalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/wizconv";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/.local/state/wizconv";
}

std::string JournalLockPath(const std::string& journalPath) { return journalPath + ".lock"; }

std::vector<LeftJournal> FindLeftJournals(const std::string& folder, const std::string& kind) {
  std::vector<LeftJournal> left;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    const std::string path = item.path().string();
    const std::string name = item.path().filename().string();
    if (name.size() <= std::strlen(kExtension) || item.path().extension() != kExtension) continue;
    if (!kind.empty() && name.rfind(kind + "-", 0) != 0) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A run that still holds its lock is alive.
    std::string error;
    const int lock = LockFor(path, error);
    if (lock < 0) continue;
    ::close(lock);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (64u << 20);)
      text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    std::optional<RunJournalData> data = ParseJournal(text);
    if (!data || (!kind.empty() && data->Kind != kind)) continue;
    left.push_back({path, std::move(*data)});
  }
  std::stable_sort(left.begin(), left.end(), [](const LeftJournal& a, const LeftJournal& b) {
    return a.Data.Started != b.Data.Started ? a.Data.Started > b.Data.Started : a.Path > b.Path;
  });
  return left;
}

std::unique_ptr<RunJournal> RunJournal::Create(const std::string& folder, const std::string& kind,
                                               std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder + ": " + ec.message();
    return nullptr;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string path =
        folder + "/" + kind + "-" +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + "-" +
        RandomTag() + kExtension;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || ::lstat(JournalLockPath(path).c_str(), &info) == 0)
      continue;
    const int lock = LockFor(path, error);
    if (lock < 0) return nullptr;
    return std::unique_ptr<RunJournal>(new RunJournal(path, lock));
  }
  error = "no free journal name in " + folder;
  return nullptr;
}

std::unique_ptr<RunJournal> RunJournal::TakeOver(const std::string& path, std::string& error) {
  const int lock = LockFor(path, error);
  if (lock < 0) return nullptr;
  return std::unique_ptr<RunJournal>(new RunJournal(path, lock));
}

RunJournal::~RunJournal() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool RunJournal::Write(const RunJournalData& data) {
  const std::string text = JournalText(data);
  const std::filesystem::path target(path_);
  const std::string folder = target.parent_path().string();
  std::string temp = path_ + ".new-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    lastError_ = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const int writeErrno = errno;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
    lastError_ = "cannot write " + path_ + ": " + std::strerror(written ? errno : writeErrno);
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(folder);
  lastError_.clear();
  return true;
}

void RunJournal::Remove() {
  ::unlink(path_.c_str());
  ::unlink(JournalLockPath(path_).c_str());
  SyncFolder(std::filesystem::path(path_).parent_path().string());
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

std::vector<std::string> ClearLeftovers(RunJournalData& data, bool keepTemporaries,
                                        bool removePartials) {
  std::vector<std::string> removed;
  auto remove = [&](const std::string& path, uint64_t device, uint64_t inode, bool onlyEmpty) {
    if (RemoveOwnFile(path, device, inode, onlyEmpty)) removed.push_back(path);
  };
  for (JournalEntry& e : data.Entries) {
    for (const JournalFile& piece : e.Pieces) remove(piece.Path, piece.Device, piece.Inode, false);
    e.Pieces.clear();
    if (e.State != JournalState::Waiting) continue;
    if (e.Partial) {
      if (removePartials) {
        remove(e.Output, e.TempDevice, e.TempInode, false);
        e.Partial = false;
        e.TempPath.clear();
        e.TempDevice = e.TempInode = 0;
      }
      continue;
    }
    uint64_t device = 0, inode = 0;
    if (e.TempInode != 0 && FileIdentity(e.Output, device, inode) && device == e.TempDevice &&
        inode == e.TempInode) {
      // Renamed only once complete: the crash came between that and the journal.
      e.State = JournalState::Done;
      e.TempPath.clear();
      e.Reserved = false;
      continue;
    }
    if (!keepTemporaries) {
      remove(e.TempPath, e.TempDevice, e.TempInode, false);
      e.TempPath.clear();
      e.TempDevice = e.TempInode = 0;
    }
    if (e.Reserved) remove(e.Output, e.ReservedDevice, e.ReservedInode, true);
    e.Reserved = false;
  }
  return removed;
}

bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

bool RemoveOwnFile(const std::string& path, uint64_t device, uint64_t inode, bool onlyEmpty) {
  if (path.empty() || inode == 0) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_dev != device || info.st_ino != inode) return false;
  if (onlyEmpty && info.st_size != 0) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace app
