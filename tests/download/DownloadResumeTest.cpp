// A download killed half way (kill -9 of wizconv-cli) carries on from its .part with one
// range request, against nginx standing in for the video service.
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <sys/stat.h>

#include "../http/NginxServer.h"
#include "appcore/RunJournal.h"
#include "download/DownloadRun.h"
#include "StandInService.h"
#include "TestSite.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ProcessResult;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<fs::path> Find(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& item : fs::recursive_directory_iterator(folder, ec))
    if (item.path().extension() == extension) found.push_back(item.path());
  return found;
}

// Runs the command and kills it with SIGKILL once a file in `out` whose name ends in
// `ending` holds at least `bytes`; whether it was killed.
bool KillOnceAFileHolds(const std::vector<std::string>& command, const fs::path& out,
                        const std::string& ending, uintmax_t bytes,
                        ProcessResult* result = nullptr) {
  bool killed = false;
  ProcessResult ran = testsupport::RunProcess(command, "", 120, [&](int pid, const ProcessResult&) {
    for (const fs::path& file : Find(out, ".part")) {
      const std::string name = file.filename().string();
      std::error_code ec;
      if (!killed && name.size() >= ending.size() &&
          name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
          fs::file_size(file, ec) >= bytes) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
  });
  if (result) *result = std::move(ran);
  return killed;
}

// The service as static files: the watch page and the information document of the video
// "big", whose link is a file (50 MiB unless told) served at a limited rate.
struct StaticService {
  testsupport::TempDir root, prefix;
  std::string body;
  std::unique_ptr<httptest::NginxServer> nginx;

  explicit StaticService(size_t bytes = 50u << 20) {
    std::mt19937_64 random(42);
    body.resize(bytes);
    for (size_t i = 0; i + 8 <= body.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(body.data() + i, &word, 8);
    }
    root.write("files/big.bin", body);
    nginx = std::make_unique<httptest::NginxServer>(
        prefix.path(), root.path(),
        "    location = /watch { try_files /w_$arg_v =404; }\n"
        "    location = /get_video_info { try_files /info_$arg_video_id =404; }\n"
        "    location /files/ { limit_rate 8m; }\n",
        true);
    if (!nginx->available()) return;
    const std::string domain = nginx->hostPort();
    root.write("w_big",
               "<html><head><meta name=\"title\" content=\"Big file\">\n<a href=\"http://" +
                   domain + "/watch?v=big\">x</a>\n");
    const std::string link = "http://" + domain + "/files/big.bin?id=big";
    root.write("info_big", "status=ok&url_encoded_fmt_stream_map=" +
                               standin::Escape("itag=18&url=" + standin::Escape(link) + "&sig=S") +
                               "&x=1");
  }
  std::string Domain() const { return nginx->hostPort(); }
  // The requests for the video that asked for a range, as nginx logged them.
  std::vector<std::string> RangeRequests() const {
    std::vector<std::string> ranges;
    for (const std::string& line : LinesOf(testsupport::ReadFile(nginx->AccessLogPath())))
      if (line.rfind("/files/", 0) == 0 && line.find("\"-\"") == std::string::npos)
        ranges.push_back(line);
    return ranges;
  }
};

class StateFolder {
 public:
  StateFolder() : previous_(std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "") {
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
  }
  ~StateFolder() { setenv("XDG_STATE_HOME", previous_.c_str(), 1); }
  std::vector<fs::path> Journals() const { return Find(dir_.path(), ".journal"); }

 private:
  testsupport::TempDir dir_;
  std::string previous_;
};

}  // namespace

TEST(DownloadResume, AKilledDownloadContinuesItsPartWithOneRangeRequest) {
  StaticService service;
  if (!service.nginx->available()) GTEST_SKIP() << "nginx could not be started";
  StateFolder state;
  testsupport::TempDir out;
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  const std::string address = "http://" + service.Domain() + "/watch?v=big";
  // A second entry whose page is gone: it waits while the first downloads, and fails
  // when the run carries on.
  const std::string gone = "http://" + service.Domain() + "/watch?v=gone";

  // kill -9 once the .part holds 20 MiB (of 50).
  ProcessResult crashed;
  const bool killed = KillOnceAFileHolds(
      {cli, "download", "--service", service.Domain(), "--out", out.str(), address, gone},
      out.path(), ".part", 20u << 20, &crashed);
  ASSERT_TRUE(killed) << crashed.err;
  const std::vector<fs::path> parts = Find(out.path(), ".part");
  ASSERT_EQ(parts.size(), 1u);
  const uintmax_t held = fs::file_size(parts[0]);
  EXPECT_LT(held, service.body.size());
  ASSERT_EQ(state.Journals().size(), 1u);
  EXPECT_TRUE(service.RangeRequests().empty());

  const ProcessResult resumed =
      testsupport::RunProcess({cli, "download", "--resume", "--json"}, "", 120, nullptr);
  EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
  const fs::path saved = out.path() / "Big file.mp4";
  EXPECT_TRUE(testsupport::ReadFile(saved) == service.body) << "the saved file differs";
  // One range request, answered with a part, from shortly before where the file ended.
  const std::vector<std::string> ranges = service.RangeRequests();
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_NE(ranges[0].find(" 206 \"bytes=" + std::to_string(held - 64 * 1024) + "-\""),
            std::string::npos)
      << ranges[0];
  EXPECT_TRUE(Find(out.path(), ".part").empty());
  EXPECT_TRUE(state.Journals().empty());

  // --json: every line an event, the last one the end of the whole run.
  std::vector<std::string> events;
  for (const std::string& line : LinesOf(resumed.out)) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    ASSERT_FALSE(o.isEmpty()) << line;
    const std::string event = o["event"].toString().toStdString();
    if (event != "progress") events.push_back(event);
    if (event == "start") {
      EXPECT_TRUE(o["resumed"].toBool());
      EXPECT_EQ(o["entries"].toInt(), 2);
    }
    // Each entry's progress comes before its end, and the second's after the first's end.
    if (event == "progress") {
      EXPECT_EQ(o["entry"].toInt(), events.size() < 2 ? 1 : 2) << line;
    }
    if (event == "progress" && o["entry"].toInt() == 2) {
      EXPECT_EQ(o["bytes"].toInt(), 0) << line;
    }
    if (event == "entry-done") {
      EXPECT_EQ(o["entry"].toInt(), 1);
      EXPECT_EQ(o["output"].toString().toStdString(), saved.string());
    }
    if (event == "entry-failed") {
      EXPECT_EQ(o["entry"].toInt(), 2);
      EXPECT_EQ(o["address"].toString().toStdString(), gone);
      EXPECT_NE(o["error"].toString().toStdString().find("404"), std::string::npos) << line;
    }
    if (event == "end") {
      EXPECT_EQ(o["total"].toInt(), 2);
      EXPECT_EQ(o["succeeded"].toInt(), 1);
      EXPECT_EQ(o["failed"].toInt(), 1);
      EXPECT_FALSE(o["cancelled"].toBool());
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"start", "entry-done", "entry-failed", "end"}));
}

TEST(DownloadResume, APartThatDoesNotMatchTheServerIsDownloadedAgainWhole) {
  StaticService service;
  if (!service.nginx->available()) GTEST_SKIP() << "nginx could not be started";
  StateFolder state;
  testsupport::TempDir out;
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  const std::string address = "http://" + service.Domain() + "/watch?v=big";
  const bool killed = KillOnceAFileHolds(
      {cli, "download", "--service", service.Domain(), "--out", out.str(), address}, out.path(),
      ".part", 8u << 20);
  ASSERT_TRUE(killed);
  const std::vector<fs::path> parts = Find(out.path(), ".part");
  ASSERT_EQ(parts.size(), 1u);
  // The end of the part is torn (as after a power loss): it is not trusted.
  const uintmax_t held = fs::file_size(parts[0]);
  {
    std::fstream part(parts[0], std::ios::in | std::ios::out | std::ios::binary);
    part.seekp(static_cast<std::streamoff>(held - 1000));
    part.write(std::string(1000, '\0').data(), 1000);
  }
  const ProcessResult resumed =
      testsupport::RunProcess({cli, "download", "--resume"}, "", 120, nullptr);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_TRUE(testsupport::ReadFile(out.path() / "Big file.mp4") == service.body);
  EXPECT_NE(resumed.err.find("was not continued"), std::string::npos) << resumed.err;
  EXPECT_TRUE(Find(out.path(), ".part").empty());
  EXPECT_TRUE(state.Journals().empty());
}

// A crash while a picture and its sound come apart, to be joined: the journal knows the
// pieces, so carrying the run on leaves nothing of them beside the joined file.
TEST(DownloadResume, TheCarriedOnRunRemovesThePiecesACrashLeft) {
  if (std::system("command -v yt-dlp > /dev/null") != 0)
    GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  StateFolder state;
  testsupport::TempDir www, out;
  testsite::MakePictureAndSoundApart(www.path() / "join");
  testsite::WriteManifestOfPictureAndSoundApart(www.path() / "join/manifest.mpd", "/slow/video.mp4",
                                                "sound.m4a");
  // The picture trickles in while `slow` holds, so that the run is killed during it.
  const std::string picture = testsupport::ReadFile(www.path() / "join/video.mp4");
  std::atomic<bool> slow{true};
  testsite::Site site(www.path(), {}, [&](httplib::Server& server) {
    server.Get("/slow/video.mp4", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(picture.size(), "video/mp4",
                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (slow)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 const size_t n = std::min<size_t>(4096, picture.size() - offset);
                                 sink.write(picture.data() + offset, n);
                                 return true;
                               });
    });
  });
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  const std::string address = site.Url("/join/manifest.mpd");

  ProcessResult crashed;
  const bool killed =
      KillOnceAFileHolds({cli, "download", "--default-quality", "--out", out.str(), address},
                         out.path(), ".video.part", 8192, &crashed);
  ASSERT_TRUE(killed) << crashed.err;
  bool pieceLeft = false;
  for (const fs::path& part : Find(out.path(), ".part"))
    pieceLeft = pieceLeft || part.string().find(".video.part") != std::string::npos;
  ASSERT_TRUE(pieceLeft) << "the crash left no piece to clear";
  ASSERT_EQ(state.Journals().size(), 1u);

  slow = false;
  const ProcessResult resumed =
      testsupport::RunProcess({cli, "download", "--resume"}, "", 120, nullptr);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  const std::vector<std::string> left = testsite::FilesIn(out.path());
  ASSERT_EQ(left.size(), 1u) << resumed.err;
  EXPECT_EQ(fs::path(left[0]).extension(), ".mp4");
  const std::string probe = testsite::Probe((out.path() / left[0]).string());
  EXPECT_EQ(probe.substr(0, probe.find_last_of('\n', probe.size() - 2) + 1), "video\n360\naudio\n")
      << probe;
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

// The journal a download run of `addresses` into `out` leaves when it is killed, as the
// product writes it; `change` makes it whatever a test needs. Written in the state folder
// with no lock held, as a run that did not end leaves it.
void LeaveJournal(const std::vector<std::string>& addresses, const fs::path& out,
                  const std::string& service,
                  const std::function<void(app::RunJournalData&)>& change) {
  app::RunJournalData data;
  data.Kind = "download";
  data.Started = 1700000000;
  data.Choices = {{"folder", out.string() + "/"},
                  {"highQuality", "1"},
                  {"order", "0,1,2,3,4,5,6,7,8"},
                  {"service", service}};
  for (const std::string& address : addresses) {
    app::JournalEntry entry;
    entry.Inputs = {address};
    data.Entries.push_back(entry);
  }
  if (change) change(data);
  std::string error;
  auto journal = app::RunJournal::Create(app::DefaultJournalFolder(), "download", error);
  ASSERT_TRUE(journal) << error;
  ASSERT_TRUE(journal->Write(data)) << journal->LastError();
}

}  // namespace

// Two carry-ons of one left run started at the same moment: one carries it on, the other
// does nothing and says which process holds the run. Never both on one .part.
TEST(DownloadResume, TwoCarryOnsStartedTogetherRunTheJournalOnce) {
  StaticService service(6u << 20);  // under a second at the served rate
  if (!service.nginx->available()) GTEST_SKIP() << "nginx could not be started";
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  const std::string address = "http://" + service.Domain() + "/watch?v=big";
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    StateFolder state;
    testsupport::TempDir out;
    // A crash left a .part of 1 MiB for the entry.
    const fs::path part = out.write("Big file.mp4.part", service.body.substr(0, 1u << 20));
    LeaveJournal({address}, out.path(), service.Domain(), [&](app::RunJournalData& d) {
      d.Entries[0].TempPath = part.string();
      d.Entries[0].TempDevice = DeviceOf(part);
      d.Entries[0].TempInode = InodeOf(part);
      d.Entries[0].Attempt = 0;
    });
    ProcessResult runs[2];
    std::thread other([&] { runs[1] = testsupport::RunProcess({cli, "download", "--resume"}); });
    runs[0] = testsupport::RunProcess({cli, "download", "--resume"});
    other.join();
    const int carried = runs[0].exitCode == 0 ? 0 : 1;
    const ProcessResult& idle = runs[1 - carried];
    EXPECT_EQ(runs[carried].exitCode, 0) << runs[carried].err;
    EXPECT_EQ(idle.exitCode, 1) << idle.err;
    // It did nothing: it saw the run held, or found nothing left once the run had ended.
    EXPECT_TRUE(idle.err.find("is still going (process ") != std::string::npos ||
                idle.err.find("no download run was left unfinished") != std::string::npos)
        << idle.err;
    EXPECT_EQ(idle.err.find("continuing"), std::string::npos) << idle.err;
    EXPECT_EQ(testsite::FilesIn(out.path()), std::vector<std::string>{"Big file.mp4"})
        << runs[0].err << runs[1].err;
    EXPECT_TRUE(testsupport::ReadFile(out.path() / "Big file.mp4") == service.body);
    EXPECT_TRUE(state.Journals().empty());
  }
}

// A journal made by hand that names files elsewhere, or files of the folder that are not
// the run's own names, with their real device and inode: carrying it on neither removes
// nor continues any of them, and says so.
TEST(DownloadResume, AJournalsFilesOutsideTheRunsFolderOrNamesAreLeftAlone) {
  StaticService service(1u << 20);
  if (!service.nginx->available()) GTEST_SKIP() << "nginx could not be started";
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  const std::string address = "http://" + service.Domain() + "/watch?v=big";
  const std::string prefix = service.body.substr(0, 256u << 10);
  struct Case {
    const char* what;
    std::string temp;                 // the entry's .part: continued when it is the run's
    std::vector<std::string> pieces;  // removed when they are the run's
  };
  const std::vector<Case> cases = {
      {"a .part elsewhere", "ELSEWHERE/Big file.mp4.part", {}},
      {"a .part reached through ..", "OUT/../elsewhere/Big file.mp4.part", {}},
      {"a file of the folder that is no .part", "OUT/notes.txt", {}},
      {"pieces elsewhere", "", {"ELSEWHERE/Big file.mp4.video.part", "ELSEWHERE/a.audio.part"}},
      {"pieces of the folder that are no pieces", "", {"OUT/notes.txt", "OUT/Big file.mp4.part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateFolder state;
    testsupport::TempDir root;
    const fs::path out = root.path() / "out", elsewhere = root.path() / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    auto real = [&](std::string path) {
      for (auto [word, folder] : {std::pair{"ELSEWHERE", elsewhere}, std::pair{"OUT", out}})
        if (path.rfind(word, 0) == 0) path = folder.string() + path.substr(std::strlen(word));
      return path;
    };
    // Every file named holds the start of the video, as a .part that could be continued.
    std::vector<std::string> victims;
    for (const std::string& p : c.pieces) victims.push_back(real(p));
    if (!c.temp.empty()) victims.push_back(real(c.temp));
    for (const std::string& v : victims) std::ofstream(v, std::ios::binary) << prefix;
    LeaveJournal({address}, out, service.Domain(), [&](app::RunJournalData& d) {
      app::JournalEntry& e = d.Entries[0];
      if (!c.temp.empty()) {
        e.TempPath = real(c.temp);
        e.TempDevice = DeviceOf(e.TempPath);
        e.TempInode = InodeOf(e.TempPath);
        e.Attempt = 0;
      }
      for (const std::string& p : c.pieces)
        e.Pieces.push_back({real(p), DeviceOf(real(p)), InodeOf(real(p))});
    });
    std::map<std::string, uint64_t> inodes;
    for (const std::string& v : victims) inodes[v] = InodeOf(v);
    const ProcessResult resumed =
        testsupport::RunProcess({cli, "download", "--resume"}, "", 120, nullptr);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    for (const std::string& v : victims) {
      EXPECT_EQ(testsupport::ReadFile(v), prefix) << v;
      EXPECT_EQ(InodeOf(v), inodes[v]) << v;
    }
    EXPECT_NE(resumed.err.find("left alone"), std::string::npos) << resumed.err;
    EXPECT_EQ(resumed.err.find("continuing"), std::string::npos) << resumed.err;
    // The entry itself was downloaded whole, from the start.
    EXPECT_TRUE(testsupport::ReadFile(out / "Big file.mp4") == service.body) << resumed.err;
    EXPECT_TRUE(state.Journals().empty());
  }
}

// A journal that is not one (empty, cut short) is set aside with a word, not passed over.
TEST(DownloadResume, ADamagedJournalIsSetAsideAndSaidSo) {
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  for (const std::string& text : {std::string(), std::string("{\"version\":1,\"kind\":\"down")}) {
    StateFolder state;
    const std::string folder = app::DefaultJournalFolder();
    fs::create_directories(folder);
    const std::string journal = folder + "/download-1700000000-abcdefgh.journal";
    std::ofstream(journal) << text;
    const ProcessResult resumed = testsupport::RunProcess({cli, "download", "--resume"});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_NE(resumed.err.find("damaged"), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.err.find(journal + ".damaged"), std::string::npos) << resumed.err;
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(testsupport::ReadFile(journal + ".damaged"), text);
  }
}

namespace {

// Runs `command` with the crash hook loaded as `on` and `who` say (hook/CrashAt.c).
ProcessResult RunCrashing(const std::vector<std::string>& command, const std::string& on,
                          const std::string& who = "self") {
  setenv("LD_PRELOAD", WIZCONV_CRASH_AT, 1);
  setenv("WIZCONV_CRASH_ON", on.c_str(), 1);
  setenv("WIZCONV_CRASH_WHO", who.c_str(), 1);
  ProcessResult result = testsupport::RunProcess(command, "", 120, nullptr);
  unsetenv("LD_PRELOAD");
  unsetenv("WIZCONV_CRASH_ON");
  unsetenv("WIZCONV_CRASH_WHO");
  return result;
}

// The processes `pid` started.
std::vector<int> ChildrenOf(int pid) {
  std::vector<int> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int child; list >> child;) children.push_back(child);
  return children;
}

bool HasYtDlp() { return std::system("command -v yt-dlp > /dev/null") == 0; }

// Runs `command` and kills it with SIGKILL (its children first with `children`) as soon
// as `when` holds, looked at every few milliseconds; fails the test when it never did.
ProcessResult RunKillingWhen(const std::vector<std::string>& command,
                             const std::function<bool()>& when, bool children) {
  std::atomic<int> pid{0};
  std::atomic<bool> done{false}, killed{false};
  std::thread watcher([&] {
    for (int i = 0; i < 60000 && !done; ++i) {
      if (pid != 0 && when()) {
        if (children)
          for (int child : ChildrenOf(pid)) kill(child, SIGKILL);
        kill(pid, SIGKILL);
        killed = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ProcessResult result = testsupport::RunProcess(command, "", 120, [&](int p, const ProcessResult&) {
    pid = p;
  });
  done = true;
  watcher.join();
  EXPECT_TRUE(killed) << "it ended first: " << result.err;
  return result;
}

// The stream copier's temporary file in `out` holds something.
bool CopierWrote(const fs::path& out) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(out, ec))
    if (item.path().filename().string().find(".part-") != std::string::npos &&
        fs::file_size(item.path(), ec) > 0 && !ec)
      return true;
  return false;
}

}  // namespace

// A crash just after a piece of a joined download is made (the picture's, the sound's):
// the journal knew it before it was made, so the carried-on run removes it, and its own
// piece takes the piece's name rather than another.
TEST(DownloadResume, ACrashAsAPieceIsMadeLeavesNothingOnceCarriedOn) {
  if (!HasYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  testsupport::TempDir www;
  testsite::MakePictureAndSoundApart(www.path() / "join");
  testsite::WriteManifestOfPictureAndSoundApart(www.path() / "join/manifest.mpd", "video.mp4",
                                                "sound.m4a");
  testsite::Site site(www.path());
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  for (const std::string piece : {".video.part", ".audio.part"}) {
    SCOPED_TRACE(piece);
    StateFolder state;
    testsupport::TempDir out;
    const ProcessResult crashed =
        RunCrashing({cli, "download", "--default-quality", "--out", out.str(),
                     site.Url("/join/manifest.mpd")},
                    "create:" + piece);
    ASSERT_EQ(crashed.exitCode, -1) << crashed.err;
    bool pieceLeft = false;
    for (const std::string& name : testsite::FilesIn(out.path()))
      pieceLeft = pieceLeft || name.find(piece) != std::string::npos;
    ASSERT_TRUE(pieceLeft) << "the crash left no piece";
    ASSERT_EQ(state.Journals().size(), 1u);

    const ProcessResult resumed =
        testsupport::RunProcess({cli, "download", "--resume"}, "", 120, nullptr);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    const std::vector<std::string> left = testsite::FilesIn(out.path());
    ASSERT_EQ(left.size(), 1u) << resumed.err;
    EXPECT_EQ(fs::path(left[0]).extension(), ".mp4");
    EXPECT_EQ(resumed.err.find("(1)"), std::string::npos) << resumed.err;
    EXPECT_TRUE(state.Journals().empty());
  }
}

// A crash at each moment of a streamed (HLS) entry, whose copier writes a temporary file
// beside the .part and renames it over the .part: the carried-on run leaves nothing but
// its result.
TEST(DownloadResume, ACrashDuringAStreamCopyLeavesNothingOnceCarriedOn) {
  if (!HasYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  // The playlist is served as a file, its segments (kept apart) by a handler that makes
  // each take a while until the crash is done.
  testsupport::TempDir www, hls;
  testsite::MakeHls(hls.path(), 360, 8);
  fs::copy_file(hls.path() / "v360.m3u8", www.path() / "v360.m3u8");
  std::atomic<bool> slow{true};
  testsite::Site site(www.path(), {}, [&](httplib::Server& server) {
    server.Get(R"(/(v360_[0-9]+\.ts))", [&](const httplib::Request& req, httplib::Response& res) {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(400));
      res.set_content(testsupport::ReadFile(hls.path() / req.matches[1].str()), "video/mp2t");
    });
  });
  const std::string cli = testsupport::ProgramPath("wizconv-cli");
  const std::vector<std::string> command = {cli, "download", "--default-quality", "--out", "",
                                            site.Url("/v360.m3u8")};
  struct Moment {
    const char* what;
    std::function<ProcessResult(std::vector<std::string>, const fs::path&)> crash;
  };
  const std::vector<Moment> moments = {
      {"the run killed as the copier makes its temporary file",
       [&](std::vector<std::string> c, const fs::path&) {
         return RunCrashing(c, "create:.part-", "parent");
       }},
      {"the run killed while the copier writes",
       [&](std::vector<std::string> c, const fs::path& out) {
         return RunKillingWhen(c, [&] { return CopierWrote(out); }, false);
       }},
      {"the run and its copier killed while it writes",
       [&](std::vector<std::string> c, const fs::path& out) {
         return RunKillingWhen(c, [&] { return CopierWrote(out); }, true);
       }},
      {"the run killed right after the copier renamed its file over the .part",
       [&](std::vector<std::string> c, const fs::path&) {
         return RunCrashing(c, "rename:.part-", "parent");
       }},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    StateFolder state;
    testsupport::TempDir out;
    std::vector<std::string> c = command;
    c[4] = out.str();
    slow = true;
    const ProcessResult crashed = moment.crash(c, out.path());
    EXPECT_EQ(crashed.exitCode, -1) << crashed.err;
    ASSERT_EQ(state.Journals().size(), 1u) << crashed.err;
    // Whatever the copier does once its run is gone, it ends (it names the folder).
    const std::string copierAlive = "pgrep -f -- 'stream-copy.*" + out.str() + "' > /dev/null";
    for (int i = 0; i < 100 && std::system(copierAlive.c_str()) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> crashLeft = testsite::FilesIn(out.path());
    ASSERT_FALSE(crashLeft.empty()) << "the crash left nothing to clear";

    slow = false;
    const ProcessResult resumed =
        testsupport::RunProcess({cli, "download", "--resume"}, "", 120, nullptr);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    const std::vector<std::string> left = testsite::FilesIn(out.path());
    ASSERT_EQ(left.size(), 1u) << "the crash left: " << ::testing::PrintToString(crashLeft)
                               << "\n" << resumed.err;
    EXPECT_EQ(fs::path(left[0]).extension(), ".mp4");
    EXPECT_EQ(left[0].find("(1)"), std::string::npos);
    EXPECT_TRUE(state.Journals().empty());
  }
}

// The names a download run gives its files, and only those, are kept in a left journal
// for what each is used for.
TEST(DownloadResume, ALeftJournalKeepsOnlyTheRunsOwnNamesInItsFolder) {
  using Use = app::JournalFileUse;
  struct Case {
    std::string path;
    Use use;
    bool kept;
  };
  const std::string f = "/home/u/Videos/";
  const std::vector<Case> cases = {
      {f + "Big file.mp4.part", Use::Temporary, true},
      {f + "Big file.mp4(3).part", Use::Temporary, true},
      {f + "Big file.mp4.video.part", Use::Temporary, false},
      {f + "notes.txt", Use::Temporary, false},
      {f + ".part", Use::Temporary, false},
      {"/home/u/Big file.mp4.part", Use::Temporary, false},
      {f + "sub/Big file.mp4.part", Use::Temporary, false},
      {f + "Big file.mp4.video.part", Use::Piece, true},
      {f + "Big file.mp4.audio(12).part", Use::Piece, true},
      {f + "Big file.mp4.part", Use::Piece, false},
      {f + "Big file.mp4.audio.txt", Use::Piece, false},
      {f + "Big file.mp4.part-Ab3dE9.part", Use::CopierTemporary, true},
      {f + "Big file.mp4.part-Ab3dE.part", Use::CopierTemporary, false},
      {f + "Other.mp4.part-Ab3dE9.part", Use::CopierTemporary, false},
      {f + "Big file.mp4.part-Ab3dE9.mp4", Use::CopierTemporary, false},
      {f + "Big file.mp4", Use::Reservation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    app::RunJournalData data;
    data.Kind = "download";
    data.Choices = {{"folder", f}};
    app::JournalEntry e;
    e.Inputs = {"http://x/watch?v=1"};
    e.TempPath = f + "Big file.mp4.part";
    e.TempInode = 1;
    switch (c.use) {
      case Use::Temporary:
        e.TempPath = c.path;
        break;
      case Use::Piece:
        e.Pieces = {{c.path, 1, 2}};
        break;
      case Use::CopierTemporary:
        e.Copying = true;
        e.Copy = {c.path, 1, 2};
        break;
      default:
        e.Output = c.path;
        e.Reserved = true;
        break;
    }
    data.Entries = {e};
    const std::vector<std::string> lines = download::DownloadRun::ConfineJournal(data);
    const app::JournalEntry& after = data.Entries[0];
    const bool kept = c.use == Use::Temporary         ? after.TempPath == c.path
                      : c.use == Use::Piece           ? after.Pieces.size() == 1
                      : c.use == Use::CopierTemporary ? after.Copy.Path == c.path
                                                      : after.Reserved;
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(lines.size(), c.kept ? 0u : 1u);
  }
}
