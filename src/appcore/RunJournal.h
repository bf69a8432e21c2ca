#pragma once
// The journal of a long run (a conversion batch, a download list): what the run was asked
// to do and how far each entry got, kept in the user's state folder so that a run cut
// short by a crash, a power loss or the end of the session can carry on where it stopped.
//
// A run writes its journal whole when it starts, as a new file renamed over the old one:
// one line for the run and its entries. Each later change of one entry is a line appended
// to it (the entry's number and its whole new state), so that settling an entry of a long
// list costs one short write, not the list again. Now and then, when the appended lines
// outweigh the whole, the journal is written whole again. A crash leaves a journal that
// reads as it was after some change: a last line without its line end, or any line that
// does not read as a change, ends what is read, never half of one entry. A run that ends
// normally (finished, or cancelled by the user) removes it. While the run lives it holds a
// lock beside the journal (flock; the lock file names the holder's process), so a journal
// whose lock is free was left behind by a run that did not end, and only the run that
// holds its lock carries it on.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

enum class JournalState { Waiting, Done, Failed };

// A file the run made on the way to an entry's result, known by device and inode.
struct JournalFile {
  std::string Path;
  uint64_t Device = 0, Inode = 0;

  bool operator==(const JournalFile&) const = default;
};

// One entry of a run: a file to convert (several when joined) or an address to download.
struct JournalEntry {
  std::vector<std::string> Inputs;
  JournalState State = JournalState::Waiting;
  std::string Output;  // the output asked for; once done, the file that holds the result
  std::string Error;   // why it failed

  // What the entry's attempt has on disk while it runs, so that what a crash left can be
  // told from everything else: its temporary file and the empty file that reserves its
  // name, each known by device and inode (0 when not known).
  std::string TempPath;
  uint64_t TempDevice = 0, TempInode = 0;
  bool Reserved = false;
  uint64_t ReservedDevice = 0, ReservedInode = 0;
  // The download attempt (quality slot) that writes TempPath; -1 for none.
  int Attempt = -1;
  // The pieces a download joins into TempPath (its picture and its sound); never carried
  // on, so whatever of them a crash left goes.
  std::vector<JournalFile> Pieces;
  // The run was stopped while this entry converted: Output holds what was converted so
  // far (the file that was TempPath), not a finished result.
  bool Partial = false;
  // A stream copier writes TempPath: it makes a temporary file of its own beside it and
  // renames that over TempPath. Copy is that temporary as the copier reported it (its
  // identity taken then); empty until a report came.
  bool Copying = false;
  JournalFile Copy;

  bool operator==(const JournalEntry&) const = default;
};

struct RunJournalData {
  std::string Kind;                            // "convert" or "download"
  std::map<std::string, std::string> Choices;  // what the run was asked, by name
  std::vector<JournalEntry> Entries;
  int64_t Started = 0;  // seconds since the epoch, when the run first started

  bool operator==(const RunJournalData&) const = default;
};

// The journal as text (its first line), and back (nothing for a text that is not a
// journal). The text read may go on with lines of changes (JournalChangeLine).
std::string JournalText(const RunJournalData& data);
std::optional<RunJournalData> ParseJournal(const std::string& text);
// The line that records the whole state of entry `index` of `data`.
std::string JournalChangeLine(const RunJournalData& data, size_t index);

// The journals' folder: $XDG_STATE_HOME/wizconv, or ~/.local/state/wizconv. Not created.
std::string DefaultJournalFolder();

// The lock of a journal, held while the object lives (or until a run takes it over).
class JournalLock {
 public:
  explicit JournalLock(int fd) : fd_(fd) {}
  ~JournalLock();
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Hands the locked descriptor over; the object holds nothing after.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A journal left behind by a run that did not end, read while its lock was held: the
// lock stays held with it, so that no other run can take the same journal over.
struct LeftJournal {
  std::string Path;
  RunJournalData Data;
  std::shared_ptr<JournalLock> Lock;
};

// The journals of `kind` (every kind when empty) in the folder whose run is no longer
// alive, newest first, each with its lock held. A journal whose lock a live run holds is
// not among them: `notes` gets a line naming the run (its process). A file that is not a
// journal (empty, cut short, anything else) is set aside as "<name>.damaged" with a line
// in `notes`, so that it is never passed over without a word.
std::vector<LeftJournal> FindLeftJournals(const std::string& folder, const std::string& kind = {},
                                          std::vector<std::string>* notes = nullptr);

// The journal of one live run.
class RunJournal {
 public:
  // A new journal for a run of `kind` in `folder` (created when missing); nothing, with
  // the reason in `error`, when the folder cannot hold one.
  static std::unique_ptr<RunJournal> Create(const std::string& folder, const std::string& kind,
                                            std::string& error);
  // Carries on the journal left at `path`: nothing when another run holds it. With a
  // held `lock` (the one FindLeftJournals took), that lock is taken over.
  static std::unique_ptr<RunJournal> TakeOver(const std::string& path, std::string& error);
  static std::unique_ptr<RunJournal> TakeOver(const std::string& path,
                                              const std::shared_ptr<JournalLock>& lock,
                                              std::string& error);
  static std::unique_ptr<RunJournal> TakeOver(const LeftJournal& left, std::string& error) {
    return TakeOver(left.Path, left.Lock, error);
  }
  // Lets the journal stay where it is (the run did not end): the lock is released.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Replaces the journal's content as one step. False with LastError() when it could not
  // be written (the previous content then stays).
  bool Write(const RunJournalData& data);
  // Records the change of entry `index` alone: one line appended and synced; the whole
  // journal is written instead when the appended lines have come to outweigh it, or
  // after a failed write. False with LastError() when it could not be written (the
  // journal then reads as before the change).
  bool WriteEntry(const RunJournalData& data, size_t index);
  // The run ended normally: the journal and its lock go.
  void Remove();

  const std::string& Path() const { return path_; }
  const std::string& LastError() const { return lastError_; }

 private:
  RunJournal(std::string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
  void CloseAppend();
  std::string path_;
  int lockFd_ = -1;
  // The journal's own file, open at its end for the lines of changes (-1: the next write
  // is whole), what its whole text weighs and what was appended since.
  int appendFd_ = -1;
  uint64_t wholeBytes_ = 0, appendedBytes_ = 0;
  std::string lastError_;
};

// What a journal names a file for, as a clean-up or a resumed run would use it.
enum class JournalFileUse {
  Temporary,         // an entry's TempPath (removed, or continued by a download)
  Reservation,       // the empty file reserving an entry's Output
  Partial,           // an entry's Output holding a stopped conversion's part
  Piece,             // a piece of a joined download
  CopierTemporary,   // the stream copier's temporary file (Copy)
};
// Whether `name` (a file name, no folder) is one of the run's own names for `use`.
using JournalNameCheck =
    std::function<bool(const JournalEntry& entry, const std::string& name, JournalFileUse use)>;

// Leaves out of `data` every file a clean-up would remove or a resumed run continue that
// does not lie directly in `folder` (an absolute path; no "." or ".." on the way) with a
// name `ownName` accepts: a journal is the user's file, but what it names is touched only
// where and as the run itself would have made it. Returns a line for each file left out.
std::vector<std::string> ConfineJournal(RunJournalData& data, const std::string& folder,
                                        const JournalNameCheck& ownName);

// Whether `path` lies directly in `folder` (both absolute; nothing of "." or ".." or
// empty names on the way) and its name is not "." or "..".
bool DirectlyIn(const std::string& folder, const std::string& path);

// Settles what a run that did not end left on disk for its entries still waiting:
// - an entry whose temporary file took its output's name (the same device and inode) was
//   finished by then and becomes done;
// - its temporary file goes unless `keepTemporaries` (a download's .part that will be
//   continued); its name's reservation goes when it is still the empty file it was;
// - a partial output goes only with `removePartials` (its entry is done again);
// - the pieces of a joined download go, whatever the entry's state; a piece named before
//   its file was made (no identity) only while it is an empty regular file;
// - what a stream copier wrote goes (its output is never continued): its temporary file
//   as reported, any file of its temporary name form beside TempPath (made before its
//   report), and TempPath once the copier has put a file of its own there (the
//   identity reported, or any other than the one reserved).
// Otherwise only files known by device and inode are removed, a reservation only while
// it is empty: a file of someone else's, or one that has content, stays. Run it on a
// journal ConfineJournal has confined. Returns the paths removed.
std::vector<std::string> ClearLeftovers(RunJournalData& data, bool keepTemporaries,
                                        bool removePartials);

// The name of the temporary file a stream copier (the engine) writes for `output`:
// "<stem>.part-XXXXXX<extension>" beside it, the stem cut to fit. Whether `name` has it.
bool IsCopierTemporaryName(const std::string& outputName, const std::string& name);

// The lock file beside a journal.
std::string JournalLockPath(const std::string& journalPath);

// Removes `path` when it is the very file (device and inode) recorded, as a regular file,
// and, when `onlyEmpty`, still empty. True when it was removed.
bool RemoveOwnFile(const std::string& path, uint64_t device, uint64_t inode, bool onlyEmpty);
// The device and inode of a regular file (no link followed); false when there is none.
bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode);

}  // namespace app
