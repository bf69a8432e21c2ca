/*
 * Keeps a crash-recovery journal for a run: a first line of JSON holding the whole state, then
 * change lines that each replace one entry. Each journal has a lock file beside it, held with
 * flock and naming the holder's pid, which tells a live run from a left one. Create or TakeOver
 * gets the lock; Write replaces the journal through a temporary file and rename, and keeps that
 * descriptor so WriteEntry can append change lines until they outweigh the whole. FindLeftJournals
 * locks and reads journals left by ended runs. ConfineJournal drops paths the run cannot own, and
 * ClearLeftovers then removes files only while their device and inode still match.
 */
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
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "appcore/QtText.h"

namespace app {
namespace {

// Create ends every journal name with this. FindLeftJournals skips names no longer than it, so a
// bare ".journal" is never taken.
constexpr const char* kExtension = ".journal";
// DataOf refuses any other value, so a journal of another version counts as damaged and is set
// aside.
constexpr int kFormatVersion = 1;
// A journal longer than this is not read (a run's list is capped far below it).
constexpr size_t kMostJournalBytes = 512u << 20;
// The changes of a short journal are appended up to this before it is written whole.
constexpr uint64_t kLeastRewriteBytes = 64u << 10;

// Reads a non-string value as empty text.
std::string S(const QJsonValue& value) { return value.toString().toStdString(); }

// Waiting, and any value the switch does not name, are written as "waiting"; EntryOf reads back
// only these three words.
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
// A missing or non-text field reads as 0, which RemoveOwnFile and ClearLeftovers take as no known
// identity.
uint64_t NumberOf(const QJsonValue& value) { return value.toString().toULongLong(); }

// Eight characters from 36 keep names from clashing within one second; Create tries again when one
// does.
std::string RandomTag() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += kLetters[device() % (sizeof kLetters - 1)];
  return tag;
}

// The process named in a lock file, as its holder wrote it; 0 when none is.
long HolderOf(int fd) {
  // The last byte stays zero, so strtol always sees an ended string. pread reads from offset 0
  // whatever the descriptor's position.
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // "4321\n" gives 4321; an empty file, "abc" or "-5" give 0.
  return end != text && pid > 0 ? pid : 0;
}

// Opens (creating) and locks a journal's lock file, which then names this process; -1,
// with the holder named in `error`, when another run holds it.
int LockFor(const std::string& journalPath, std::string& error) {
  const std::string lock = JournalLockPath(journalPath);
  // O_NOFOLLOW makes a link at the lock's name fail to open. Without O_EXCL, the lock file a
  // finished run left is reused.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + lock + ": " + std::strerror(errno);
    return -1;
  }
  // Fails at once instead of waiting. The lock belongs to this descriptor and ends when it is
  // closed, including when the process dies.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const long holder = HolderOf(fd);
    error = "the run of " + journalPath + " is still going" +
            (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
    ::close(fd);
    return -1;
  }
  // The lock holds only while its file is the one at the lock's name: a run that ended
  // removed it (and another may have made a new one) after this opened it.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::lstat(lock.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    error = "the run of " + journalPath + " ended meanwhile";
    ::close(fd);
    return -1;
  }
  // The pid is written only after the lock is ours. A failed write is ignored: the lock still
  // holds, and HolderOf then reports 0.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return fd;
}

// Goes on after short writes and retries interrupted ones; a write of 0 bytes counts as failure so
// the loop cannot spin.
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

// Writes `bytes` at `offset`, whatever the descriptor's own position.
bool WriteAllAt(int fd, const std::string& bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An fsync on the folder makes a rename or unlink in it survive a crash; failures are ignored.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}


// Optional fields are written only when set. EntryOf reads missing ones as empty, 0, -1 or false,
// so an entry reads back as written, except that a negative Attempt reads back as -1.
QJsonObject EntryObject(const JournalEntry& e) {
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
  if (e.Copying) {
    entry["copying"] = true;
    if (!e.Copy.Path.empty())
      entry["copy"] = QJsonObject{{"path", q(e.Copy.Path)},
                                  {"device", Number(e.Copy.Device)},
                                  {"inode", Number(e.Copy.Inode)}};
  }
  return entry;
}

// An entry with no inputs, or with an unknown state, is refused. DataOf then refuses the whole
// journal, and ParseJournal stops replaying at such a change line.
std::optional<JournalEntry> EntryOf(const QJsonObject& entry) {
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
  // Reserved follows from the key being present, matching EntryObject, which writes both numbers
  // only when it is set.
  e.Reserved = entry.contains("reservedInode");
  e.ReservedDevice = NumberOf(entry["reservedDevice"]);
  e.ReservedInode = NumberOf(entry["reservedInode"]);
  e.Attempt = entry["attempt"].toInt(-1);
  for (const QJsonValue& piece : entry["pieces"].toArray()) {
    const QJsonObject f = piece.toObject();
    // A piece may be named before its file exists (no identity yet).
    JournalFile file{S(f["path"]), NumberOf(f["device"]), NumberOf(f["inode"])};
    if (!file.Path.empty()) e.Pieces.push_back(std::move(file));
  }
  e.Partial = entry["partial"].toBool();
  e.Copying = entry["copying"].toBool();
  if (e.Copying) {
    const QJsonObject copy = entry["copy"].toObject();
    e.Copy = {S(copy["path"]), NumberOf(copy["device"]), NumberOf(copy["inode"])};
  }
  return e;
}

// A single entry that does not read makes the whole document refused, not just that entry. Choice
// values that are not text become empty.
std::optional<RunJournalData> DataOf(const QJsonDocument& document) {
  if (!document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  if (root["version"].toInt() != kFormatVersion || !root["kind"].isString() ||
      !root["entries"].isArray())
    return std::nullopt;
  RunJournalData data;
  data.Kind = S(root["kind"]);
  // A missing start time reads as 0, which sorts last in FindLeftJournals.
  data.Started = root["started"].toInteger();
  const QJsonObject choices = root["choices"].toObject();
  for (auto it = choices.begin(); it != choices.end(); ++it)
    data.Choices[it.key().toStdString()] = S(it.value());
  for (const QJsonValue& value : root["entries"].toArray()) {
    if (!value.isObject()) return std::nullopt;
    std::optional<JournalEntry> e = EntryOf(value.toObject());
    if (!e) return std::nullopt;
    data.Entries.push_back(std::move(*e));
  }
  return data;
}

std::optional<QJsonDocument> DocumentOf(const char* text, size_t size) {
  QJsonParseError error{};
  QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromRawData(text, static_cast<qsizetype>(size)), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return document;
}

}  // namespace

// The whole state as one compact line ended by LF; ParseJournal reads this as the first line.
std::string JournalText(const RunJournalData& data) {
  QJsonObject root;
  root["version"] = kFormatVersion;
  root["kind"] = q(data.Kind);
  root["started"] = static_cast<qint64>(data.Started);
  QJsonObject choices;
  for (const auto& [name, value] : data.Choices) choices[q(name)] = q(value);
  root["choices"] = choices;
  QJsonArray entries;
  for (const JournalEntry& e : data.Entries) entries.append(EntryObject(e));
  root["entries"] = entries;
  // One line: a line break inside a text is written escaped.
  return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// One entry plus its index, e.g. index 2 adds "entry":2. An index past the end gives empty text.
std::string JournalChangeLine(const RunJournalData& data, size_t index) {
  if (index >= data.Entries.size()) return {};
  QJsonObject line = EntryObject(data.Entries[index]);
  line["entry"] = static_cast<qint64>(index);
  return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// The first line gives the whole state; each later line replaces one entry, so the last change of
// an entry wins.
std::optional<RunJournalData> ParseJournal(const std::string& text) {
  const size_t firstEnd = text.find('\n');
  std::optional<QJsonDocument> first =
      DocumentOf(text.data(), firstEnd == std::string::npos ? text.size() : firstEnd);
  // The first line is not JSON by itself, e.g. an indented document spread over lines, so the
  // whole text is tried as one.
  if (!first) {
    // A journal written over several lines, whole, with no changes after it.
    first = DocumentOf(text.data(), text.size());
    return first ? DataOf(*first) : std::nullopt;
  }
  std::optional<RunJournalData> data = DataOf(*first);
  // With no LF at all, the text is just the first document.
  if (!data || firstEnd == std::string::npos) return data;
  // The changes, in order, each a whole line. A line cut short by a crash (no line end),
  // or one that does not read as a change of an entry the journal has, ends them: the
  // journal is then as it was before that change.
  for (size_t from = firstEnd + 1; from < text.size();) {
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) break;
    const std::optional<QJsonDocument> line = DocumentOf(text.data() + from, end - from);
    from = end + 1;
    if (!line || !line->isObject()) break;
    const QJsonObject change = line->object();
    const QJsonValue index = change["entry"];
    // JSON numbers are doubles. With 3 entries, "entry":3, -1 or 1.5 each end the replay; 1.0
    // selects entry 1.
    if (!index.isDouble()) break;
    const double n = index.toDouble();
    if (n < 0 || n >= static_cast<double>(data->Entries.size()) || n != static_cast<size_t>(n))
      break;
    std::optional<JournalEntry> entry = EntryOf(change);
    if (!entry) break;
    data->Entries[static_cast<size_t>(n)] = std::move(*entry);
  }
  return data;
}

// XDG_STATE_HOME counts only when absolute. Otherwise HOME=/home/u gives
// /home/u/.local/state/wizconv, and an unset or empty HOME gives /tmp/.local/state/wizconv.
std::string DefaultJournalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/wizconv";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/.local/state/wizconv";
}

std::string JournalLockPath(const std::string& journalPath) { return journalPath + ".lock"; }

// Closing the descriptor ends the flock.
JournalLock::~JournalLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Only regular files in `folder` with the journal extension, and when `kind` is given, named
// "<kind>-…", are considered.
std::vector<LeftJournal> FindLeftJournals(const std::string& folder, const std::string& kind,
                                          std::vector<std::string>* notes) {
  std::vector<LeftJournal> left;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    const std::string path = item.path().string();
    const std::string name = item.path().filename().string();
    if (name.size() <= std::strlen(kExtension) || item.path().extension() != kExtension) continue;
    if (!kind.empty() && name.rfind(kind + "-", 0) != 0) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A run that still holds its lock is alive. The lock is taken before the journal is
    // read and held from then on: what is read is what the taker carries on.
    std::string error;
    // A lock that cannot be opened, or whose run ended meanwhile, is skipped without a note; only
    // a live holder is reported.
    auto lock = std::make_shared<JournalLock>(LockFor(path, error));
    if (!lock->Held()) {
      if (notes && error.find("still going") != std::string::npos) notes->push_back(error);
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // ended meanwhile
    std::string text;
    char buffer[65536];
    bool whole = true;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      // Stops once 512 MiB are read. The check comes before appending, so the text may exceed that
      // by up to one buffer; `whole` then marks it too long.
      if (text.size() >= kMostJournalBytes) {
        whole = false;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    std::optional<RunJournalData> data = whole ? ParseJournal(text) : std::nullopt;
    if (!data) {
      // Not a journal: left where it is, it would hold what it names for ever, unseen.
      const std::string aside = path + ".damaged";
      // When the rename fails, the journal stays in place and no note is made. The lock is still
      // held here and is released at the continue.
      if (::rename(path.c_str(), aside.c_str()) == 0) {
        ::unlink(JournalLockPath(path).c_str());
        if (notes)
          notes->push_back("the journal " + path + " is damaged (" +
                           (text.empty() ? std::string("empty") : whole ? "not a journal" : "too long") +
                           "): set aside as " + aside);
      }
      continue;
    }
    // A name that matched while the recorded kind differs is skipped, and its lock is released
    // with `lock`.
    if (!kind.empty() && data->Kind != kind) continue;
    left.push_back({path, std::move(*data), std::move(lock)});
  }
  // Newest start first; journals with the same start are ordered by path, descending.
  std::stable_sort(left.begin(), left.end(), [](const LeftJournal& a, const LeftJournal& b) {
    return a.Data.Started != b.Data.Started ? a.Data.Started > b.Data.Started : a.Path > b.Path;
  });
  return left;
}

// Names the journal "<kind>-<seconds>-<tag>.journal" and takes its lock. The journal file itself
// appears only with the first Write.
std::unique_ptr<RunJournal> RunJournal::Create(const std::string& folder, const std::string& kind,
                                               std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder + ": " + ec.message();
    return nullptr;
  }
  // `now` is taken once, so all 20 tries share the same second and differ only in the tag.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string path =
        folder + "/" + kind + "-" +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + "-" +
        RandomTag() + kExtension;
    struct stat info {};
    // A name is taken when either the journal or its lock file exists.
    if (::lstat(path.c_str(), &info) == 0 || ::lstat(JournalLockPath(path).c_str(), &info) == 0)
      continue;
    const int lock = LockFor(path, error);
    // A lock failure is returned with LockFor's text and is not retried under another name.
    if (lock < 0) return nullptr;
    return std::unique_ptr<RunJournal>(new RunJournal(path, lock));
  }
  error = "no free journal name in " + folder;
  return nullptr;
}

std::unique_ptr<RunJournal> RunJournal::TakeOver(const std::string& path, std::string& error) {
  return TakeOver(path, nullptr, error);
}

std::unique_ptr<RunJournal> RunJournal::TakeOver(const std::string& path,
                                                 const std::shared_ptr<JournalLock>& held,
                                                 std::string& error) {
  // A lock that FindLeftJournals took and still holds is used through the descriptor Release
  // returns, so no other run can step in between reading and taking over. Otherwise the lock is
  // taken anew.
  const int lock = held && held->Held() ? held->Release() : LockFor(path, error);
  if (lock < 0) return nullptr;
  return std::unique_ptr<RunJournal>(new RunJournal(path, lock));
}

// Closing ends the lock but leaves the journal, so FindLeftJournals later finds a run that did not
// call Remove.
RunJournal::~RunJournal() {
  CloseAppend();
  if (lockFd_ >= 0) ::close(lockFd_);
}

// Zeroed sizes and a closed descriptor make the next WriteEntry write the journal whole.
void RunJournal::CloseAppend() {
  if (appendFd_ >= 0) ::close(appendFd_);
  appendFd_ = -1;
  wholeBytes_ = appendedBytes_ = 0;
}

// The temporary lives next to the journal, so rename replaces it in one step on the same file
// system. fsync before rename keeps the name from ever pointing at unwritten bytes.
bool RunJournal::Write(const RunJournalData& data) {
  const std::string text = JournalText(data);
  const std::filesystem::path target(path_);
  const std::string folder = target.parent_path().string();
  std::string temp = path_ + ".new-XXXXXX";
  // Kept open for the changes that follow: no program the run starts inherits it.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    lastError_ = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);
  // The old descriptor points at the file about to be replaced. After a failure it stays closed,
  // so the next change writes whole.
  CloseAppend();
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  // Saved before close or rename can overwrite errno; when rename fails, its own errno is
  // reported.
  const int writeErrno = errno;
  if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
    lastError_ = "cannot write " + path_ + ": " + std::strerror(written ? errno : writeErrno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(folder);
  // The file just written is the journal now: the changes that follow go at its end.
  appendFd_ = fd;
  wholeBytes_ = text.size();
  lastError_.clear();
  return true;
}

bool RunJournal::WriteEntry(const RunJournalData& data, size_t index) {
  // An index past the end writes the whole journal instead of one line.
  if (index >= data.Entries.size()) return Write(data);
  // Written whole again once the changes outweigh the whole: what a long run writes in
  // all stays a small multiple of what its changes weigh.
  if (appendFd_ < 0 || appendedBytes_ > std::max<uint64_t>(wholeBytes_, kLeastRewriteBytes))
    return Write(data);
  const std::string line = JournalChangeLine(data, index);
  // The end comes from the sizes kept here, not from the file, so a line cut off earlier is always
  // overwritten.
  const off_t end = static_cast<off_t>(wholeBytes_ + appendedBytes_);
  // fdatasync makes the change line last before success is reported.
  if (!WriteAllAt(appendFd_, line, end) || ::fdatasync(appendFd_) != 0) {
    lastError_ = "cannot write " + path_ + ": " + std::strerror(errno);
    // What part of the line got there goes, so that nothing is read after it; the next
    // change writes the journal whole.
    if (::ftruncate(appendFd_, end) == 0) ::fdatasync(appendFd_);
    CloseAppend();
    return false;
  }
  appendedBytes_ += line.size();
  lastError_.clear();
  return true;
}

// The journal and lock names go first, and the lock is released last. A run that opened the old
// lock file meanwhile then fails LockFor's identity check.
void RunJournal::Remove() {
  CloseAppend();
  ::unlink(path_.c_str());
  ::unlink(JournalLockPath(path_).c_str());
  SyncFolder(std::filesystem::path(path_).parent_path().string());
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

// Both paths must be absolute, with no ".", ".." or empty parts and no "//". The folder loses
// trailing slashes, and the path may not end in one. Its parent must equal the folder: "/out/" and
// "/out/a.mkv" pass, while "/out/sub/a.mkv" and "/out/../a" do not. Folder "/" with "/a" passes,
// through max(0, 1).
bool DirectlyIn(const std::string& folder, const std::string& path) {
  auto clean = [](const std::string& p) {
    if (p.empty() || p[0] != '/') return false;
    for (const auto& part : std::filesystem::path(p).relative_path())
      if (part == "." || part == ".." || part.empty()) return false;
    return p.find("//") == std::string::npos;
  };
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!clean(dir) || !clean(path) || path.back() == '/') return false;
  const size_t slash = path.rfind('/');
  return path.substr(0, std::max<size_t>(slash, 1)) == dir && slash + 1 < path.size();
}

// Pieces are checked in every state; the other files only in waiting entries. Dropped paths are
// never touched by ClearLeftovers, and each one adds a line to the returned notes.
std::vector<std::string> ConfineJournal(RunJournalData& data, const std::string& folder,
                                        const JournalNameCheck& ownName) {
  std::vector<std::string> left;
  auto own = [&](const JournalEntry& e, const std::string& path, JournalFileUse use) {
    if (path.empty()) return true;
    const bool in = DirectlyIn(folder, path);
    if (in && ownName(e, std::filesystem::path(path).filename().string(), use)) return true;
    left.push_back("left alone: " + path + (in ? " (not a name of the run's own)"
                                               : " (not in the run's folder " + folder + ")"));
    return false;
  };
  for (JournalEntry& e : data.Entries) {
    std::erase_if(e.Pieces,
                  [&](const JournalFile& f) { return !own(e, f.Path, JournalFileUse::Piece); });
    if (e.State != JournalState::Waiting) continue;
    if (!own(e, e.TempPath, JournalFileUse::Temporary)) {
      e.TempPath.clear();
      e.TempDevice = e.TempInode = 0;
    }
    if (e.Copying && !own(e, e.Copy.Path, JournalFileUse::CopierTemporary)) e.Copy = {};
    if (e.Reserved && !own(e, e.Output, JournalFileUse::Reservation)) e.Reserved = false;
    // Without a partial output to continue, the identity is cleared too, so ClearLeftovers will
    // not take the output as finished.
    if (e.Partial && !own(e, e.Output, JournalFileUse::Partial)) {
      // What it holds is nobody's to remove: the entry is done again, from the start.
      e.Partial = false;
      e.TempDevice = e.TempInode = 0;
    }
  }
  return left;
}

// Matches "<stem>.part-<6 letters or digits><extension>": for output "movie.mkv",
// "movie.part-a1B2c3.mkv" matches and "movie.part-a1B2.mkv" does not. A shortened stem counts only
// when the whole name is at least 240 bytes long.
bool IsCopierTemporaryName(const std::string& outputName, const std::string& name) {
  const std::filesystem::path output(outputName);
  const std::string stem = output.stem().string(), extension = output.extension().string();
  constexpr size_t kTag = 6;
  const std::string marker = ".part-";
  // The shortest match is the marker, the tag, the extension and one stem character.
  if (name.size() < marker.size() + kTag + extension.size() + 1) return false;
  if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) return false;
  const size_t tagAt = name.size() - extension.size() - kTag;
  for (size_t i = tagAt; i < tagAt + kTag; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  const size_t markerAt = tagAt - marker.size();
  if (name.compare(markerAt, marker.size(), marker) != 0) return false;
  // The stem, or the start of it where a long one was cut to fit.
  const std::string kept = name.substr(0, markerAt);
  return !kept.empty() && stem.compare(0, kept.size(), kept) == 0 &&
         (kept.size() == stem.size() || kept.size() + marker.size() + kTag + extension.size() >= 240);
}

// Pieces go in every state. Everything else applies only to waiting entries: copier leftovers,
// partial outputs, outputs found complete, temporaries and reservations.
std::vector<std::string> ClearLeftovers(RunJournalData& data, bool keepTemporaries,
                                        bool removePartials) {
  std::vector<std::string> removed;
  auto remove = [&](const std::string& path, uint64_t device, uint64_t inode, bool onlyEmpty) {
    if (RemoveOwnFile(path, device, inode, onlyEmpty)) removed.push_back(path);
  };
  auto removeEmpty = [&](const std::string& path) {
    struct stat info {};
    if (!path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0 && ::unlink(path.c_str()) == 0)
      removed.push_back(path);
  };
  for (JournalEntry& e : data.Entries) {
    for (const JournalFile& piece : e.Pieces) {
      // A piece named before it was made is removed only if it is an empty regular file.
      if (piece.Inode == 0) {
        removeEmpty(piece.Path);  // named before it was made: a crash came between
      } else {
        remove(piece.Path, piece.Device, piece.Inode, false);
      }
    }
    e.Pieces.clear();
    if (e.State != JournalState::Waiting) continue;
    if (e.Copying) {
      // A copier's output is never continued: all it wrote goes.
      if (!e.Copy.Path.empty()) remove(e.Copy.Path, e.Copy.Device, e.Copy.Inode, false);
      if (!e.TempPath.empty()) {
        const std::filesystem::path part(e.TempPath);
        std::error_code ec;
        // The copier's temporaries are found by name in the temporary's folder and removed if they
        // are regular files.
        for (const auto& item : std::filesystem::directory_iterator(part.parent_path(), ec)) {
          const std::string path = item.path().string();
          struct stat info {};
          if (IsCopierTemporaryName(part.filename().string(), item.path().filename().string()) &&
              ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
              ::unlink(path.c_str()) == 0)
            removed.push_back(path);
        }
        uint64_t device = 0, inode = 0;
        if (FileIdentity(e.TempPath, device, inode)) {
          const bool reserved = device == e.TempDevice && inode == e.TempInode;
          // The file at the temporary's name is removed when it is the reserved file, the copier's
          // renamed temporary, or any regular file when the copy's identity is unknown.
          const bool copied = e.Copy.Inode != 0 && device == e.Copy.Device && inode == e.Copy.Inode;
          // Only the copier puts another file at the reserved name (its temporary, renamed).
          if ((reserved || copied || e.Copy.Inode == 0) &&
              ::unlink(e.TempPath.c_str()) == 0)
            removed.push_back(e.TempPath);
        }
      }
      e.Copying = false;
      e.Copy = {};
      e.TempPath.clear();
      e.TempDevice = e.TempInode = 0;
      // The entry starts over, with no attempt counted.
      e.Attempt = -1;
    }
    // A partial output is kept for continuing unless `removePartials`; it is removed only while
    // the output still has the recorded temporary identity.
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
    // The output carries the temporary's identity, so the rename had already happened.
    if (e.TempInode != 0 && FileIdentity(e.Output, device, inode) && device == e.TempDevice &&
        inode == e.TempInode) {
      // Renamed only once complete: the crash came between that and the journal.
      e.State = JournalState::Done;
      e.TempPath.clear();
      e.Reserved = false;
      continue;
    }
    // With `keepTemporaries`, the temporary and its identity stay for the run to continue.
    if (!keepTemporaries) {
      remove(e.TempPath, e.TempDevice, e.TempInode, false);
      e.TempPath.clear();
      e.TempDevice = e.TempInode = 0;
    }
    // The reservation is removed only while it is still the same file and still empty, so data
    // written there survives.
    if (e.Reserved) remove(e.Output, e.ReservedDevice, e.ReservedInode, true);
    e.Reserved = false;
  }
  return removed;
}

// Only regular files, and not links, give an identity. On false, `device` and `inode` are left
// unchanged.
bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

// Removes only a regular file that still has the recorded device and inode; an inode of 0 never
// matches.
bool RemoveOwnFile(const std::string& path, uint64_t device, uint64_t inode, bool onlyEmpty) {
  if (path.empty() || inode == 0) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_dev != device || info.st_ino != inode) return false;
  if (onlyEmpty && info.st_size != 0) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace app
