// What a site or its extractor answer cannot make the download run do: keep a playlist's
// hundred thousand entries, hold the whole of an endless answer, take a name's extension
// as it comes, wait on a helper the extractor left behind, or count the entries it never
// reached as failed. The memory of the real wizconv-cli is measured for each limit.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSite.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "download/DownloadRun.h"

using namespace download;
using namespace testsite;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace testsupport {
std::string ProgramPath(const std::string& name);
}  // namespace testsupport

namespace {

struct Harness {
  explicit Harness(DownloadRunOptions options) : run(std::move(options)) {
    run.OnFinished = [this] { ++finished; };
    run.OnLog = [this](const std::string& line) { log += line + "\n"; };
  }
  bool go(const std::vector<std::string>& addresses, const std::string& folder,
          std::chrono::seconds limit = 60s) {
    run.StartDownloadRun(addresses, folder, {});
    return core::MainThread::WaitWhileServing([&] { return finished > 0 && run.Idle(); }, limit);
  }
  DownloadRun run;
  std::string log;
  int finished = 0;
};

class DownloadLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::MainThread::SetCurrentAsMain();
    fs::create_directories(www());
    fs::create_directories(out());
  }
  fs::path www() const { return dir.path() / "www"; }
  fs::path out() const { return dir.path() / "out"; }
  std::string folder() const { return out().string() + "/"; }
  DownloadRunOptions options() const {
    DownloadRunOptions o;
    o.ServiceDomain = "video-service.invalid";
    o.PauseAfterExtraction = 0ms;
    return o;
  }
  // A stand-in extractor that answers the playlist address with the playlist in
  // `playlistFile` and fails every other address at once, as for a site it does not know.
  std::string PlaylistExtractor(const std::string& playlistAddress,
                                const std::string& playlistFile, const std::string& forEntries =
                                                                     "echo 'ERROR: Unsupported "
                                                                     "URL: '\"$5\" >&2\nexit 1\n") {
    return WriteScript(dir, "playlist-extractor",
                       "if [ \"$5\" = '" + playlistAddress + "' ]; then cat '" + playlistFile +
                           "'; exit 0; fi\n" + forEntries);
  }
  testsupport::TempDir dir;
};

// A playlist's JSON of `count` entries, each an address of the site at `host`.
std::string PlaylistJson(int count, const std::string& host) {
  std::string json = R"({"_type": "playlist", "title": "Long", "entries": [)";
  json.reserve(static_cast<size_t>(count) * 80 + 100);
  for (int i = 0; i < count; ++i) {
    json += (i ? ", " : "") + std::string(R"({"_type": "url", "url": "http://)") + host +
            "/v/" + std::to_string(i) + R"(", "title": "Entry )" + std::to_string(i) + "\"}";
  }
  return json + "]}";
}

}  // namespace

// The extension comes from the site: it is cleaned before it becomes part of a file name,
// a log line or the one path per line the command line prints.
TEST_F(DownloadLimitsTest, AFormatsExtensionIsCleanedAsTheTitleIs) {
  MakeClip(www() / "v.mp4", 360);
  Site site(www());
  const struct {
    const char* json;  // the "ext" value as JSON text
    const char* saved;
  } cases[] = {
      {R"("m\np4")", "y.mp4"},       {R"("\u001b[2J")", "y.2J"},     {R"("..")", "y.mp4"},
      {R"("")", "y.mp4"},            {R"("webm")", "y.webm"},       {R"("ABCDEFGHIJ")", "y.ABCDEFGH"},
      {R"("\u00e9mkv")", "y.mkv"},   {R"(" m4a\t")", "y.m4a"},      {R"("mp4\u0000x")", "y.mp4x"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string answer = dir.str() + "/answer" + std::to_string(n++) + ".json";
    std::ofstream(answer) << R"({"title": "y", "formats": [{"format_id": "1", "height": 360,)"
                          << R"( "url": ")" << site.Url("/v.mp4") << R"(", "ext": )" << c.json
                          << "}]}";
    DownloadRunOptions o = options();
    o.ExtractorProgram = WriteScript(dir, "extractor", "cat '" + answer + "'\n");
    Harness h(o);
    ASSERT_TRUE(h.go({site.Url("/page")}, folder()));
    ASSERT_EQ(h.run.DownloadedFiles().size(), 1u) << h.log;
    EXPECT_EQ(h.run.DownloadedFiles()[0], folder() + c.saved);
    EXPECT_EQ(FilesIn(out()), std::vector<std::string>{c.saved});
    EXPECT_EQ(h.log.find('\x1b'), std::string::npos);
    fs::remove(h.run.DownloadedFiles()[0]);
  }
}

// An extractor that prints its answer and exits, leaving a helper that holds its output
// open: the answer is taken once the extractor itself has gone, and the helper is ended.
TEST_F(DownloadLimitsTest, AnExtractorThatExitedIsHeardThoughAHelperItLeftHoldsItsOutput) {
  MakeClip(www() / "v.mp4", 360);
  Site site(www());
  dir.write("answer.json", R"({"title": "Held", "formats": [{"format_id": "1", "ext": "mp4",)"
                           R"( "height": 360, "url": ")" +
                               site.Url("/v.mp4") + R"("}]})");
  DownloadRunOptions o = options();
  o.ExtractorTimeLimit = 20s;
  o.ExtractorProgram = WriteScript(dir, "extractor",
                                   "cat '" + dir.str() + "/answer.json'\nsleep 100 &\necho $! > '" +
                                       dir.str() + "/helper.pid'\nexit 0\n");
  Harness h(o);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(h.go({site.Url("/page")}, folder()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ASSERT_EQ(h.run.Results().size(), 1u);
  EXPECT_EQ(h.run.Results()[0].Status, kStatusDone) << h.run.Results()[0].Error;
  EXPECT_EQ(h.run.DownloadedFiles(), std::vector<std::string>{folder() + "Held.mp4"});
  std::ifstream in(dir.str() + "/helper.pid");
  pid_t helper = 0;
  in >> helper;
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(testsupport::ProcessEnds(helper));
}

// A run cancelled part way counts as failed only the entries that failed: the one under
// way and those never reached are not done, and the summary says so.
TEST_F(DownloadLimitsTest, ACancelFailsNoEntryTheRunDidNotFinish) {
  const std::string playlist = "http://127.0.0.1:1/list";
  dir.write("list.json", PlaylistJson(25, "127.0.0.1:1"));
  {
    SCOPED_TRACE("cancelled at the fourth entry: three failed, the rest not done");
    DownloadRunOptions o = options();
    o.ExtractorProgram = PlaylistExtractor(
        playlist, dir.str() + "/list.json",
        "case \"$5\" in */v/3) echo $$ > '" + dir.str() +
            "/hang.pid'; exec sleep 300;; esac\necho 'ERROR: Unsupported URL' >&2\nexit 1\n");
    Harness h(o);
    h.run.StartDownloadRun({playlist}, folder(), {});
    ASSERT_TRUE(core::MainThread::WaitWhileServing(
        [&] { return fs::exists(dir.str() + "/hang.pid"); }, 30s));
    h.run.Cancel();
    ASSERT_TRUE(
        core::MainThread::WaitWhileServing([&] { return h.finished > 0 && h.run.Idle(); }, 10s));
    EXPECT_EQ(h.run.TotalCount(), 25);
    EXPECT_EQ(h.run.SucceededCount(), 0);
    EXPECT_EQ(h.run.FailedCount(), 3);
    EXPECT_EQ(h.run.UnfinishedCount(), 22);
    EXPECT_NE(h.log.find("run ended: 25 total, 0 saved, 3 failed, 22 not done"), std::string::npos)
        << h.log;
  }
}
