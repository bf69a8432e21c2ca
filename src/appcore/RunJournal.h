#pragma once
// The journal of a long run (a conversion batch, a download list): what the run was asked
// to do and how far each entry got, kept in the user's state folder so that a run cut
// short by a crash, a power loss or the end of the session can carry on where it stopped.
//
// A run writes its journal when it starts and after each entry ends, always as a whole
// new file renamed over the old one: a crash leaves the last complete journal, never half
// of one. A run that ends normally (finished, or cancelled by the user) removes it. While
// the run lives it holds a lock beside the journal, so a journal whose lock is free was
// left behind by a run that did not end.

#include <sys/types.h>

#include <cstdint>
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

  bool operator==(const JournalEntry&) const = default;
};

struct RunJournalData {
  std::string Kind;                            // "convert" or "download"
  std::map<std::string, std::string> Choices;  // what the run was asked, by name
  std::vector<JournalEntry> Entries;
  int64_t Started = 0;  // seconds since the epoch, when the run first started

  bool operator==(const RunJournalData&) const = default;
};

// The journal as text, and back (nothing for a text that is not a journal).
std::string JournalText(const RunJournalData& data);
std::optional<RunJournalData> ParseJournal(const std::string& text);

// The journals' folder: $XDG_STATE_HOME/wizconv, or ~/.local/state/wizconv. Not created.
std::string DefaultJournalFolder();

// A journal left behind by a run that did not end.
struct LeftJournal {
  std::string Path;
  RunJournalData Data;
};

// The journals of `kind` (every kind when empty) in the folder whose run is no longer
// alive, newest first. A file that cannot be read as a journal is left alone.
std::vector<LeftJournal> FindLeftJournals(const std::string& folder, const std::string& kind = {});

// The journal of one live run.
class RunJournal {
 public:
  // A new journal for a run of `kind` in `folder` (created when missing); nothing, with
  // the reason in `error`, when the folder cannot hold one.
  static std::unique_ptr<RunJournal> Create(const std::string& folder, const std::string& kind,
                                            std::string& error);
  // Carries on the journal left at `path`: nothing when another run holds it.
  static std::unique_ptr<RunJournal> TakeOver(const std::string& path, std::string& error);
  // Lets the journal stay where it is (the run did not end): the lock is released.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Replaces the journal's content as one step. False with LastError() when it could not
  // be written (the previous content then stays).
  bool Write(const RunJournalData& data);
  // The run ended normally: the journal and its lock go.
  void Remove();

  const std::string& Path() const { return path_; }
  const std::string& LastError() const { return lastError_; }

 private:
  RunJournal(std::string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
  std::string path_;
  int lockFd_ = -1;
  std::string lastError_;
};

// Settles what a run that did not end left on disk for its entries still waiting:
// - an entry whose temporary file took its output's name (the same device and inode) was
//   finished by then and becomes done;
// - its temporary file goes unless `keepTemporaries` (a download's .part that will be
//   continued); its name's reservation goes when it is still the empty file it was;
// - a partial output goes only with `removePartials` (its entry is done again);
// - the pieces of a joined download go, whatever the entry's state.
// Only files known by device and inode are removed, a reservation only while it is
// empty: a file of someone else's, or one that has content, stays. Returns the paths
// removed.
std::vector<std::string> ClearLeftovers(RunJournalData& data, bool keepTemporaries,
                                        bool removePartials);

// The lock file beside a journal.
std::string JournalLockPath(const std::string& journalPath);

// Removes `path` when it is the very file (device and inode) recorded, as a regular file,
// and, when `onlyEmpty`, still empty. True when it was removed.
bool RemoveOwnFile(const std::string& path, uint64_t device, uint64_t inode, bool onlyEmpty);
// The device and inode of a regular file (no link followed); false when there is none.
bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode);

}  // namespace app
