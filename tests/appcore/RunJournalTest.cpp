// The run journal: what a run writes, what a later start finds left behind, and what is
// cleared of the files an interrupted run left.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "TestSupport.h"
#include "appcore/RunJournal.h"

namespace fs = std::filesystem;
using app::JournalEntry;
using app::JournalState;
using app::RunJournalData;

namespace {

RunJournalData Sample() {
  RunJournalData data;
  data.Kind = "convert";
  data.Started = 1700000000;
  data.Choices = {{"format", "3"}, {"outputDir", "/out/中文 \"x\"\n"}};
  JournalEntry done;
  done.Inputs = {"/in/a.mp4"};
  done.State = JournalState::Done;
  done.Output = "/out/a.avi";
  JournalEntry failed;
  failed.Inputs = {"/in/b.mp4", "/in/c.mp4"};
  failed.State = JournalState::Failed;
  failed.Error = "无法转换，错误：x";
  JournalEntry waiting;
  waiting.Inputs = {"/in/d.mp4"};
  waiting.Output = "/out/d.avi";
  waiting.TempPath = "/out/d.part-abcdef.avi";
  waiting.TempDevice = 0xFFFFFFFFFFFFFFF0ull;  // past what a JSON number holds exactly
  waiting.TempInode = 12345678901234567ull;
  waiting.Reserved = true;
  waiting.ReservedDevice = 7;
  waiting.ReservedInode = 8;
  waiting.Attempt = 3;
  waiting.Partial = true;
  waiting.Pieces = {{"/out/d.video.part", 0xFFFFFFFFFFFFFFF1ull, 99}, {"/out/d.audio.part", 1, 2}};
  data.Entries = {done, failed, waiting};
  return data;
}

uint64_t InodeOf(const fs::path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0 ? info.st_ino : 0;
}
uint64_t DeviceOf(const fs::path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0 ? info.st_dev : 0;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(RunJournalTest, TextKeepsEveryFieldAndRefusesWhatIsNotAJournal) {
  const RunJournalData data = Sample();
  const auto back = app::ParseJournal(app::JournalText(data));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, data);
  for (const char* text : {"", "{", "[]", "{\"version\":2,\"kind\":\"convert\",\"entries\":[]}",
                           "{\"version\":1,\"kind\":\"convert\",\"entries\":[{\"inputs\":[],"
                           "\"state\":\"done\"}]}",
                           "{\"version\":1,\"kind\":\"convert\",\"entries\":[{\"inputs\":[\"a\"],"
                           "\"state\":\"half\"}]}"}) {
    EXPECT_FALSE(app::ParseJournal(text).has_value()) << text;
  }
}

TEST(RunJournalTest, ALiveRunsJournalIsNotLeftAndAnEndedOneIsGone) {
  testsupport::TempDir dir;
  const std::string folder = dir.str() + "/state/wizconv";  // made when missing
  std::string error;
  auto live = app::RunJournal::Create(folder, "convert", error);
  ASSERT_TRUE(live) << error;
  RunJournalData data = Sample();
  ASSERT_TRUE(live->Write(data)) << live->LastError();
  // Its run holds the lock: nobody may carry it on.
  EXPECT_TRUE(app::FindLeftJournals(folder).empty());
  EXPECT_FALSE(app::RunJournal::TakeOver(live->Path(), error));

  // Another run that did not end: its process is gone, its lock with it.
  const pid_t child = fork();
  if (child == 0) {
    std::string e;
    auto journal = app::RunJournal::Create(folder, "download", e);
    RunJournalData d;
    d.Kind = "download";
    d.Started = 1800000000;
    JournalEntry entry;
    entry.Inputs = {"http://x/watch?v=1"};
    d.Entries.push_back(entry);
    _exit(journal && journal->Write(d) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A file that only looks like a journal is no run's: it is set aside.
  std::ofstream(folder + "/convert-1-broken.journal") << "{ half";

  auto left = app::FindLeftJournals(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Data.Kind, "download");
  EXPECT_TRUE(fs::exists(folder + "/convert-1-broken.journal.damaged"));
  EXPECT_TRUE(app::FindLeftJournals(folder, "convert").empty());
  left.clear();  // their locks go with them

  // The run that ends normally removes its journal; one whose process goes on is left
  // (its lock goes with the object): newest first.
  live->Remove();
  EXPECT_FALSE(fs::exists(live->Path()));
  auto other = app::RunJournal::Create(folder, "convert", error);
  ASSERT_TRUE(other->Write(data));
  const std::string otherPath = other->Path();
  other.reset();
  left = app::FindLeftJournals(folder);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].Data.Kind, "download");  // started later
  EXPECT_EQ(left[1].Path, otherPath);
  EXPECT_EQ(left[1].Data, data);

  // Taken over, it is no longer left for anyone else.
  auto carried = app::RunJournal::TakeOver(left[1], error);
  ASSERT_TRUE(carried) << error;
  left.clear();
  EXPECT_EQ(app::FindLeftJournals(folder, "convert").size(), 0u);
}

TEST(RunJournalTest, AFailedWriteKeepsTheLastJournalWhole) {
  testsupport::TempDir dir;
  std::string error;
  auto journal = app::RunJournal::Create(dir.str(), "convert", error);
  ASSERT_TRUE(journal);
  ASSERT_TRUE(journal->Write(Sample()));
  // A full disk, as a file-size limit shows it (in a child: the limit stays there).
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    RunJournalData data = Sample();
    data.Entries[2].State = JournalState::Done;
    _exit(!journal->Write(data) && !journal->LastError().empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(app::ParseJournal(testsupport::ReadFile(journal->Path())), Sample());
  const std::string name = fs::path(journal->Path()).filename();
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{name, name + ".lock"}));
}

TEST(RunJournalTest, WritesReplaceTheFileAndLeaveNoTemporary) {
  testsupport::TempDir dir;
  std::string error;
  auto journal = app::RunJournal::Create(dir.str(), "convert", error);
  ASSERT_TRUE(journal);
  RunJournalData data = Sample();
  for (int i = 0; i < 5; ++i) {
    data.Entries[0].Error = std::to_string(i);
    ASSERT_TRUE(journal->Write(data));
  }
  EXPECT_EQ(app::ParseJournal(testsupport::ReadFile(journal->Path()))->Entries[0].Error, "4");
  const std::string name = fs::path(journal->Path()).filename();
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{name, name + ".lock"}));
  struct stat info {};
  ASSERT_EQ(::stat(journal->Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the user's file names are nobody else's business
}

// What an interrupted run left: each case a waiting entry and the files on disk.
TEST(RunJournalTest, LeftoversGoOnlyWhenTheyAreTheRunsOwnAndEmptyWhereThatIsAsked) {
  testsupport::TempDir dir, aside;
  const fs::path d = dir.path();
  auto file = [&](const std::string& name, const std::string& bytes) {
    return dir.write(name, bytes);
  };
  struct Case {
    const char* what;
    bool keepTemporaries, removePartials;
    std::function<JournalEntry()> make;
    std::vector<std::string> remaining;  // the folder afterwards
    JournalState state;
  };
  auto entry = [&](const std::string& out, const fs::path& temp, const fs::path& reserved) {
    JournalEntry e;
    e.Inputs = {"/in/x.mp4"};
    e.Output = (d / out).string();
    if (!temp.empty()) {
      e.TempPath = temp.string();
      e.TempDevice = DeviceOf(temp);
      e.TempInode = InodeOf(temp);
    }
    if (!reserved.empty()) {
      e.Reserved = true;
      e.ReservedDevice = DeviceOf(reserved);
      e.ReservedInode = InodeOf(reserved);
    }
    return e;
  };
  const std::vector<Case> cases = {
      {"an empty reservation and a temporary with content go",
       false,
       false,
       [&] { return entry("a.avi", file("a.part-111111.avi", "half"), file("a.avi", "")); },
       {},
       JournalState::Waiting},
      {"a reservation that got content is someone's file: it stays",
       false,
       false,
       [&] {
         auto e = entry("a.avi", file("a.part-111111.avi", ""), file("a.avi", ""));
         file("a.avi", "written by someone");
         return e;
       },
       {"a.avi"},
       JournalState::Waiting},
      {"a file put under a recorded name since is not the run's",
       false,
       false,
       [&] {
         auto e = entry("a.avi", file("a.part-111111.avi", ""), file("a.avi", ""));
         // The run's files are gone (kept elsewhere, so their inodes stay taken); new
         // ones, an empty one among them, have the names.
         fs::rename(d / "a.part-111111.avi", aside.path() / "temp");
         fs::rename(d / "a.avi", aside.path() / "reserved");
         file("a.avi", "");
         file("a.part-111111.avi", "other");
         return e;
       },
       {"a.avi", "a.part-111111.avi"},
       JournalState::Waiting},
      {"a link at the reservation's name is not followed",
       false,
       false,
       [&] {
         auto e = entry("a.avi", {}, file("a.avi", ""));
         file("target", "");
         fs::remove(d / "a.avi");
         fs::create_symlink(d / "target", d / "a.avi");
         return e;
       },
       {"a.avi", "target"},
       JournalState::Waiting},
      {"the temporary took its name: the entry was done",
       false,
       false,
       [&] {
         auto e = entry("a.avi", file("a.part-111111.avi", "whole"), file("a.avi", ""));
         fs::rename(d / "a.part-111111.avi", d / "a.avi");
         return e;
       },
       {"a.avi"},
       JournalState::Done},
      {"a download's .part is kept to be continued",
       true,
       false,
       [&] { return entry("", file("T.mp4.part", "bytes"), {}); },
       {"T.mp4.part"},
       JournalState::Waiting},
      {"a joined download's pieces go, a file that has a piece's name since stays",
       true,
       false,
       [&] {
         auto e = entry("", file("T.mp4.part", "bytes"), {});
         const fs::path picture = file("T.mp4.video.part", "picture");
         const fs::path sound = file("T.mp4.audio.part", "sound");
         e.Pieces = {{picture.string(), DeviceOf(picture), InodeOf(picture)},
                     {sound.string(), DeviceOf(sound), InodeOf(sound)}};
         fs::rename(sound, aside.path() / "sound");
         file("T.mp4.audio.part", "someone's");
         return e;
       },
       {"T.mp4.audio.part", "T.mp4.part"},
       JournalState::Waiting},
      {"a piece named before its file was made goes while it is empty, and only then",
       true,
       false,
       [&] {
         auto e = entry("", {}, {});
         e.Pieces = {{file("T.mp4.video.part", "").string(), 0, 0},
                     {file("T.mp4.audio.part", "someone's").string(), 0, 0},
                     {(d / "T.mp4.video(1).part").string(), 0, 0}};
         fs::create_directory(d / "T.mp4.video(1).part");
         return e;
       },
       {"T.mp4.audio.part", "T.mp4.video(1).part"},
       JournalState::Waiting},
      {"a copier's temporary renamed over the .part: both names go",
       true,
       false,
       [&] {
         auto e = entry("", file("T.mp4.part", ""), {});
         const fs::path copy = file("T.mp4.part-Ab3dE9.part", "copied");
         e.Attempt = 0;
         e.Copying = true;
         e.Copy = {copy.string(), DeviceOf(copy), InodeOf(copy)};
         fs::rename(copy, d / "T.mp4.part");
         return e;
       },
       {},
       JournalState::Waiting},
      {"a copier killed with the run leaves its temporary and the reserved .part: both go",
       true,
       false,
       [&] {
         auto e = entry("", file("T.mp4.part", ""), {});
         const fs::path copy = file("T.mp4.part-Ab3dE9.part", "copied");
         e.Attempt = 0;
         e.Copying = true;
         e.Copy = {copy.string(), DeviceOf(copy), InodeOf(copy)};
         file("T.mp4(1).part-Ab3dE9.part", "another run's copy");
         file("T.mp4.part-short.part", "not a copier's name");
         return e;
       },
       {"T.mp4(1).part-Ab3dE9.part", "T.mp4.part-short.part"},
       JournalState::Waiting},
      {"a copier's temporary made before it was reported, renamed over the .part: both go",
       true,
       false,
       [&] {
         auto e = entry("", file("T.mp4.part", ""), {});
         e.Attempt = 0;
         e.Copying = true;
         file("T.mp4.part-Zz0099.part", "copied");
         fs::rename(d / "T.mp4.part-Zz0099.part", d / "T.mp4.part");
         file("T.mp4.part-Yy0099.part", "a second one");
         return e;
       },
       {},
       JournalState::Waiting},
      {"a partial output stays unless the entry is converted again",
       false,
       false,
       [&] {
         auto e = entry("a.avi", file("a.avi", "stopped half way"), {});
         e.Partial = true;
         return e;
       },
       {"a.avi"},
       JournalState::Waiting},
      {"a partial output goes when the entry is converted again",
       false,
       true,
       [&] {
         auto e = entry("a.avi", file("a.avi", "stopped half way"), {});
         e.Partial = true;
         return e;
       },
       {},
       JournalState::Waiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& item : fs::directory_iterator(d)) fs::remove_all(item.path());
    RunJournalData data;
    data.Kind = "convert";
    data.Entries.push_back(c.make());
    // A finished entry's output is never touched, whatever it looks like.
    JournalEntry done = entry("done.avi", file("done.avi", ""), file("done.avi", ""));
    done.State = JournalState::Done;
    data.Entries.push_back(done);
    app::ClearLeftovers(data, c.keepTemporaries, c.removePartials);
    std::vector<std::string> remaining = c.remaining;
    remaining.push_back("done.avi");
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(Names(d), remaining);
    EXPECT_EQ(data.Entries[0].State, c.state);
  }
}

// The bytes this process has handed to write() so far (whatever the file system does
// with them).
uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value)
    if (name == "wchar:") return value;
  return 0;
}

// A list of 100,000 addresses, each settled (its .part named, then done): each change
// costs a line, not the whole journal again, and the journal still reads whole. The
// folder is in memory when the machine has one there, since what is measured is what is
// written, not how fast a disk syncs it.
TEST(RunJournalTest, EachChangeOfALongListIsALineNotTheWholeList) {
  std::unique_ptr<testsupport::TempDir> disk;
  fs::path folder = "/dev/shm/wizconv-journal-test-" + std::to_string(::getpid());
  std::error_code ec;
  if (!fs::create_directory(folder, ec)) {
    disk = std::make_unique<testsupport::TempDir>();
    folder = disk->path();
  }
  struct Remove {
    fs::path path;
    bool own;
    ~Remove() {
      std::error_code e;
      if (own) fs::remove_all(path, e);
    }
  } removeAfter{folder, !disk};
  const size_t count = 100000;
  RunJournalData data;
  data.Kind = "download";
  data.Started = 1700000000;
  data.Choices = {{"folder", folder.string()}, {"order", "0,1,2,3,4,5,6,7,8"}};
  for (size_t i = 0; i < count; ++i) {
    JournalEntry e;
    e.Inputs = {"https://www.example.com/watch?v=" + std::to_string(1000000000 + i)};
    data.Entries.push_back(std::move(e));
  }
  std::string error;
  auto journal = app::RunJournal::Create(folder.string(), "download", error);
  ASSERT_TRUE(journal) << error;
  const uint64_t before = BytesWritten();
  ASSERT_TRUE(journal->Write(data)) << journal->LastError();
  const uint64_t whole = BytesWritten() - before;
  // What the changes weigh as lines; everything written may be at most a few times that
  // (the whole journal is written again only once the lines outweigh it).
  uint64_t lines = 0;
  auto change = [&](size_t i) {
    lines += app::JournalChangeLine(data, i).size();
    ASSERT_TRUE(journal->WriteEntry(data, i)) << journal->LastError();
  };
  // Every entry of the list in memory; a sample of them when the folder is on a disk,
  // where each change waits for its sync.
  const size_t settled = disk ? 1000 : count;
  for (size_t i = 0; i < settled; ++i) {
    JournalEntry& e = data.Entries[i];
    e.TempPath = folder.string() + "/Video number " + std::to_string(i) + ".mp4.part";
    e.TempDevice = 2049;
    e.TempInode = 1234567 + i;
    e.Attempt = 0;
    change(i);
    e.State = JournalState::Done;
    e.Output = folder.string() + "/Video number " + std::to_string(i) + ".mp4";
    e.TempPath.clear();
    e.TempDevice = e.TempInode = 0;
    e.Attempt = -1;
    change(i);
    if (i % 50 == 0) {
      const uint64_t written = BytesWritten() - before;
      ASSERT_LE(written, whole + 3 * lines + (1u << 20))
          << "after " << i + 1 << " entries: " << written << " bytes written for a journal of "
          << whole << " and " << lines << " bytes of changes";
    }
  }
  const uint64_t written = BytesWritten() - before;
  EXPECT_LE(written, whole + 3 * lines + (1u << 20));
  std::cout << "journal of " << count << " entries: " << whole << " bytes whole; " << settled
            << " entries settled (" << 2 * settled << " changes, " << lines << " bytes of lines): "
            << written << " bytes written in all\n";
  // The file itself never holds much more than the whole journal and its latest lines.
  EXPECT_LE(fs::file_size(journal->Path()), 2 * app::JournalText(data).size() + (256u << 10));
  // Left by a run that did not end, it reads as the run had it.
  const std::string path = journal->Path();
  journal.reset();
  auto left = app::FindLeftJournals(folder.string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Path, path);
  EXPECT_TRUE(left[0].Data == data);
}

// What a crash can leave at a journal's end, and what it reads as: the journal as it was
// after its last complete change, never part of one.
TEST(RunJournalTest, AJournalCutByACrashReadsAsAfterItsLastWholeChange) {
  RunJournalData start = Sample();
  RunJournalData first = start, second = start;
  first.Entries[2].State = JournalState::Done;
  first.Entries[2].Output = "/out/d.avi";
  second = first;
  second.Entries[0].Error = "x\ny";  // a line break inside a text stays inside its line
  const std::string whole = app::JournalText(start);
  const std::string one = app::JournalChangeLine(first, 2);
  const std::string two = app::JournalChangeLine(second, 0);
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1);
  ASSERT_EQ(std::count(two.begin(), two.end(), '\n'), 1);
  std::string outOfRange = app::JournalChangeLine(first, 2);
  outOfRange.replace(outOfRange.find("\"entry\":2"), 9, "\"entry\":7");
  struct Case {
    const char* what;
    std::string text;
    const RunJournalData* reads;
  };
  const std::vector<Case> cases = {
      {"the whole journal alone", whole, &start},
      {"two changes", whole + one + two, &second},
      {"the last change cut before its line end", whole + one + two.substr(0, two.size() - 1),
       &first},
      {"the last change cut half way", whole + one + two.substr(0, two.size() / 2), &first},
      {"zeros where the last change was to be", whole + one + std::string(40, '\0'), &first},
      {"zeros ending in a line end", whole + one + std::string(40, '\0') + "\n" + two, &first},
      {"a change of an entry the journal has not", whole + outOfRange + two, &start},
      {"a change whose state is none", whole + one + "{\"entry\":0,\"inputs\":[\"a\"],\"state\":\"half\"}\n",
       &first},
      {"a journal written over several lines, as an older program did",
       "{\n  \"version\": 1,\n  \"kind\": \"convert\",\n  \"started\": 1700000000,\n"
       "  \"entries\": [ { \"inputs\": [\"/in/a.mp4\"], \"state\": \"done\" } ]\n}\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = app::ParseJournal(c.text);
    ASSERT_TRUE(read.has_value());
    if (c.reads) {
      EXPECT_TRUE(*read == *c.reads);
    } else {
      ASSERT_EQ(read->Entries.size(), 1u);
      EXPECT_EQ(read->Entries[0].State, JournalState::Done);
    }
  }
}

// A change that cannot be written (the disk full) leaves the journal as it was, and the
// next change writes it whole again.
TEST(RunJournalTest, AChangeThatCannotBeWrittenLeavesTheJournalAsBefore) {
  testsupport::TempDir dir;
  std::string error;
  auto journal = app::RunJournal::Create(dir.str(), "convert", error);
  ASSERT_TRUE(journal);
  RunJournalData data = Sample();
  ASSERT_TRUE(journal->Write(data));
  data.Entries[0].Error = "one";
  ASSERT_TRUE(journal->WriteEntry(data, 0));
  const uint64_t size = fs::file_size(journal->Path());
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{size + 20, size + 20};  // room for part of a line only
    setrlimit(RLIMIT_FSIZE, &limit);
    RunJournalData changed = data;
    changed.Entries[2].State = JournalState::Done;
    _exit(!journal->WriteEntry(changed, 2) && !journal->LastError().empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fs::file_size(journal->Path()), size);
  EXPECT_TRUE(app::ParseJournal(testsupport::ReadFile(journal->Path())) == data);
  data.Entries[1].Error = "two";
  ASSERT_TRUE(journal->WriteEntry(data, 1));
  EXPECT_TRUE(app::ParseJournal(testsupport::ReadFile(journal->Path())) == data);
}

// A left journal is read with its lock taken and kept: another process looking at the
// same moment does not get it, and is told which process holds it.
TEST(RunJournalTest, ALeftJournalIsReadUnderItsLockAndItsHolderIsNamed) {
  testsupport::TempDir dir;
  std::string error;
  auto journal = app::RunJournal::Create(dir.str(), "download", error);
  ASSERT_TRUE(journal);
  RunJournalData data = Sample();
  data.Kind = "download";
  ASSERT_TRUE(journal->Write(data));
  journal.reset();  // the run did not end

  auto left = app::FindLeftJournals(dir.str());
  ASSERT_EQ(left.size(), 1u);
  auto otherLooks = [&] {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::string("no pipe");
    const pid_t child = fork();
    if (child == 0) {
      std::vector<std::string> notes;
      const auto found = app::FindLeftJournals(dir.str(), {}, &notes);
      std::string said = std::to_string(found.size()) + "|";
      for (const std::string& n : notes) said += n;
      (void)!::write(pipe[1], said.data(), said.size());
      _exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(pipe[0]);
    waitpid(child, nullptr, 0);
    return said;
  };
  const std::string whileHeld = otherLooks();
  EXPECT_EQ(whileHeld.substr(0, 2), "0|") << whileHeld;
  EXPECT_NE(whileHeld.find("still going (process " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << whileHeld;
  // Taken over, it stays held; a run that lets it go leaves it to the next.
  auto carried = app::RunJournal::TakeOver(left[0], error);
  ASSERT_TRUE(carried) << error;
  left.clear();
  EXPECT_EQ(otherLooks().substr(0, 2), "0|");
  carried.reset();
  EXPECT_EQ(otherLooks().substr(0, 2), "1|");
}

// A file in the journals' folder that is not a journal is set aside, with a word, and
// never read again; a live run's journal, or one of another kind, is not touched.
TEST(RunJournalTest, ADamagedJournalIsSetAsideWithANote) {
  testsupport::TempDir dir;
  const std::string whole = app::JournalText(Sample());
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"not a journal", "{\"version\":1,\"kind\":\"convert\",\"entries\":{}}\n"},
      {"not text", std::string("\x7f" "ELF\0\0\1", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& item : fs::directory_iterator(dir.path())) fs::remove_all(item.path());
    const std::string name = "convert-1700000000-abcdefgh.journal";
    dir.write(name, c.text);
    dir.write("download-1700000000-abcdefgh.journal", c.text);  // another kind's
    std::vector<std::string> notes;
    EXPECT_TRUE(app::FindLeftJournals(dir.str(), "convert", &notes).empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("damaged"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(name + ".damaged"), std::string::npos) << notes[0];
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{
                                     name + ".damaged", "download-1700000000-abcdefgh.journal"}));
    EXPECT_EQ(testsupport::ReadFile(dir.path() / (name + ".damaged")), c.text);
    // Looked for again: nothing more is said of it.
    notes.clear();
    EXPECT_TRUE(app::FindLeftJournals(dir.str(), "convert", &notes).empty());
    EXPECT_TRUE(notes.empty());
  }
}

// Which paths lie directly in a folder, as a left journal's files must.
TEST(RunJournalTest, OnlyAPathDirectlyInTheFolderLiesInIt) {
  struct Case {
    const char* folder;
    const char* path;
    bool in;
  };
  const std::vector<Case> cases = {
      {"/home/u/Videos", "/home/u/Videos/a.mp4.part", true},
      {"/home/u/Videos/", "/home/u/Videos/a.mp4.part", true},
      {"/home/u/Videos", "/home/u/Videos/sub/a.mp4.part", false},
      {"/home/u/Videos", "/home/u/Videos/../.ssh/a.part", false},
      {"/home/u/Videos", "/home/u/Videos/./a.part", false},
      {"/home/u/Videos", "/home/u/Videos2/a.part", false},
      {"/home/u/Videos", "/home/u/a.part", false},
      {"/home/u/Videos", "/home/u/Videos/", false},
      {"/home/u/Videos", "/home/u/Videos//a.part", false},
      {"/home/u/Videos", "home/u/Videos/a.part", false},
      {"", "/a.part", false},
      {"relative", "relative/a.part", false},
      {"/home/u/Videos/..", "/home/u/a.part", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::DirectlyIn(c.folder, c.path), c.in) << c.folder << " " << c.path;
}
