// A live stream has no end: it is refused with a text saying so, whether the extractor
// says it is live or its playlist shows it (no end mark), and nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSite.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "download/DownloadRun.h"

using namespace download;
using namespace testsite;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each case runs a fresh run against the same site. A refused case must fail naming kLiveRefused
// and leave out/ empty, while a "was_live" answer must download normally.
TEST(LiveStreamTest, ALiveStreamIsRefusedSayingSo) {
  core::MainThread::SetCurrentAsMain();
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out";
  fs::create_directories(www / "hls");
  fs::create_directories(out);
  MakeClip(www / "clip.mp4", 240);
  MakeHls(www / "hls", 240, 2);
  // The same segments, without the end mark: a live stream's playlist.
  std::string live = testsupport::ReadFile(www / "hls/v240.m3u8");
  // This cuts the playlist from the end mark to its end; the segments stay, but nothing marks
  // where the stream stops.
  live.erase(live.find("#EXT-X-ENDLIST"));
  std::ofstream(www / "hls/live.m3u8") << live;
  Site site(www);
  // This fragment is a progressive clip, so only the extractor's live fields can make it live.
  const std::string plain = R"("formats": [{"format_id": "240", "ext": "mp4", "height": 240,)"
                            R"( "vcodec": "avc1.42c015", "acodec": "mp4a.40.2", "protocol": "https",)"
                            R"( "url": ")" + site.Url("/clip.mp4") + R"("}])";
  // Here the extractor says nothing about liveness; only the served playlist's missing end mark
  // shows it.
  const std::string hls = R"("formats": [{"format_id": "hls-240", "ext": "mp4", "height": 240,)"
                          R"( "vcodec": "avc1.42c015", "acodec": "mp4a.40.2",)"
                          R"( "protocol": "m3u8_native", "url": ")" +
                          site.Url("/hls/live.m3u8") + R"("}])";
  const struct {
    const char* name;
    std::string answer;
    bool refused;
  } cases[] = {
      {"the extractor says is_live", R"({"title": "Live", "is_live": true, )" + plain + "}", true},
      {"the extractor says live_status is_live",
       R"({"title": "Live", "live_status": "is_live", )" + plain + "}", true},
      {"a stream that was live is a film", R"({"title": "Was", "live_status": "was_live", )" +
       plain + "}", false},
      {"the playlist has no end", R"({"title": "Live", )" + hls + "}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("answer.json", c.answer);
    DownloadRunOptions o;
    o.ServiceDomain = "video-service.invalid";
    o.PauseAfterExtraction = 0ms;
    // The script is rewritten for each case and prints the answer.json written just above.
    o.ExtractorProgram = WriteScript(dir, "extractor", "cat '" + dir.str() + "/answer.json'\n");
    DownloadRun run(o);
    int finished = 0;
    std::string log;
    run.OnFinished = [&] { ++finished; };
    run.OnLog = [&](const std::string& line) { log += line + "\n"; };
    // With HighQuality off, only the default quality is tried.
    QualityPreference defaultOnly;
    defaultOnly.HighQuality = false;
    run.StartDownloadRun({site.Url("/video")}, out.string() + "/", defaultOnly);
    // The main thread serves events for up to 60 seconds, until OnFinished has fired and the run
    // is idle.
    ASSERT_TRUE(core::MainThread::WaitWhileServing([&] { return finished > 0 && run.Idle(); },
                                                   60s));
    ASSERT_EQ(run.Results().size(), 1u);
    const EntryResult& result = run.Results()[0];
    if (c.refused) {
      EXPECT_NE(result.Status, kStatusDone) << log;
      EXPECT_NE((result.Error + log).find(kLiveRefused), std::string::npos)
          << result.Error << "\n" << log;
      EXPECT_EQ(FilesIn(out), std::vector<std::string>{}) << log;
    } else {
      EXPECT_EQ(result.Status, kStatusDone) << result.Error << "\n" << log;
    }
    // The output folder is emptied so the next case's empty-folder check starts clean.
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  }
}
