// Playlists and manifests too large to be a film's: a playlist of ten million segments, a
// manifest of 176 MB and a playlist body that never ends each fail the copy with a text
// saying so, soon, and with the memory of this process (where the copy runs) bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <memory>

#include "TestSite.h"
#include "Sanitizers.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "download/StreamCopy.h"

using namespace download;
using namespace testsite;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

// A chunked body: `head`, then what `next` gives (its n-th piece) until it gives "", then
// `tail`. Made as it is sent, so that the server holds little of it.
void Serve(httplib::Server& server, const std::string& path, const std::string& type,
           std::string head, std::function<std::string(uint64_t)> next, std::string tail) {
  server.Get(path, [=](const httplib::Request& req, httplib::Response& res) {
    // A body of no known length answers a range asked for whole ("bytes=0-", as the
    // library asks) with all of it; newer server libraries would refuse such a range.
    const_cast<httplib::Request&>(req).ranges.clear();
    auto n = std::make_shared<uint64_t>(0);
    auto state = std::make_shared<int>(0);  // 0 head, 1 body, 2 tail, 3 done
    res.set_chunked_content_provider(type, [=](size_t, httplib::DataSink& sink) {
      if (*state == 0) {
        *state = 1;
        return sink.write(head.data(), head.size());
      }
      if (*state == 1) {
        std::string block;
        while (block.size() < 65536) {
          std::string piece = next((*n)++);
          if (piece.empty()) {
            *state = 2;
            break;
          }
          block += piece;
        }
        if (!block.empty()) return sink.write(block.data(), block.size());
      }
      if (*state == 2) {
        *state = 3;
        return sink.write(tail.data(), tail.size());
      }
      sink.done();
      return true;
    });
  });
}

}  // namespace

TEST(StreamCopyLimitsTest, HugeAndEndlessPlaylistsAndManifestsFailSoonInBoundedMemory) {
  if (testsupport::kAddressSanitizer) GTEST_SKIP() << testsupport::kMemoryUnderAddressSanitizer;
  core::MainThread::SetCurrentAsMain();
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out";
  fs::create_directories(www);
  fs::create_directories(out);
  const auto routes = [](httplib::Server& server) {
    char line[64] = {};
    Serve(server, "/ten-million.m3u8", "application/vnd.apple.mpegurl",
          "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n",
          [line](uint64_t i) mutable -> std::string {
            if (i >= 10000000) return {};
            std::snprintf(line, sizeof line, "#EXTINF:1.0,\ns%08llu.ts\n",
                          static_cast<unsigned long long>(i));
            return line;
          },
          "#EXT-X-ENDLIST\n");
    const std::string representation =
        "<Representation id=\"r\" bandwidth=\"500000\" width=\"640\" height=\"360\""
        " codecs=\"avc1.42c01e\"><BaseURL>video.mp4</BaseURL></Representation>\n";
    Serve(server, "/huge.mpd", "application/dash+xml",
          "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\""
          " mediaPresentationDuration=\"PT3S\" minBufferTime=\"PT1S\""
          " profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period>"
          "<AdaptationSet mimeType=\"video/mp4\" contentType=\"video\">\n",
          [representation](uint64_t i) {
            return i < 176000000 / representation.size() ? representation : std::string();
          },
          "</AdaptationSet></Period></MPD>\n");
    Serve(server, "/endless.m3u8", "application/vnd.apple.mpegurl",
          "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n",
          [](uint64_t) { return std::string("#EXT-X-COMMENT: ") + std::string(100, 'x') + "\n"; },
          "");
  };
  Site site(www, {}, routes);
  const struct {
    const char* path;
    const char* says;
  } cases[] = {
      {"/ten-million.m3u8", "the playlist names more than 200000 segments"},
      {"/huge.mpd", "the playlist or manifest is larger than 32 MiB"},
      {"/endless.m3u8", "the playlist or manifest is larger than 32 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    StreamCopy copy;
    bool ended = false, complete = true;
    std::string error;
    copy.OnEnd = [&](bool done, bool, const std::string& why) {
      ended = true;
      complete = done;
      error = why;
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(copy.Start({StreamSource{site.Url(c.path), {}, {}, false, {}}},
                           (out / "film.mp4.part").string(), "mp4"));
    core::MainThread::WaitWhileServing([&] { return ended; }, 60s);
    const auto took = std::chrono::steady_clock::now() - start;
    const int64_t peakKb = StatusKb("VmHWM:");
    ASSERT_TRUE(ended);
    EXPECT_FALSE(complete);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_LT(took, 30s);
    ASSERT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 150 * 1024) << "peak RSS " << peakKb / 1024 << " MiB";
    std::printf("[ figures ] %s: peak RSS %lld MiB, %.1f s: %s\n", c.path,
                static_cast<long long>(peakKb / 1024),
                std::chrono::duration<double>(took).count(), error.c_str());
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
  }
}
