// wizconv-cli convert after a crash (a real kill -9 half way), --resume, and --json.
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "ConversionSupport.h"
#include "TestSupport.h"
#include "appcore/RunJournal.h"
#include "convert/ConversionRun.h"

using conversiontest::MakeMedia;
using conversiontest::Probe;
using testsupport::ProgramPath;
using testsupport::RunProcess;
namespace fs = std::filesystem;

namespace {

using conversiontest::Lines;

// The runs of one test keep their journals in a folder of the test's own.
class StateFolder {
 public:
  StateFolder() : previous_(std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "") {
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
  }
  ~StateFolder() { setenv("XDG_STATE_HOME", previous_.c_str(), 1); }
  // The journals in it.
  std::vector<fs::path> Journals() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(dir_.path(), ec))
      if (item.path().extension() == ".journal") found.push_back(item.path());
    return found;
  }

 private:
  testsupport::TempDir dir_;
  std::string previous_;
};

std::vector<std::string> Convert(std::vector<std::string> words) {
  words.insert(words.begin(), {ProgramPath("wizconv-cli"), "convert"});
  return words;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

double Duration(const QJsonObject& probe) {
  return probe["format"].toObject()["duration"].toString().toDouble();
}

// A clip long enough that converting it takes a few progress reports.
std::vector<std::string> Clip(int seconds) {
  const std::string d = std::to_string(seconds);
  return {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=" + d, "-f", "lavfi",
          "-i", "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "libx264",
          "-preset", "ultrafast", "-c:a", "aac", "-shortest"};
}

// Every line of standard output as a JSON object; a line that is not one fails the test.
std::vector<QJsonObject> JsonLines(const std::string& out) {
  std::vector<QJsonObject> events;
  for (const std::string& line : Lines(out)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_TRUE(error.error == QJsonParseError::NoError && document.isObject()) << line;
    events.push_back(document.object());
  }
  return events;
}

std::string Event(const QJsonObject& o) { return o["event"].toString().toStdString(); }

}  // namespace

TEST(ConvertResume, KilledDuringTheSecondOfFourFilesCarriesOnWithoutTouchingTheFirst) {
  StateFolder state;
  testsupport::TempDir in, out;
  std::vector<std::string> files;
  // The second is the longest, so that it shows progress short of its end however fast the
  // machine converts (a 12 s clip can take less than one report interval).
  const int seconds[] = {12, 60, 12, 12};
  for (int i = 1; i <= 4; ++i)
    files.push_back(MakeMedia(in, "f" + std::to_string(i) + ".mp4", Clip(seconds[i - 1])));

  // kill -9 while the second file converts: a progress line of file 2 short of its end.
  std::vector<std::string> words = {"--format", "AVI", "--jobs", "1", "--out", out.str()};
  words.insert(words.end(), files.begin(), files.end());
  const std::regex secondUnderWay(R"(\[2/4\] f2\.mp4 +([0-9]+)%)");
  bool killed = false;
  const auto crashed = RunProcess(Convert(words), "", 240, [&](int pid, const testsupport::ProcessResult& soFar) {
    for (std::sregex_iterator it(soFar.err.begin(), soFar.err.end(), secondUnderWay), end;
         !killed && it != end; ++it) {
      if (std::stoi((*it)[1]) < 100) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
  });
  ASSERT_TRUE(killed) << crashed.err;
  EXPECT_EQ(crashed.exitCode, -1);
  EXPECT_EQ(Lines(crashed.out), std::vector<std::string>{out.str() + "/f1.avi"});
  const std::string first = testsupport::ReadFile(out.path() / "f1.avi");
  ASSERT_FALSE(first.empty());
  const auto firstTime = fs::last_write_time(out.path() / "f1.avi");
  // What the crash left: the journal, the second file's temporary output, the empty names.
  ASSERT_EQ(state.Journals().size(), 1u);
  EXPECT_TRUE(fs::is_empty(out.path() / "f3.avi"));

  const auto resumed = RunProcess(Convert({"--resume", "--jobs", "1"}), "", 240);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(Lines(resumed.out), (std::vector<std::string>{out.str() + "/f2.avi", out.str() + "/f3.avi",
                                                          out.str() + "/f4.avi"}));
  EXPECT_NE(resumed.err.find("4 total, 4 succeeded, 0 failed"), std::string::npos) << resumed.err;
  // The first output is the same file: not converted again, not rewritten.
  EXPECT_EQ(testsupport::ReadFile(out.path() / "f1.avi"), first);
  EXPECT_EQ(fs::last_write_time(out.path() / "f1.avi"), firstTime);
  for (int i = 2; i <= 4; ++i) {
    const QJsonObject probe = Probe((out.path() / ("f" + std::to_string(i) + ".avi")).string());
    EXPECT_NEAR(Duration(probe), seconds[i - 1], 0.5) << i;
    EXPECT_EQ(conversiontest::StreamsOf(probe, "video").size(), 1u) << i;
  }
  // No temporary output, no second name, no journal.
  EXPECT_EQ(Names(out.path()), (std::vector<std::string>{"f1.avi", "f2.avi", "f3.avi", "f4.avi"}));
  EXPECT_TRUE(state.Journals().empty());

  const auto again = RunProcess(Convert({"--resume"}));
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("no conversion run was left unfinished"), std::string::npos) << again.err;
}

TEST(ConvertResume, ARunThatEndsOrIsStoppedLeavesNothingToResume) {
  StateFolder state;
  testsupport::TempDir in, out;
  const std::string a = MakeMedia(in, "a.mp4", Clip(1));
  EXPECT_EQ(RunProcess(Convert({"--format", "MP3", "--out", out.str(), a})).exitCode, 0);
  EXPECT_TRUE(state.Journals().empty());
  // Ctrl+C is the person ending the run.
  const std::string longer = MakeMedia(in, "long.mp4", Clip(20));
  bool sent = false;
  const auto stopped = conversiontest::RunAndSignal(
      Convert({"--format", "AVI", "--out", out.str(), longer}),
      [](const std::string& err) { return err.find("[1/1]") != std::string::npos; }, SIGINT, sent);
  EXPECT_TRUE(sent);
  EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
  EXPECT_TRUE(state.Journals().empty());

  // --resume takes everything from the journal.
  const auto mixed = RunProcess(Convert({"--resume", "--format", "MP3"}));
  EXPECT_EQ(mixed.exitCode, 2);
  EXPECT_NE(mixed.err.find("--resume takes the files"), std::string::npos) << mixed.err;
}

TEST(ConvertResume, JsonLinesTellTheRunWithOneFailingFileAndNothingElse) {
  StateFolder state;
  testsupport::TempDir in, out;
  const std::string a = MakeMedia(in, "a.mp4", Clip(2));
  const std::string broken = in.write("broken.mp4", "not a video at all\n").string();
  const std::string c = MakeMedia(in, "c.mp4", Clip(2));
  const auto r = RunProcess(Convert({"--json", "--format", "MP4", "--jobs", "1", "--out", out.str(), a, broken, c}));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::vector<QJsonObject> events = JsonLines(r.out);
  ASSERT_GE(events.size(), 5u) << r.out;

  // start, the file that got no job, each file's progress before its end, end.
  EXPECT_EQ(Event(events.front()), "start");
  EXPECT_EQ(events.front()["entries"].toInt(), 3);
  EXPECT_EQ(events.front()["jobs"].toInt(), 2);
  EXPECT_EQ(Event(events[1]), "entry-failed");
  EXPECT_EQ(events[1]["entry"].toInt(), 2);
  EXPECT_EQ(events[1]["inputs"].toArray().first().toString().toStdString(), broken);
  EXPECT_FALSE(events[1]["error"].toString().isEmpty());
  EXPECT_EQ(Event(events.back()), "end");
  // The file that got no job counts as failed, as in the human summary.
  EXPECT_EQ(events.back()["total"].toInt(), 3);
  EXPECT_EQ(events.back()["succeeded"].toInt(), 2);
  EXPECT_EQ(events.back()["failed"].toInt(), 1);
  EXPECT_FALSE(events.back()["cancelled"].toBool());

  std::vector<std::string> order;
  std::map<int, int> lastPercent;
  std::set<int> ended;
  for (size_t i = 2; i + 1 < events.size(); ++i) {
    const QJsonObject& e = events[i];
    const int entry = e["entry"].toInt();
    if (Event(e) == "progress") {
      // The files keep their places: the third file is entry 3.
      EXPECT_TRUE(entry == 1 || entry == 3) << entry;
      EXPECT_FALSE(ended.count(entry)) << "progress after the end of entry " << entry;
      const int percent = e["percent"].toInt();
      EXPECT_GE(percent, lastPercent[entry]);
      EXPECT_LE(percent, 100);
      EXPECT_NEAR(e["durationUs"].toDouble(), 2e6, 1e5);
      lastPercent[entry] = percent;
      continue;
    }
    ended.insert(entry);
    order.push_back(Event(e) + " " + std::to_string(entry));
    if (Event(e) == "entry-done") {
      const std::string output = e["output"].toString().toStdString();
      EXPECT_TRUE(fs::exists(output)) << output;
      EXPECT_EQ(fs::path(output).parent_path(), out.path());
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"entry-done 1", "entry-done 3"}));
  EXPECT_TRUE(state.Journals().empty());
}

namespace {

uint64_t InodeOf(const fs::path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0 ? info.st_ino : 0;
}
uint64_t DeviceOf(const fs::path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0 ? info.st_dev : 0;
}

}  // namespace

// A journal changed by hand to name files elsewhere, or files of the output folder that
// are not the run's own names, with their real device and inode: carrying it on removes
// none of them, and says so.
TEST(ConvertResume, AJournalsFilesOutsideTheOutputFolderOrNamesAreLeftAlone) {
  testsupport::TempDir in, root;
  const fs::path out = root.path() / "out", elsewhere = root.path() / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  const std::string clip = MakeMedia(in, "clip.mp4", Clip(12));
  // A real run's journal, left by a kill while it converts.
  std::string journalText;
  {
    StateFolder state;
    bool sent = false;
    const auto killed = conversiontest::RunAndSignal(
        Convert({"--format", "AVI", "--jobs", "1", "--out", out.string(), clip}),
        [](const std::string& err) { return err.find("[1/1]") != std::string::npos; }, SIGKILL,
        sent);
    ASSERT_TRUE(sent) << killed.err;
    ASSERT_EQ(state.Journals().size(), 1u);
    journalText = testsupport::ReadFile(state.Journals()[0]);
  }
  const std::optional<app::RunJournalData> real = app::ParseJournal(journalText);
  ASSERT_TRUE(real && real->Entries.size() == 1u) << journalText;
  for (const auto& item : fs::directory_iterator(out)) fs::remove_all(item.path());

  struct Case {
    const char* what;
    std::string path;     // the file the journal names
    std::string content;  // what it holds
    std::function<void(app::JournalEntry&, const fs::path&)> name;
  };
  auto asTemporary = [](app::JournalEntry& e, const fs::path& p) {
    e.TempPath = p.string();
    e.TempDevice = DeviceOf(p);
    e.TempInode = InodeOf(p);
  };
  auto asReservation = [](app::JournalEntry& e, const fs::path& p) {
    e.Output = p.string();
    e.Reserved = true;
    e.ReservedDevice = DeviceOf(p);
    e.ReservedInode = InodeOf(p);
  };
  auto asPartial = [](app::JournalEntry& e, const fs::path& p) {
    e.Output = p.string();
    e.Partial = true;
    e.TempDevice = DeviceOf(p);
    e.TempInode = InodeOf(p);
  };
  const std::vector<Case> cases = {
      {"a temporary elsewhere", (elsewhere / "clip.part-abcdef.avi").string(), "half", asTemporary},
      {"a temporary of the folder with another name", (out / "notes.txt").string(), "mine",
       asTemporary},
      {"a reservation elsewhere", (elsewhere / "clip.avi").string(), "", asReservation},
      {"a reservation of the folder with another name", (out / "other.avi").string(), "",
       asReservation},
      {"a reservation reached through ..", (out / ".." / "elsewhere" / "clip.avi").string(), "",
       asReservation},
      {"a partial output elsewhere", (elsewhere / "clip.avi").string(), "stopped", asPartial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateFolder state;
    for (const fs::path& folder : {out, elsewhere})
      for (const auto& item : fs::directory_iterator(folder)) fs::remove_all(item.path());
    std::ofstream(c.path, std::ios::binary) << c.content;
    const uint64_t inode = InodeOf(c.path);
    app::RunJournalData data = *real;
    app::JournalEntry& e = data.Entries[0];
    e.TempPath.clear();
    e.TempDevice = e.TempInode = 0;
    e.Reserved = false;
    c.name(e, c.path);
    fs::create_directories(app::DefaultJournalFolder());
    std::ofstream(app::DefaultJournalFolder() + "/convert-1700000000-abcdefgh.journal")
        << app::JournalText(data);
    const auto resumed = RunProcess(Convert({"--resume", "--jobs", "1"}), "", 240);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(fs::exists(c.path)) << c.path;
    EXPECT_EQ(testsupport::ReadFile(c.path), c.content);
    EXPECT_EQ(InodeOf(c.path), inode);
    EXPECT_NE(resumed.err.find("left alone"), std::string::npos) << resumed.err;
    // The file was converted again, into the output folder.
    EXPECT_TRUE(fs::exists(out / "clip.avi")) << resumed.err;
    EXPECT_TRUE(state.Journals().empty());
  }
}

// The names a conversion run gives its files, and only those, are kept in a left journal
// for what each is used for: the output named after the input (or the joined output), and
// the engine's temporary name of that output.
TEST(ConvertResume, ALeftJournalKeepsOnlyTheRunsOwnNamesInItsOutputFolder) {
  using Use = app::JournalFileUse;
  struct Case {
    std::string path;
    Use use;
    bool kept;
  };
  const std::string f = "/home/u/Videos/";
  const std::vector<Case> cases = {
      {f + "clip.avi", Use::Reservation, true},
      {f + "clip(2).avi", Use::Reservation, true},
      {f + "Output_Merge.avi", Use::Reservation, true},
      {f + "other.avi", Use::Reservation, false},
      {f + "clip", Use::Reservation, false},
      {"/home/u/clip.avi", Use::Reservation, false},
      {f + "clip.avi", Use::Partial, true},
      {f + ".bashrc", Use::Partial, false},
      {f + "clip.part-abc123.avi", Use::Temporary, true},
      {f + "clip.part-abc123.mp4", Use::Temporary, false},
      {f + "clip.part-abc12.avi", Use::Temporary, false},
      {f + "notes.txt", Use::Temporary, false},
      {f + "clip.video.part", Use::Piece, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    app::RunJournalData data;
    data.Kind = "convert";
    data.Choices = {{"outputDir", f}, {"merge", "0"}};
    app::JournalEntry e;
    e.Inputs = {"/in/clip.mp4"};
    e.Output = f + "clip.avi";
    switch (c.use) {
      case Use::Temporary:
        e.TempPath = c.path;
        e.TempInode = 1;
        break;
      case Use::Piece:
        e.Pieces = {{c.path, 1, 2}};
        break;
      case Use::Reservation:
        e.Output = c.path;
        e.Reserved = true;
        break;
      default:
        e.Output = c.path;
        e.Partial = true;
        break;
    }
    data.Entries = {e};
    const std::vector<std::string> lines = convert::ConversionRun::ConfineJournal(data);
    const app::JournalEntry& after = data.Entries[0];
    const bool kept = c.use == Use::Temporary     ? after.TempPath == c.path
                      : c.use == Use::Piece       ? after.Pieces.size() == 1
                      : c.use == Use::Reservation ? after.Reserved
                                                  : after.Partial;
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(lines.size(), c.kept ? 0u : 1u);
  }
}
