// The download run over sites made at test time and read by the real yt-dlp (its generic
// extractor reads HTML5 video pages, HLS playlists, DASH manifests and RSS feeds), and
// over stand-in extractors that hang or answer what must be refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "TestSite.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "download/DownloadRun.h"

using namespace download;
using namespace testsite;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Harness {
  explicit Harness(DownloadRunOptions options) : run(std::move(options)) {
    run.OnLabelsChanged = [this] { qualities.push_back(run.Labels().Quality); };
    run.OnFinished = [this] { ++finished; };
    run.OnLog = [this](const std::string& line) { log += line + "\n"; };
  }
  bool go(const std::vector<std::string>& addresses, const std::string& folder,
          const QualityPreference& q = {}, std::chrono::seconds limit = 120s) {
    run.StartDownloadRun(addresses, folder, q);
    return core::MainThread::WaitWhileServing([&] { return finished > 0 && run.Idle(); }, limit);
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> s;
    for (const EntryResult& r : run.Results()) s.push_back(r.Status);
    return s;
  }
  bool sawQuality(const std::string& part) const {
    for (const std::string& q : qualities)
      if (q.find(part) != std::string::npos) return true;
    return false;
  }
  DownloadRun run;
  std::vector<std::string> qualities;
  std::string log;
  int finished = 0;
};

class ExtractorRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::MainThread::SetCurrentAsMain();
    fs::create_directories(www());
    fs::create_directories(out());
  }
  static bool HaveYtDlp() { return !FindExtractorProgram("yt-dlp").empty(); }
  fs::path www() const { return dir.path() / "www"; }
  fs::path out() const { return dir.path() / "out"; }
  std::string folder() const { return out().string() + "/"; }
  DownloadRunOptions options() const {
    DownloadRunOptions o;
    o.ServiceDomain = "video-service.invalid";
    o.PauseAfterExtraction = 0ms;
    return o;
  }
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(ExtractorRunTest, AnHtml5PageGivesThePreferredHeightAndFallsBackWhenItIsGone) {
  if (!HaveYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  MakeClip(www() / "v360.mp4", 360);
  MakeClip(www() / "v720.mp4", 720);
  std::ofstream(www() / "page.html")
      << "<html><head><title>Test clip</title></head><body><video controls>\n"
         "<source src=\"v360.mp4\" type=\"video/mp4\" res=\"360\" label=\"360p\">\n"
         "<source src=\"v720.mp4\" type=\"video/mp4\" res=\"720\" label=\"720p\">\n"
         "</video></body></html>\n";
  Site site(www());
  {
    SCOPED_TRACE("[HQ18] gives the 360p file");
    Harness h(options());
    ASSERT_TRUE(h.go({site.Url("/page.html")}, folder()));
    ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusDone}) << h.log;
    ASSERT_EQ(h.run.DownloadedFiles().size(), 1u);
    const std::string saved = h.run.DownloadedFiles()[0];
    EXPECT_EQ(fs::path(saved).extension(), ".mp4");
    EXPECT_NE(fs::path(saved).filename().string().find("Test clip"), std::string::npos);
    EXPECT_TRUE(testsupport::ReadFile(saved) == testsupport::ReadFile(www() / "v360.mp4"));
    EXPECT_TRUE(h.sawQuality("[HQ18] 360p")) << h.log;
    EXPECT_NE(h.log.find("version"), std::string::npos) << h.log;
    fs::remove(saved);
  }
  {
    SCOPED_TRACE("the 360p source gone: [HQ35] has no format, [HQ22] gives the 720p file");
    fs::remove(www() / "v360.mp4");
    Harness h(options());
    ASSERT_TRUE(h.go({site.Url("/page.html")}, folder()));
    ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusDone}) << h.log;
    ASSERT_EQ(h.run.DownloadedFiles().size(), 1u);
    EXPECT_TRUE(testsupport::ReadFile(h.run.DownloadedFiles()[0]) ==
                testsupport::ReadFile(www() / "v720.mp4"));
    EXPECT_TRUE(h.sawQuality(std::string("[HQ18]") + kQualityFallback + "[HQ35]"));
    EXPECT_TRUE(h.sawQuality(std::string("[HQ35]") + kQualityFallback + "[HQ22]"));
    EXPECT_NE(h.log.find("no format for [HQ35]"), std::string::npos) << h.log;
    // Nothing but the saved file: the failed attempt's .part is gone.
    EXPECT_EQ(FilesIn(out()).size(), 1u);
  }
}

TEST_F(ExtractorRunTest, HlsAndDashAreCopiedByTheEngineAndPictureAndSoundJoined) {
  if (!HaveYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  fs::create_directories(www() / "hls");
  MakeHls(www() / "hls", 240, 3);
  MakeHls(www() / "hls", 480, 3);
  std::ofstream(www() / "hls/master.m3u8")
      << "#EXTM3U\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=426x240,CODECS=\"avc1.42c015,mp4a.40.2\"\n"
         "v240.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=852x480,CODECS=\"avc1.42c01e,mp4a.40.2\"\n"
         "v480.m3u8\n";
  // A DASH manifest whose pictures (360 and 720 lines) and sound are apart.
  fs::create_directories(www() / "dash");
  const std::string dash =
      "cd '" + (www() / "dash").string() +
      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=10:duration=3"
      " -f lavfi -i testsrc=size=1280x720:rate=10:duration=3 -f lavfi -i sine=duration=3"
      " -map 0:v -map 1:v -map 2:a -c:v libx264 -preset ultrafast -g 10 -c:a aac -f dash"
      " -seg_duration 1 -adaptation_sets 'id=0,streams=v id=1,streams=a' manifest.mpd";
  ASSERT_EQ(std::system(dash.c_str()), 0) << dash;
  Site site(www());
  const struct {
    const char* name;
    std::string address;
    const char* streams;  // what ffprobe reads
    const char* label;    // in the quality label
  } cases[] = {
      // [HQ18] has no 360 lines, [HQ35] takes the 480-line variant.
      {"HLS", site.Url("/hls/master.m3u8"), "video\n480\naudio\n", "[HQ35] 480p"},
      // [HQ18] takes the 360-line picture and joins the sound to it.
      {"DASH", site.Url("/dash/manifest.mpd"), "video\n360\naudio\n", "[HQ18] 360p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(options());
    ASSERT_TRUE(h.go({c.address}, folder()));
    ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusDone}) << h.log;
    ASSERT_EQ(h.run.DownloadedFiles().size(), 1u);
    const std::string saved = h.run.DownloadedFiles()[0];
    EXPECT_EQ(fs::path(saved).extension(), ".mp4");
    const std::string probe = Probe(saved);
    EXPECT_EQ(probe.substr(0, probe.find_last_of('\n', probe.size() - 2) + 1), c.streams) << probe;
    EXPECT_NEAR(Duration(probe), 3.0, 0.3) << probe;
    EXPECT_TRUE(h.sawQuality(c.label)) << h.log;
    // The engine's temporary file is gone: the saved file is all there is.
    EXPECT_EQ(FilesIn(out()), std::vector<std::string>{fs::path(saved).filename().string()});
    fs::remove(saved);
  }
}

// A picture and its sound served as two plain files (a DASH manifest of one file per
// representation, which yt-dlp reports as two http formats) are downloaded by the
// transfer component, with its stall limit and its one resume, and then joined: the
// result has both streams and the whole duration, and no piece stays. A sound that
// fails fails the entry with the reason and leaves nothing.
TEST_F(ExtractorRunTest, APictureAndItsSoundServedApartAreDownloadedThenJoined) {
  if (!HaveYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  MakePictureAndSoundApart(www() / "join");
  WriteManifestOfPictureAndSoundApart(www() / "join/manifest.mpd", "video.mp4", "/sound/a.m4a");
  const std::string sound = testsupport::ReadFile(www() / "join/sound.m4a");
  enum class Sound { Whole, CutOnce, Missing, Silent };
  std::atomic<Sound> mode{Sound::Whole};
  std::atomic<int> asked{0};
  std::mutex rangesMutex;
  std::vector<std::string> ranges;
  Site site(www(), {}, [&](httplib::Server& server) {
    server.Get("/sound/a.m4a", [&](const httplib::Request& req, httplib::Response& res) {
      const int n = asked++;
      {
        std::lock_guard<std::mutex> lock(rangesMutex);
        ranges.push_back(req.get_header_value("Range"));
      }
      switch (mode.load()) {
        case Sound::Missing:
          res.status = 404;
          return;
        case Sound::Silent:
          std::this_thread::sleep_for(2s);
          break;
        default:
          break;
      }
      const bool cut = mode == Sound::CutOnce && n == 0;
      res.set_content_provider(sound.size(), "audio/mp4",
                               [&sound, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first answer of a cut sound ends half way.
                                 if (cut && offset >= sound.size() / 2) return false;
                                 const size_t end = cut ? sound.size() / 2 : sound.size();
                                 sink.write(sound.data() + offset, end - offset);
                                 return true;
                               });
    });
  });
  const struct {
    const char* name;
    Sound sound;
    const char* reason;  // of the failed entry; null: saved
  } cases[] = {
      {"both pieces come whole", Sound::Whole, nullptr},
      {"the sound is cut once and resumed", Sound::CutOnce, nullptr},
      {"the sound is missing", Sound::Missing, "HTTP 404"},
      {"the sound's server is silent", Sound::Silent, "timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mode = c.sound;
    asked = 0;
    ranges.clear();
    DownloadRunOptions o = options();
    o.StallTimeoutMs = 500;
    Harness h(o);
    QualityPreference defaultOnly;
    defaultOnly.HighQuality = false;
    ASSERT_TRUE(h.go({site.Url("/join/manifest.mpd")}, folder(), defaultOnly));
    if (!c.reason) {
      ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusDone}) << h.log;
      ASSERT_EQ(h.run.DownloadedFiles().size(), 1u);
      const std::string saved = h.run.DownloadedFiles()[0];
      EXPECT_EQ(fs::path(saved).extension(), ".mp4");
      const std::string probe = Probe(saved);
      EXPECT_EQ(probe.substr(0, probe.find_last_of('\n', probe.size() - 2) + 1),
                "video\n360\naudio\n")
          << probe;
      EXPECT_NEAR(Duration(probe), 3.0, 0.3) << probe;
      EXPECT_TRUE(h.sawQuality("360p mp4 (v360) + ?p m4a (a128)")) << h.log;
      EXPECT_EQ(FilesIn(out()), std::vector<std::string>{fs::path(saved).filename().string()});
      fs::remove(saved);
    } else {
      ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusFailed}) << h.log;
      const std::string error = h.run.Results()[0].Error;
      EXPECT_NE(error.find("the sound (format a128)"), std::string::npos) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_TRUE(FilesIn(out()).empty()) << h.log;
    }
    std::lock_guard<std::mutex> lock(rangesMutex);
    if (c.sound == Sound::CutOnce) {
      // One range request, from where the piece ended.
      EXPECT_EQ(ranges,
                (std::vector<std::string>{"", "bytes=" + std::to_string(sound.size() / 2) + "-"}));
    } else {
      EXPECT_EQ(ranges.size(), 1u);
    }
  }
  {
    SCOPED_TRACE("cancelled while the sound comes");
    mode = Sound::Silent;
    Harness h(options());
    h.run.OnLog = [&](const std::string& line) {
      h.log += line + "\n";
      if (line.rfind("fetching the sound", 0) == 0) h.run.Cancel();
    };
    QualityPreference defaultOnly;
    defaultOnly.HighQuality = false;
    ASSERT_TRUE(h.go({site.Url("/join/manifest.mpd")}, folder(), defaultOnly));
    EXPECT_NE(h.log.find("cancelled"), std::string::npos) << h.log;
    EXPECT_EQ(h.run.SucceededCount(), 0);
    EXPECT_TRUE(FilesIn(out()).empty()) << h.log;
  }
}

// The headers the extractor names go with every request of a streamed format: the
// playlist and each of its segments (a site that checks its referer serves nothing else).
TEST_F(ExtractorRunTest, AnHlsFormatIsFetchedWithTheExtractorsHeaders) {
  fs::create_directories(www() / "hls");
  MakeHls(www() / "hls", 240, 3);
  Site site(www());
  dir.write("answer.json",
            R"({"title": "Headed", "formats": [{"format_id": "hls-240", "ext": "mp4",)"
            R"( "height": 240, "vcodec": "avc1.42c015", "acodec": "mp4a.40.2",)"
            R"( "protocol": "m3u8_native", "url": ")" +
                site.Url("/hls/v240.m3u8") +
                R"(", "http_headers": {"User-Agent": "Agent/2", "Referer": ")" + site.Url("/page") +
                R"(", "X-Test": "hls", "Accept-Encoding": "gzip"}}]})");
  DownloadRunOptions o = options();
  o.ExtractorProgram = WriteScript(dir, "extractor", "cat '" + dir.str() + "/answer.json'\n");
  Harness h(o);
  QualityPreference defaultOnly;
  defaultOnly.HighQuality = false;
  ASSERT_TRUE(h.go({site.Url("/anything")}, folder(), defaultOnly, 60s));
  ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusDone}) << h.log;
  int segments = 0;
  for (const Site::Request& r : site.Requests()) {
    if (r.path.rfind("/hls/", 0) != 0) continue;
    SCOPED_TRACE(r.path);
    segments += r.path.size() > 3 && r.path.compare(r.path.size() - 3, 3, ".ts") == 0;
    EXPECT_EQ(r.agent, "Agent/2");
    EXPECT_EQ(r.referer, site.Url("/page"));
    EXPECT_EQ(r.test, "hls");
  }
  EXPECT_GE(segments, 3);
}

TEST_F(ExtractorRunTest, CancelDuringAnHlsCopyKeepsOnlyTheReadablePartial) {
  // A stand-in extractor names a slow HLS playlist: each segment takes a while to come.
  fs::create_directories(www() / "hls");
  MakeHls(www() / "hls", 240, 12);
  Site site(www(), std::chrono::milliseconds(400));
  dir.write("answer.json", R"({"title": "Slow", "formats": [{"format_id": "hls-240", "ext": "mp4",)"
                           R"( "height": 240, "vcodec": "avc1.42c015", "acodec": "mp4a.40.2",)"
                           R"( "protocol": "m3u8_native", "url": ")" +
                               site.Url("/hls/v240.m3u8") + R"("}]})");
  DownloadRunOptions o = options();
  o.ExtractorProgram = WriteScript(dir, "extractor", "cat '" + dir.str() + "/answer.json'\n");
  Harness h(o);
  bool cancelled = false;
  h.run.OnLabelsChanged = [&] {
    if (!cancelled && h.run.Labels().ProgressPosition >= 20) {
      cancelled = true;
      h.run.Cancel();
    }
  };
  QualityPreference defaultOnly;
  defaultOnly.HighQuality = false;
  ASSERT_TRUE(h.go({site.Url("/anything")}, folder(), defaultOnly, 60s));
  EXPECT_TRUE(cancelled) << h.log;
  EXPECT_EQ(h.run.SucceededCount(), 0);
  EXPECT_TRUE(h.run.DownloadedFiles().empty());
  // One file: the partial, readable to its end, shorter than the whole.
  ASSERT_EQ(FilesIn(out()), std::vector<std::string>{"Slow.mp4.part"}) << h.log;
  const std::string probe = Probe(folder() + "Slow.mp4.part");
  EXPECT_NE(probe.find("video\n240\n"), std::string::npos) << probe;
  EXPECT_GT(Duration(probe), 0.5) << probe;
  EXPECT_LT(Duration(probe), 11.0) << probe;
}

TEST_F(ExtractorRunTest, AFeedIsAPlaylistWhoseFailingEntryDoesNotStopTheRun) {
  if (!HaveYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  MakeClip(www() / "one.mp4", 240);
  MakeClip(www() / "three.mp4", 360);
  Site site(www());
  std::ofstream(www() / "feed.xml")
      << "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Feed</title>\n"
      << "<item><title>One</title><enclosure url=\"" << site.Url("/one.mp4")
      << "\" type=\"video/mp4\" length=\"1\"/></item>\n"
      << "<item><title>Two</title><enclosure url=\"" << site.Url("/two-is-missing.mp4")
      << "\" type=\"video/mp4\" length=\"1\"/></item>\n"
      << "<item><title>Three</title><enclosure url=\"" << site.Url("/three.mp4")
      << "\" type=\"video/mp4\" length=\"1\"/></item>\n"
      << "</channel></rss>\n";
  Harness h(options());
  QualityPreference defaultOnly;
  defaultOnly.HighQuality = false;
  ASSERT_TRUE(h.go({site.Url("/feed.xml")}, folder(), defaultOnly, 240s));
  EXPECT_EQ(h.run.TotalCount(), 3) << h.log;
  EXPECT_EQ(h.run.SucceededCount(), 2) << h.log;
  EXPECT_EQ(h.run.FailedCount(), 1);
  EXPECT_EQ(h.statuses(), (std::vector<std::string>{kStatusDone, kStatusFailed, kStatusDone}));
  EXPECT_FALSE(h.run.Results()[1].Error.empty());
  ASSERT_EQ(h.run.DownloadedFiles().size(), 2u);
  EXPECT_TRUE(testsupport::ReadFile(h.run.DownloadedFiles()[0]) ==
              testsupport::ReadFile(www() / "one.mp4"));
  EXPECT_TRUE(testsupport::ReadFile(h.run.DownloadedFiles()[1]) ==
              testsupport::ReadFile(www() / "three.mp4"));
}

TEST_F(ExtractorRunTest, AMissingHangingOrUntrustworthyExtractorFailsTheEntryWithAClearText) {
  Site site(www());
  std::ofstream(www() / "secret.txt") << "not for the extractor's eyes";
  const std::string fileJson =
      R"({"title": "Local", "formats": [{"format_id": "1", "ext": "mp4", "height": 360,)"
      R"( "url": "file://)" +
      (www() / "secret.txt").string() + R"("}]})";
  const std::string crlfJson =
      R"({"title": "Headers", "formats": [{"format_id": "1", "ext": "mp4", "height": 360,)"
      R"( "url": ")" +
      site.Url("/secret.txt") + R"(", "http_headers": {"X-A": "1\r\nX-Injected: yes"}}]})";
  dir.write("file.json", fileJson);
  dir.write("crlf.json", crlfJson);
  const std::string hang = WriteScript(dir, "hang-extractor",
                                       "echo $$ > '" + dir.str() + "/hang.pid'\nexec sleep 300\n");
  const std::string fileAnswer =
      WriteScript(dir, "file-extractor", "cat '" + dir.str() + "/file.json'\n");
  const std::string crlfAnswer =
      WriteScript(dir, "crlf-extractor", "cat '" + dir.str() + "/crlf.json'\n");
  const std::string failing =
      WriteScript(dir, "failing-extractor", "echo 'ERROR: Unsupported URL: '\"$5\" >&2\nexit 1\n");
  const struct {
    const char* name;
    std::string program;
    std::vector<const char*> texts;  // all in the entry's failure text
  } cases[] = {
      {"missing", "no-such-extractor-here", {"no-such-extractor-here", "not found", "install"}},
      {"hangs", hang, {"no answer within 1 s", "update"}},
      {"file: address", fileAnswer, {"no format", "refused", "not an http or https address"}},
      {"CR/LF in a header", crlfAnswer, {"no format", "refused", "line break"}},
      {"unsupported site", failing, {"does not know this site", "update failing-extractor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRunOptions o = options();
    o.ExtractorProgram = c.program;
    o.ExtractorTimeLimit = 1s;
    Harness h(o);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.go({site.Url("/page.html")}, folder(), {}, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusFailed});
    const std::string& error = h.run.Results()[0].Error;
    for (const char* text : c.texts) EXPECT_NE(error.find(text), std::string::npos) << error;
    EXPECT_TRUE(FilesIn(out()).empty());
  }
  // The hanging one was killed at the limit.
  std::ifstream in(dir.str() + "/hang.pid");
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(ExtractorRunTest, AServiceAddressWithoutLinksGoesToTheExtractorWhoseHeadersAreSent) {
  MakeClip(www() / "v.mp4", 360);
  // A watch page, but no information document: the service's own protocol finds nothing.
  Site site(www());
  std::ofstream(www() / "watch") << "<meta name=\"title\" content=\"Old way\">\n<a href=\"http://"
                                 << site.Host() << "/watch?v=abc\">x</a>\n";
  dir.write("answer.json", R"({"_version": {"version": "1.0"}, "title": "New way",)"
                           R"( "formats": [{"format_id": "18", "ext": "mp4", "height": 360,)"
                           R"( "url": ")" +
                               site.Url("/v.mp4") +
                               R"(", "http_headers": {"User-Agent": "Agent/1",)"
                               R"( "Referer": ")" +
                               site.Url("/page") +
                               R"(", "X-Test": "yes",)"
                               R"( "Accept-Encoding": "gzip"}}]})");
  // The address arrives as one argument after "--", and the program is started once: its
  // version comes with its answer.
  const std::string extractor = WriteScript(dir, "extractor",
                                            "echo run >> '" + dir.str() +
                                                "/runs'\n"
                                                "[ \"$4\" = -- ] && [ \"$5\" = '" +
                                                site.Url("/watch?v=abc") +
                                                "' ] || exit 9\n"
                                                "cat '" +
                                                dir.str() + "/answer.json'\n");
  DownloadRunOptions o = options();
  o.ServiceDomain = site.Host();
  o.ExtractorProgram = extractor;
  Harness h(o);
  ASSERT_TRUE(h.go({site.Url("/watch?v=abc")}, folder()));
  ASSERT_EQ(h.statuses(), std::vector<std::string>{kStatusDone}) << h.log;
  EXPECT_EQ(h.run.DownloadedFiles(), std::vector<std::string>{folder() + "New way.mp4"});
  EXPECT_TRUE(testsupport::ReadFile(folder() + "New way.mp4") ==
              testsupport::ReadFile(www() / "v.mp4"));
  EXPECT_NE(h.log.find("version 1.0"), std::string::npos) << h.log;
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "runs"), "run\n");
  bool fetched = false;
  for (const Site::Request& r : site.Requests()) {
    if (r.path != "/v.mp4") continue;
    fetched = true;
    EXPECT_EQ(r.agent, "Agent/1");
    EXPECT_EQ(r.referer, site.Url("/page"));
    EXPECT_EQ(r.test, "yes");
  }
  EXPECT_TRUE(fetched);
}

TEST_F(ExtractorRunTest, CancelWhileTheExtractorRunsKillsItAndEndsTheRun) {
  const std::string hang = WriteScript(dir, "hang-extractor",
                                       "echo $$ > '" + dir.str() + "/hang.pid'\nexec sleep 300\n");
  DownloadRunOptions o = options();
  o.ExtractorProgram = hang;
  Harness h(o);
  h.run.StartDownloadRun({"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"}, folder(), {});
  ASSERT_TRUE(
      core::MainThread::WaitWhileServing([&] { return fs::exists(dir.str() + "/hang.pid"); }, 10s));
  const auto start = std::chrono::steady_clock::now();
  h.run.Cancel();
  ASSERT_TRUE(
      core::MainThread::WaitWhileServing([&] { return h.finished > 0 && h.run.Idle(); }, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(h.run.TotalCount(), 2);
  EXPECT_EQ(h.run.SucceededCount(), 0);
  std::ifstream in(dir.str() + "/hang.pid");
  pid_t pid = 0;
  in >> pid;
  EXPECT_NE(::kill(pid, 0), 0);
}
