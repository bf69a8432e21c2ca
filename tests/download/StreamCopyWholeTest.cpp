// A streamed film is whole or the copy fails: the library's playlist and manifest
// readers skip what they cannot open or read and carry on, so a segment that is missing,
// refused or stalled, a playlist that promises more than its segments hold, and a live
// stream must each fail the copy with a text naming the cause, and leave no film behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSite.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "download/DownloadRun.h"
#include "download/StreamCopy.h"

using namespace download;
using namespace testsite;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct CopyEnd {
  bool ended = false, complete = false, stopped = false;
  std::string error;
  std::chrono::steady_clock::duration took{};
};

CopyEnd CopyOnce(const std::vector<StreamSource>& sources, const std::string& output,
                 std::chrono::milliseconds stall, std::chrono::seconds limit = 60s) {
  StreamCopy copy;
  copy.StallPeriod = stall;
  CopyEnd end;
  const auto start = std::chrono::steady_clock::now();
  copy.OnEnd = [&](bool complete, bool stopped, const std::string& error) {
    end.ended = true;
    end.complete = complete;
    end.stopped = stopped;
    end.error = error;
    end.took = std::chrono::steady_clock::now() - start;
  };
  if (!copy.Start(sources, output, "mp4")) return end;
  core::MainThread::WaitWhileServing([&] { return end.ended; }, limit);
  return end;
}

// An HLS media playlist of segments of `seconds` each.
std::string Playlist(const std::vector<std::string>& segments, double seconds = 1.0,
                     bool end = true) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                     std::to_string(static_cast<int>(seconds + 0.999)) +
                     "\n#EXT-X-MEDIA-SEQUENCE:0\n";
  for (const std::string& s : segments) text += "#EXTINF:" + std::to_string(seconds) + ",\n" + s + "\n";
  if (end) text += "#EXT-X-ENDLIST\n";
  return text;
}

}  // namespace

TEST(StreamCopyWholeTest, AFilmMissingAPartFailsNamingWhyAndLeavesNothing) {
  core::MainThread::SetCurrentAsMain();
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out";
  fs::create_directories(www);
  fs::create_directories(out);
  MakeHls(www, 240, 4);  // v240.m3u8, v240_000.ts to v240_003.ts
  const std::string s0 = "v240_000.ts", s1 = "v240_001.ts", s2 = "v240_002.ts",
                    s3 = "v240_003.ts";
  // A segment that sends one byte every 400 ms, for ever.
  const auto routes = [](httplib::Server& server) {
    server.Get("/trickle.ts", [](const httplib::Request& req, httplib::Response& res) {
      // A body of no known length answers a range asked for whole ("bytes=0-", as the
      // library asks) with all of it; newer server libraries would refuse such a range.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.set_chunked_content_provider("video/mp2t", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(400ms);
        return sink.write("G", 1);
      });
    });
  };
  Site site(www, {}, routes);
  std::string dash;
  {
    // A DASH manifest of a live stream.
    WriteManifestOfPictureAndSoundApart(www / "live.mpd", "video.mp4", "sound.m4a");
    dash = testsupport::ReadFile(www / "live.mpd");
    dash.replace(dash.find("type=\"static\""), 13, "type=\"dynamic\"");
    std::ofstream(www / "live.mpd") << dash;
  }
  const struct {
    const char* name;
    std::string file;      // written into the site; its name ends in .m3u8 or .mpd
    std::string contents;  // empty: the file is there already
    std::string says;      // empty: the copy is whole
  } cases[] = {
      {"the whole playlist is copied", "whole.m3u8", Playlist({s0, s1, s2, s3}), ""},
      {"two of four segments are not found", "gaps.m3u8",
       Playlist({s0, "gone1.ts", s2, "gone2.ts"}), "a part of the stream could not be opened"},
      {"the last two are not found", "short.m3u8", Playlist({s0, s1, "gone1.ts", "gone2.ts"}),
       "a part of the stream could not be opened"},
      {"a segment names a local file", "local.m3u8",
       Playlist({s0, "file:///etc/passwd", s2, s3}), "names a part that is no web address"},
      {"a segment names a local video file", "localts.m3u8",
       Playlist({s0, "file://" + (www / s1).string(), s2, s3}),
       "names a part that is no web address"},
      {"a segment is a concatenation", "concat.m3u8",
       Playlist({s0, "concat:" + site.Url("/" + s1) + "|" + site.Url("/" + s2), s3}),
       "names a part that is no web address"},
      {"a key names a local file", "key.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=AES-128,URI=\"file:///etc/hostname\"\n" +
           Playlist({s0}).substr(8),
       "names a part that is no web address"},
      {"the playlist promises 12 s of 4 s of segments", "long.m3u8",
       Playlist({s0, s1, s2, s3}, 3.0), "of 12.0 s: segments are missing"},
      {"a segment trickles", "trickle.m3u8", Playlist({s0, "trickle.ts", s2}),
       "the stream stalled: less than 1 KiB/s over 2 s"},
      {"an HLS playlist without its end is live", "live.m3u8", Playlist({s0, s1}, 1.0, false),
       kLiveRefused},
      {"a dynamic DASH manifest is live", "live.mpd", "", kLiveRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.contents.empty()) std::ofstream(www / c.file) << c.contents;
    const std::string output = (out / "film.mp4.part").string();
    const CopyEnd end = CopyOnce({StreamSource{site.Url("/" + c.file), {}, {}, false, {}}},
                                 output, 2000ms);
    ASSERT_TRUE(end.ended);
    EXPECT_LT(end.took, 20s);
    if (c.says.empty()) {
      EXPECT_TRUE(end.complete) << end.error;
      EXPECT_NEAR(Duration(Probe(output)), 4.0, 0.3) << Probe(output);
    } else {
      EXPECT_FALSE(end.complete);
      EXPECT_FALSE(end.stopped);
      EXPECT_NE(end.error.find(c.says), std::string::npos) << end.error;
      // Neither the output nor a temporary file of it is left.
      EXPECT_EQ(FilesIn(out), std::vector<std::string>{}) << Probe(output);
    }
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  }
}

TEST(StreamCopyWholeTest, AFormatMissingASegmentFailsItsAttemptAndTheNextQualityIsSaved) {
  core::MainThread::SetCurrentAsMain();
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out";
  fs::create_directories(www);
  fs::create_directories(out);
  MakeHls(www, 360, 3);
  MakeHls(www, 720, 3);
  // The 360-line rendition without its middle segment, and with one that trickles (a
  // byte every 400 ms) in its place.
  std::ofstream(www / "gap.m3u8") << Playlist({"v360_000.ts", "gone.ts", "v360_002.ts"});
  std::ofstream(www / "slow.m3u8") << Playlist({"v360_000.ts", "trickle.ts", "v360_002.ts"});
  std::ofstream(www / "stuck.m3u8") << Playlist({"trickle.ts", "v360_001.ts", "v360_002.ts"});
  const auto routes = [](httplib::Server& server) {
    server.Get("/trickle.ts", [](const httplib::Request& req, httplib::Response& res) {
      // A body of no known length answers a range asked for whole ("bytes=0-", as the
      // library asks) with all of it; newer server libraries would refuse such a range.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.set_chunked_content_provider("video/mp2t", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(400ms);
        return sink.write("G", 1);
      });
    });
  };
  Site site(www, {}, routes);
  auto format = [&](int height, const std::string& playlist) {
    return R"({"format_id": "hls-)" + std::to_string(height) + R"(", "ext": "mp4", "height": )" +
           std::to_string(height) +
           R"(, "vcodec": "avc1.42c015", "acodec": "mp4a.40.2", "protocol": "m3u8_native",)"
           R"( "url": ")" + site.Url("/" + playlist) + R"("})";
  };
  const struct {
    const char* name;
    const char* playlist;  // of the 360-line format, tried first
    const char* says;
  } cases[] = {
      {"a segment is missing", "gap.m3u8", "a part of the stream could not be opened"},
      // The run's stall period reaches the copy.
      {"a segment trickles", "slow.m3u8", "the stream stalled: less than 1 KiB/s over 2 s"},
      // Nothing is copied for a while: the time left is not known, and is not shown as less
      // than nothing.
      {"the first segment trickles", "stuck.m3u8", "the stream stalled: less than 1 KiB/s over 2 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("answer.json", R"({"title": "Gap", "formats": [)" + format(360, c.playlist) +
                                 ", " + format(720, "v720.m3u8") + "]}");
    DownloadRunOptions o;
    o.ServiceDomain = "video-service.invalid";
    o.PauseAfterExtraction = 0ms;
    o.StallTimeoutMs = 2000;
    o.ExtractorProgram = WriteScript(dir, "extractor", "cat '" + dir.str() + "/answer.json'\n");
    DownloadRun run(o);
    int finished = 0;
    std::string log;
    std::vector<std::string> timesLeft;
    run.OnFinished = [&] { ++finished; };
    run.OnLog = [&](const std::string& line) { log += line + "\n"; };
    run.OnLabelsChanged = [&] { timesLeft.push_back(run.Labels().TimeLeft); };
    run.StartDownloadRun({site.Url("/video")}, out.string() + "/", {});
    ASSERT_TRUE(
        core::MainThread::WaitWhileServing([&] { return finished > 0 && run.Idle(); }, 120s));
    for (const std::string& left : timesLeft) EXPECT_EQ(left.find('-'), std::string::npos) << left;
    ASSERT_EQ(run.Results().size(), 1u);
    EXPECT_EQ(run.Results()[0].Status, kStatusDone) << run.Results()[0].Error << "\n" << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"Gap.mp4"}) << log;
    const std::string probe = Probe((out / "Gap.mp4").string());
    EXPECT_NE(probe.find("video\n720\n"), std::string::npos) << probe;
    EXPECT_NEAR(Duration(probe), 3.0, 0.3) << probe;
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  }
}
