// A picture and its sound served as two files are fetched as pieces and joined. A site
// may serve a "picture" that is itself a manifest or a playlist naming a file of the
// user's: the join must read each piece as the container its format says and nothing
// else, so that no byte of that file reaches the saved film.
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

namespace {

struct Harness {
  explicit Harness(DownloadRunOptions options) : run(std::move(options)) {
    run.OnFinished = [this] { ++finished; };
    run.OnLog = [this](const std::string& line) { log += line + "\n"; };
  }
  bool go(const std::string& address, const std::string& folder) {
    run.StartDownloadRun({address}, folder, {});
    return core::MainThread::WaitWhileServing([&] { return finished > 0 && run.Idle(); }, 120s);
  }
  DownloadRun run;
  std::string log;
  int finished = 0;
};

// A slice from the middle of a file: a film holding it holds that file's bytes. Short, so
// that it lies within one picture, which a film holding the file keeps whole.
std::string Slice(const fs::path& file) {
  const std::string bytes = testsupport::ReadFile(file);
  return bytes.substr(bytes.size() / 2, 256);
}

}  // namespace

TEST(JoinedPiecesTest, APieceThatIsAManifestOrPlaylistOfALocalFileFailsAndSavesNoByteOfIt) {
  if (FindExtractorProgram("yt-dlp").empty())
    GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
  core::MainThread::SetCurrentAsMain();
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out", home = dir.path() / "home";
  fs::create_directories(out);
  fs::create_directories(home);
  MakePictureAndSoundApart(www);
  // The user's own films, which the site never had: a picture of 180 lines.
  const std::string make =
      "cd '" + home.string() +
      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=10:duration=3"
      " -c:v libx264 -preset ultrafast private.mp4"
      " && ffmpeg -nostdin -v error -y -i private.mp4 -c copy -f mpegts private.ts";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const fs::path privateMp4 = home / "private.mp4", privateTs = home / "private.ts";

  auto manifestOf = [](const std::string& base) {
    return "<?xml version=\"1.0\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\""
           " mediaPresentationDuration=\"PT3S\" minBufferTime=\"PT1S\""
           " profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period>"
           "<AdaptationSet mimeType=\"video/mp4\" contentType=\"video\"><Representation"
           " id=\"p\" bandwidth=\"500000\" width=\"320\" height=\"180\" codecs=\"avc1.42c01e\">"
           "<BaseURL>" +
           base + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
  };
  const struct {
    const char* name;
    std::string piece;  // what the site serves as the picture
    fs::path local;     // the file of the user's it names
  } cases[] = {
      {"a manifest naming the file by a file: address", manifestOf("file://" + privateMp4.string()),
       privateMp4},
      // The piece is saved in out/: ../home/ is beside it.
      {"a manifest naming the file by a relative address", manifestOf("../home/private.mp4"),
       privateMp4},
      {"a playlist naming the file",
       "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\nfile://" + privateTs.string() +
           "\n#EXT-X-ENDLIST\n",
       privateTs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(www / "inner.txt") << c.piece;
    WriteManifestOfPictureAndSoundApart(www / "film.mpd", "inner.txt", "sound.m4a");
    Site site(www);
    Harness r([] {
      DownloadRunOptions o;
      o.ServiceDomain = "video-service.invalid";
      o.PauseAfterExtraction = 0ms;
      return o;
    }());
    ASSERT_TRUE(r.go(site.Url("/film.mpd"), out.string() + "/"));
    ASSERT_EQ(r.run.Results().size(), 1u);
    const EntryResult& result = r.run.Results()[0];
    EXPECT_NE(result.Status, kStatusDone) << r.log;
    // The attempt failed naming why (the entry then tries the other qualities).
    EXPECT_NE((result.Error + r.log).find("the picture piece is not an MP4 file"),
              std::string::npos)
        << result.Error << "\n" << r.log;
    // Nothing saved holds the user's film, by its bytes or as a stream.
    const std::string slice = Slice(c.local);
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(testsupport::ReadFile(e.path()).find(slice), std::string::npos) << e.path();
      EXPECT_EQ(Probe(e.path().string()).find("\n180\n"), std::string::npos) << e.path();
    }
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  }
}

// wizconv-cli has its joins made by wizconv-cli-all: the container of each piece goes to
// the copier with the piece.
TEST(JoinedPiecesTest, TheCopierProgramReadsAPieceOnlyAsItsContainerToo) {
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out", home = dir.path() / "home";
  fs::create_directories(home);
  MakePictureAndSoundApart(www);
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i "
                           "testsrc2=size=320x180:rate=10:duration=3 -c:v libx264 -preset "
                           "ultrafast '" +
                           (home / "private.mp4").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  std::ofstream(www / "inner.txt")
      << "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\""
         " mediaPresentationDuration=\"PT3S\" minBufferTime=\"PT1S\""
         " profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period>"
         "<AdaptationSet mimeType=\"video/mp4\" contentType=\"video\"><Representation id=\"p\""
         " bandwidth=\"500000\" width=\"320\" height=\"180\" codecs=\"avc1.42c01e\"><BaseURL>file://"
      << (home / "private.mp4").string()
      << "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
  Site site(www);
  dir.write("answer.json",
            R"({"title": "Joined", "formats": [)"
            R"({"format_id": "v", "ext": "mp4", "height": 360, "vcodec": "avc1.42c01e",)"
            R"( "acodec": "none", "protocol": "https", "url": ")" +
                site.Url("/inner.txt") +
                R"("}, {"format_id": "a", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2",)"
                R"( "protocol": "https", "url": ")" +
                site.Url("/sound.m4a") + R"("}]})");
  const std::string extractor =
      WriteScript(dir, "extractor", "cat '" + dir.str() + "/answer.json'\n");
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string previousState = state ? state : "";
  setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  const testsupport::ProcessResult r = testsupport::RunProcess(
      {testsupport::ProgramPath("wizconv-cli"), "download", "--default-quality", "--extractor",
       extractor, "--out", out.string(), "http://elsewhere.invalid/video"},
      "", 90);
  setenv("XDG_STATE_HOME", previousState.c_str(), 1);
  EXPECT_NE(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("the picture piece is not an MP4 file"), std::string::npos) << r.err;
  const std::string slice = Slice(home / "private.mp4");
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(out, ec)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(testsupport::ReadFile(e.path()).find(slice), std::string::npos) << e.path();
    EXPECT_EQ(Probe(e.path().string()).find("\n180\n"), std::string::npos) << e.path();
  }
}
