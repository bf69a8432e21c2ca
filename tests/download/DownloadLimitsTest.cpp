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

#include "Sanitizers.h"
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
  std::string PlaylistExtractor(
      const std::string& playlistAddress, const std::string& playlistFile,
      const std::string& forEntries = "echo 'ERROR: Unsupported URL: '\"$5\" >&2\nexit 1\n") {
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
    json += (i ? ", " : "") + std::string(R"({"_type": "url", "url": "http://)") + host + "/v/" +
            std::to_string(i) + R"(", "title": "Entry )" + std::to_string(i) + "\"}";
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
      {R"("m\np4")", "y.mp4"},     {R"("\u001b[2J")", "y.2J"}, {R"("..")", "y.mp4"},
      {R"("")", "y.mp4"},          {R"("webm")", "y.webm"},    {R"("ABCDEFGHIJ")", "y.ABCDEFGH"},
      {R"("\u00e9mkv")", "y.mkv"}, {R"(" m4a\t")", "y.m4a"},   {R"("mp4\u0000x")", "y.mp4x"},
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

// A playlist adds at most the cap's entries to the run and says how many it left out.
TEST_F(DownloadLimitsTest, APlaylistStopsAtTheCapAndSaysHowManyItLeftOut) {
  const std::string playlist = "http://127.0.0.1:1/list";
  dir.write("list.json", PlaylistJson(25, "127.0.0.1:1"));
  DownloadRunOptions o = options();
  o.ExtractorProgram = PlaylistExtractor(playlist, dir.str() + "/list.json");
  o.MaxPlaylistEntries = 10;
  Harness h(o);
  ASSERT_TRUE(h.go({playlist}, folder()));
  EXPECT_EQ(h.run.TotalCount(), 10) << h.log;
  EXPECT_EQ(h.run.FailedCount(), 10);
  EXPECT_EQ(h.run.UnfinishedCount(), 0);
  EXPECT_NE(h.log.find("a playlist of 10 entries"), std::string::npos) << h.log;
  EXPECT_NE(h.log.find("15 entries of the playlist left out"), std::string::npos) << h.log;
  EXPECT_NE(h.log.find("PlaylistEntryLimit"), std::string::npos) << h.log;
}

namespace {

// A run of the real wizconv-cli with its own home, and what it took.
struct CliRun {
  int exitCode = -1;
  std::string out, err;
  long peakKiB = 0;  // the most resident memory of the program (and what it waited for)
};

// Runs wizconv-cli download with `args` in an environment of its own below `home`. When
// `interruptWhen` finds its text in the standard error, the run gets Ctrl+C.
CliRun RunCliDownload(const std::string& home, const std::vector<std::string>& args,
                      const std::string& interruptWhen = {}, int timeoutSeconds = 120) {
  CliRun r;
  const std::string outFile = home + "/stdout", errFile = home + "/stderr";
  std::vector<std::string> argv = {testsupport::ProgramPath("wizconv-cli"), "download"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {
      "HOME=" + home, "XDG_STATE_HOME=" + home + "/state", "XDG_CONFIG_HOME=" + home + "/config",
      "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  std::vector<char*> av, ev;
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (std::string& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = ::open("/dev/null", O_RDONLY);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execve(av[0], av.data(), ev.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool interrupted = false;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    if (!interrupted && !interruptWhen.empty() &&
        testsupport::ReadFile(errFile).find(interruptWhen) != std::string::npos) {
      interrupted = true;
      ::kill(pid, SIGINT);
    }
    std::this_thread::sleep_for(20ms);
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = usage.ru_maxrss;
  r.out = testsupport::ReadFile(outFile);
  r.err = testsupport::ReadFile(errFile);
  return r;
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A server whose watch page, or whose information document, never ends.
class EndlessSite {
 public:
  EndlessSite() {
    const auto endless = [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
        const std::string block(64 * 1024, 'x');
        return !stopping_ && sink.write(block.data(), block.size());
      });
    };
    server_.Get("/watch", [endless](const httplib::Request& req, httplib::Response& res) {
      if (req.get_param_value("v") == "page") return endless(req, res);
      res.set_content("<html><head><meta name=\"title\" content=\"Info\"></head></html>\n",
                      "text/html");
    });
    server_.Get("/get_video_info", endless);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~EndlessSite() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Domain() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

// Every limit of a download as the real program meets it: each ends with a text that
// says what was cut, and the program's memory stays small whatever the site sends.
TEST_F(DownloadLimitsTest, EveryLimitHoldsInLittleMemoryWithAClearText) {
  if (testsupport::kAddressSanitizer) GTEST_SKIP() << testsupport::kMemoryUnderAddressSanitizer;
  EndlessSite endless;
  const std::string playlist = "http://127.0.0.1:1/list";
  dir.write("big.json", PlaylistJson(100000, "127.0.0.1:1"));
  const std::string listed = PlaylistExtractor(playlist, dir.str() + "/big.json");
  const std::string huge =
      WriteScript(dir, "huge-extractor", "yes '{\"title\": \"x\"}' | head -c 500000000\n");
  const std::string neverEnds = WriteScript(dir, "endless-extractor", "exec cat /dev/zero\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* settings;       // the windowed program's settings file, when it has one
    const char* interruptWhen;  // Ctrl+C once the standard error shows this
    std::vector<std::string> texts;
  } cases[] = {
      {"a playlist of 100000 entries",
       {"--json", "--extractor", listed, playlist},
       nullptr,
       "http://127.0.0.1:1/v/9: ",  // the log line of the tenth entry's failure
       {"a playlist of 10000 entries", "90000 entries of the playlist left out",
        "at most 10000 entries"}},
      {"the same with a cap of 5 in the settings",
       {"--extractor", listed, playlist},
       "[System]\nPlaylistEntryLimit=5\n",
       nullptr,
       {"a playlist of 5 entries", "99995 entries of the playlist left out",
        "总文件：5  成功：0  失败：5\n"}},
      {"an extractor answer of 500 MB",
       {"--extractor", huge, "http://127.0.0.1:1/huge"},
       nullptr,
       nullptr,
       {"answered more than 32 MiB and was stopped", "总文件：1  成功：0  失败：1\n"}},
      {"an extractor answer that never ends",
       {"--extractor", neverEnds, "http://127.0.0.1:1/endless"},
       nullptr,
       nullptr,
       {"answered more than 32 MiB and was stopped", "总文件：1  成功：0  失败：1\n"}},
      {"a watch page that never ends",
       {"--service", endless.Domain(), "--extractor", "no-such-extractor",
        "http://" + endless.Domain() + "/watch?v=page"},
       nullptr,
       nullptr,
       {"MaxMemorySize", "总文件：1  成功：0  失败：1\n"}},
      {"an information document that never ends",
       {"--service", endless.Domain(), "--extractor", "no-such-extractor",
        "http://" + endless.Domain() + "/watch?v=info"},
       nullptr,
       nullptr,
       {"MaxMemorySize", "总文件：1  成功：0  失败：1\n"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = dir.str() + "/home" + std::to_string(n++);
    fs::create_directories(home + "/config");
    if (c.settings) std::ofstream(home + "/config/~system2.dat") << c.settings;
    std::vector<std::string> args = {"--out", home + "/saved"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = RunCliDownload(home, args, c.interruptWhen ? c.interruptWhen : "");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-45s peak %6.1f MB, %5.1f s\n", c.name, r.peakKiB / 1024.0, seconds);
    EXPECT_GT(r.peakKiB, 0);
    EXPECT_LT(r.peakKiB, 150 * 1024) << r.err.substr(0, 2000);
    for (const std::string& text : c.texts)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err.substr(0, 3000);
    EXPECT_NE(r.exitCode, 0);
    if (c.interruptWhen) {
      // Cancelled after some entries failed: only those count as failed, in the JSON too.
      const int failed = countOf(r.out, "\"entry-failed\"");
      EXPECT_GE(failed, 10);
      EXPECT_LT(failed, 10000);
      const size_t last = r.out.rfind("{");
      const std::string end = last == std::string::npos ? std::string() : r.out.substr(last);
      EXPECT_NE(end.find("\"failed\":" + std::to_string(failed)), std::string::npos) << end;
      EXPECT_NE(end.find("\"unfinished\":" + std::to_string(10000 - failed)), std::string::npos)
          << end;
      EXPECT_NE(end.find("\"total\":10000"), std::string::npos) << end;
    }
  }
}

// The extractor's answer is read within bounds: a playlist keeps the entries asked for and
// counts the rest, and the reasons for what was refused keep the first 100 and count the
// rest, however many the answer lists.
TEST(ExtractorAnswerLimitsTest, APlaylistKeepsWhatWasAskedForAndCountsTheRest) {
  std::string refusedEntries;
  for (int i = 0; i < 250; ++i)
    refusedEntries += std::string(", ") + R"({"url": "file:///x/)" + std::to_string(i) + "\"}";
  const std::string many = PlaylistJson(30, "127.0.0.1:1");
  const std::string withRefused = many.substr(0, many.size() - 2) + refusedEntries + "]}";
  const struct {
    const std::string* json;
    size_t asked;
    size_t kept, leftOut, reasons;
    const char* lastReason;  // in the last reason kept
  } cases[] = {
      {&many, SIZE_MAX, 30, 0, 0, ""},
      {&many, 30, 30, 0, 0, ""},
      {&many, 7, 7, 23, 0, ""},
      {&many, 0, 0, 30, 0, ""},
      {&withRefused, 10, 10, 20, 101, "and 150 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    ExtractedInfo info;
    std::string error;
    ASSERT_TRUE(ParseExtractorJson(*c.json, info, error, c.asked)) << error;
    EXPECT_TRUE(info.Playlist);
    EXPECT_EQ(info.Entries.size(), c.kept);
    EXPECT_EQ(info.EntriesLeftOut, c.leftOut);
    ASSERT_EQ(info.Refused.size(), c.reasons);
    if (c.reasons > 0) {
      EXPECT_NE(info.Refused.back().find(c.lastReason), std::string::npos) << info.Refused.back();
      EXPECT_NE(info.Refused.front().find("not an http or https address"), std::string::npos);
    }
    if (c.kept > 0)
      EXPECT_EQ(info.Entries.back().Url, "http://127.0.0.1:1/v/" + std::to_string(c.kept - 1));
  }
}
