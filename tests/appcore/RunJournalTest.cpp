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
  // A file that only looks like a journal is left alone.
  std::ofstream(folder + "/convert-1-broken.journal") << "{ half";

  auto left = app::FindLeftJournals(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Data.Kind, "download");
  EXPECT_TRUE(app::FindLeftJournals(folder, "convert").empty());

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
  auto carried = app::RunJournal::TakeOver(otherPath, error);
  ASSERT_TRUE(carried);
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
