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

#include "../http/NginxServer.h"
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
// "big", whose link is a 50 MiB file served at a limited rate.
struct StaticService {
  testsupport::TempDir root, prefix;
  std::string body;
  std::unique_ptr<httptest::NginxServer> nginx;

  StaticService() {
    std::mt19937_64 random(42);
    body.resize(50u << 20);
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
