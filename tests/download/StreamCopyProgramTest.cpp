// wizconv-cli downloads without the media libraries: the copies that need the engine (an
// HLS playlist, a picture joined to its sound) are made by wizconv-cli-all's stream-copy
// beside it. Run as a person runs them, on loopback, against wizconv-cli-all's own copy.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "TestSite.h"
#include "TestSupport.h"

using namespace testsite;
using testsupport::ProcessResult;
namespace fs = std::filesystem;

namespace {

// The shared libraries a program loads, as the dynamic loader resolves them.
std::string LoadedLibraries(const std::string& program) {
  return testsupport::RunProcess({"/usr/bin/ldd", program}, "", 30).out;
}

const char* const kMediaLibraries[] = {"libavcodec",    "libavformat", "libavutil",
                                       "libavfilter",   "libavdevice", "libswscale",
                                       "libswresample", "libpostproc"};

// An extractor that answers with the JSON in `dir`/NAME.json.
std::string Extractor(const testsupport::TempDir& dir, const std::string& name,
                      const std::string& json) {
  dir.write(name + ".json", json);
  return WriteScript(dir, name, "cat '" + dir.str() + "/" + name + ".json'\n");
}

ProcessResult Download(const std::string& program, const std::string& extractor,
                       const fs::path& folder,
                       const std::function<void(int, const ProcessResult&)>& watch = nullptr) {
  return testsupport::RunProcess({program, "download", "--default-quality", "--extractor",
                                  extractor, "--out", folder.string(),
                                  "http://elsewhere.invalid/video"},
                                 "", 90, watch);
}

// The process ids of a process's children.
std::set<int> ChildrenOf(int pid) {
  std::set<int> children;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (int child; in >> child;) children.insert(child);
  }
  return children;
}

class StreamCopyProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(www() / "hls");
    fs::create_directories(www() / "join");
  }
  fs::path www() const { return dir.path() / "www"; }
  // A stand-in extractor's answer: one HLS format of 240 lines.
  std::string HlsAnswer(const Site& site, const std::string& title) const {
    return R"({"title": ")" + title + R"(", "formats": [{"format_id": "hls-240", "ext": "mp4",)"
           R"( "height": 240, "vcodec": "avc1.42c015", "acodec": "mp4a.40.2",)"
           R"( "protocol": "m3u8_native", "url": ")" + site.Url("/hls/v240.m3u8") + R"("}]})";
  }
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(StreamCopyProgramTest, TheLightProgramLoadsNoMediaLibrary) {
  const std::string light = LoadedLibraries(testsupport::ProgramPath("wizconv-cli"));
  const std::string all = LoadedLibraries(testsupport::ProgramPath("wizconv-cli-all"));
  ASSERT_NE(light.find("libc.so"), std::string::npos) << light;
  // The check sees them where they are.
  EXPECT_NE(all.find("libavformat"), std::string::npos) << all;
  for (const char* library : kMediaLibraries)
    EXPECT_EQ(light.find(library), std::string::npos) << library << " in\n" << light;
}

// The same file, byte for byte, whichever program copies it.
TEST_F(StreamCopyProgramTest, HlsAndAJoinedPictureAndSoundAreSavedAsTheEngineInProcessSavesThem) {
  MakeHls(www() / "hls", 240, 3);
  MakePictureAndSoundApart(www() / "join");
  Site site(www());
  const struct {
    const char* name;
    std::string answer;
    const char* file;
  } cases[] = {
      {"HLS", HlsAnswer(site, "Streamed"), "Streamed.mp4"},
      {"picture and sound apart",
       R"({"title": "Joined", "formats": [)"
       R"({"format_id": "v360", "ext": "mp4", "height": 360, "vcodec": "avc1.42c01e",)"
       R"( "acodec": "none", "protocol": "http", "url": ")" + site.Url("/join/video.mp4") + R"("},)"
       R"({"format_id": "a128", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2",)"
       R"( "protocol": "http", "url": ")" + site.Url("/join/sound.m4a") + R"("}]})",
       "Joined.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string extractor = Extractor(dir, "extractor", c.answer);
    const fs::path light = dir.path() / "light", all = dir.path() / "all";
    const ProcessResult byChild = Download(testsupport::ProgramPath("wizconv-cli"), extractor, light);
    const ProcessResult inProcess =
        Download(testsupport::ProgramPath("wizconv-cli-all"), extractor, all);
    ASSERT_EQ(byChild.exitCode, 0) << byChild.err;
    ASSERT_EQ(inProcess.exitCode, 0) << inProcess.err;
    EXPECT_EQ(byChild.out, (light / c.file).string() + "\n");
    // Nothing beside the file: no piece, no temporary file of the copier.
    EXPECT_EQ(FilesIn(light), std::vector<std::string>{c.file});
    EXPECT_EQ(FilesIn(all), std::vector<std::string>{c.file});
    const std::string probe = Probe((light / c.file).string());
    EXPECT_NE(probe.find("video\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("audio\n"), std::string::npos) << probe;
    EXPECT_NEAR(Duration(probe), 3.0, 0.3) << probe;
    EXPECT_TRUE(testsupport::ReadFile(light / c.file) == testsupport::ReadFile(all / c.file));
    fs::remove_all(light);
    fs::remove_all(all);
  }
}

TEST_F(StreamCopyProgramTest, CtrlCDuringAnHlsCopyKeepsTheReadablePartialAndEndsTheCopier) {
  MakeHls(www() / "hls", 240, 12);
  Site site(www(), std::chrono::milliseconds(400));
  const std::string extractor = Extractor(dir, "extractor", HlsAnswer(site, "Slow"));
  const fs::path out = dir.path() / "out";
  std::set<int> copiers;
  bool sent = false;
  const ProcessResult r =
      Download(testsupport::ProgramPath("wizconv-cli"), extractor, out,
               [&](int pid, const ProcessResult& soFar) {
                 for (int child : ChildrenOf(pid)) copiers.insert(child);
                 // Once a few segments are in.
                 static const std::regex copying(R"(正在下载\.\.\.  .*  [1-9][0-9]?%  )");
                 if (!sent && !copiers.empty() && std::regex_search(soFar.err, copying)) {
                   sent = true;
                   ::kill(pid, SIGINT);
                 }
               });
  ASSERT_TRUE(sent) << r.err;
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("(cancelled)"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  for (int pid : copiers) EXPECT_TRUE(testsupport::ProcessEnds(pid)) << "the copier " << pid << " still runs";
  // One file: the partial, readable to its end, shorter than the whole.
  ASSERT_EQ(FilesIn(out), std::vector<std::string>{"Slow.mp4.part"}) << r.err;
  const std::string probe = Probe((out / "Slow.mp4.part").string());
  EXPECT_NE(probe.find("video\n240\n"), std::string::npos) << probe;
  EXPECT_GT(Duration(probe), 0.5) << probe;
  EXPECT_LT(Duration(probe), 11.0) << probe;
}

// wizconv-cli killed outright (kill -9, the system out of memory): its copier does not run
// on unwatched, it stops as on Ctrl+C and leaves the partial readable, and the run's journal
// stays to be carried on.
TEST_F(StreamCopyProgramTest, TheCopierOfAKilledDownloadStopsAndKeepsTheReadablePartial) {
  MakeHls(www() / "hls", 240, 12);
  Site site(www(), std::chrono::milliseconds(400));
  const std::string extractor = Extractor(dir, "extractor", HlsAnswer(site, "Slow"));
  const fs::path out = dir.path() / "out";
  // The run's journal in a folder of this test's own.
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string previousState = state ? state : "";
  setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  std::set<int> copiers;
  bool killed = false;
  const ProcessResult r =
      Download(testsupport::ProgramPath("wizconv-cli"), extractor, out,
               [&](int pid, const ProcessResult& soFar) {
                 for (int child : ChildrenOf(pid)) copiers.insert(child);
                 static const std::regex copying(R"(正在下载\.\.\.  .*  [1-9][0-9]?%  )");
                 if (!killed && !copiers.empty() && std::regex_search(soFar.err, copying)) {
                   killed = true;
                   ::kill(pid, SIGKILL);
                 }
               });
  setenv("XDG_STATE_HOME", previousState.c_str(), 1);
  ASSERT_TRUE(killed) << r.err;
  ASSERT_FALSE(copiers.empty());
  std::vector<std::string> journals;
  for (const std::string& name : FilesIn(dir.path() / "state/wizconv"))
    if (fs::path(name).extension() == ".journal") journals.push_back(name);
  EXPECT_EQ(journals.size(), 1u);
  for (int pid : copiers) {
    // It stops as on Ctrl+C: within seconds.
    EXPECT_TRUE(testsupport::ProcessEnds(pid, 10000)) << "the copier " << pid << " still runs";
  }
  ASSERT_EQ(FilesIn(out), std::vector<std::string>{"Slow.mp4.part"}) << r.err;
  const std::string probe = Probe((out / "Slow.mp4.part").string());
  EXPECT_NE(probe.find("video\n240\n"), std::string::npos) << probe;
  EXPECT_GT(Duration(probe), 0.5) << probe;
}

TEST_F(StreamCopyProgramTest, WithoutTheCopierBesideItTheEntryFailsSayingWhy) {
  MakeHls(www() / "hls", 240, 2);
  Site site(www());
  const std::string extractor = Extractor(dir, "extractor", HlsAnswer(site, "Alone"));
  // wizconv-cli alone in a folder: no wizconv-cli-all, no edition files.
  const fs::path lonely = dir.path() / "bin" / "wizconv-cli";
  fs::create_directories(lonely.parent_path());
  fs::copy_file(testsupport::ProgramPath("wizconv-cli"), lonely);
  const fs::path out = dir.path() / "out";
  const ProcessResult r = Download(lonely.string(), extractor, out);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("[1/1] 失败。 http://elsewhere.invalid/video: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the stream copier " + (lonely.parent_path() / "wizconv-cli-all").string() +
                       " could not be started: No such file or directory; install the program again"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("总文件：1  成功：0  失败：1"), std::string::npos) << r.err;
  EXPECT_TRUE(FilesIn(out).empty());
}

// The copy command takes its words from whoever runs it: a header that would break its
// line is refused before anything is asked of the site, and said in its end report.
TEST_F(StreamCopyProgramTest, TheCopyCommandRefusesAHeaderThatWouldBreakItsLine) {
  MakeHls(www() / "hls", 240, 2);
  Site site(www());
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const ProcessResult r = testsupport::RunProcess(
      {testsupport::ProgramPath("wizconv-cli-all"), "stream-copy", "--output",
       (out / "V.mp4.part").string(), "--format", "mp4", "--input", site.Url("/hls/v240.m3u8"),
       "--header", "X-Test", "a\r\nX-Injected: 1"},
      "", 30);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.out.find(R"({"complete":false,"error":"a header to send has a line break)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_TRUE(FilesIn(out).empty());
  // Words it does not know are a usage error.
  const ProcessResult usage = testsupport::RunProcess(
      {testsupport::ProgramPath("wizconv-cli-all"), "stream-copy", "--output", "x", "--rm", "-rf"},
      "", 30);
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("unknown argument --rm"), std::string::npos) << usage.err;
}
