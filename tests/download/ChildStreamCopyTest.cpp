// The copy by another program, against stand-in copiers that misbehave: the attempt fails
// with a text that says what happened, a stop that is not obeyed ends in a kill, and the
// temporary file a copier reported is removed when it did not finish, and only that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "TestSite.h"
#include "TestSupport.h"
#include "download/ChildStreamCopy.h"
#include "download/StreamCopyProtocol.h"
#include "log/FFLogger.h"

using namespace download;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// StreamCopyArguments turns the request and level 6 into an argument list, and
// ParseStreamCopyArguments must rebuild every field from it; the values are chosen to look like
// switches ("--input", "--local-file", "--header"), to contain spaces, or to be empty, so each
// must come back as one value and not as a new switch.
TEST(ChildStreamCopyTest, TheWordsOfARequestGiveItBackWhateverItsValuesHold) {
  StreamCopyRequest request;
  request.Output = "/tmp/--output .mp4.part";
  request.Format = "matroska";
  request.ProgressInterval = 40ms;
  request.StallPeriod = 2500ms;
  // The first source has a representation id and two headers, one with an empty value, and
  // LocalFile false; the second has no id or headers, LocalFile true and a container, so both
  // shapes of source round-trip.
  request.Sources = {
      StreamSource{"--input", "--local-file", {{"X-A", "--header"}, {"Referer", ""}}, false},
      StreamSource{"/tmp/piece one.part", {}, {}, true, "webm"}};
  StreamCopyRequest back;
  int level = 0;
  std::string error;
  // On refusal the parser returns false and fills error, which is streamed so a failed round trip
  // shows why.
  ASSERT_TRUE(ParseStreamCopyArguments(StreamCopyArguments(request, 6), back, level, error))
      << error;
  EXPECT_EQ(level, 6);
  EXPECT_EQ(back.Output, request.Output);
  EXPECT_EQ(back.Format, request.Format);
  EXPECT_EQ(back.ProgressInterval, request.ProgressInterval);
  EXPECT_EQ(back.StallPeriod, request.StallPeriod);
  ASSERT_EQ(back.Sources.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.Sources[i].Url, request.Sources[i].Url);
    EXPECT_EQ(back.Sources[i].RepresentationId, request.Sources[i].RepresentationId);
    EXPECT_EQ(back.Sources[i].Headers, request.Sources[i].Headers);
    EXPECT_EQ(back.Sources[i].LocalFile, request.Sources[i].LocalFile);
    EXPECT_EQ(back.Sources[i].Container, request.Sources[i].Container);
  }
  // Each case pairs an argument list with a fragment its error must contain. Together they require
  // --output, --format and an --input; --header and --container must follow an --input; --header
  // takes two words; --progress-ms must be a non-negative number; --log-level must be 0 to 7;
  // --stall-ms must be at least 1; any other switch is unknown.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--format", "mp4", "--input", "http://a/"}, "--output, --format and at least one --input"},
      {{"--output", "o", "--format", "mp4"}, "--output, --format and at least one --input"},
      {{"--output", "o", "--format", "mp4", "--header", "A", "b", "--input", "u"},
       "--header comes after the --input"},
      {{"--output", "o", "--format", "mp4", "--input", "u", "--header", "A"}, "--header needs 2"},
      {{"--output", "o", "--format", "mp4", "--input", "u", "--progress-ms", "-1"},
       "--progress-ms takes a number"},
      {{"--output", "o", "--format", "mp4", "--input", "u", "--log-level", "4x"},
       "--log-level takes a number"},
      {{"--output", "o", "--format", "mp4", "--input", "u", "--log-level", "32"},
       "--log-level takes a number from 0 to 7"},
      {{"--output", "o", "--format", "mp4", "--input", "u", "--shell"}, "unknown argument --shell"},
      {{"--output", "o", "--format", "mp4", "--input", "u", "--stall-ms", "0"},
       "--stall-ms takes a number from 1"},
      {{"--output", "o", "--format", "mp4", "--container", "mp4", "--input", "u"},
       "--container comes after the --input"},
  };
  // back, level and error are reused from the round trip, so only the returned false and the error
  // text are checked.
  for (const auto& c : refused) {
    EXPECT_FALSE(ParseStreamCopyArguments(c.args, back, level, error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(ChildStreamCopyTest, ACopierThatMisbehavesFailsTheCopyAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  const std::string output = dir.str() + "/Video.mp4.part";
  // A temporary file of the output is named here as the output path, a dash, a six-character tag
  // and ".part".
  const std::string temporary = dir.str() + "/Video.mp4.part-Ab12Cd.part";
  // A long name is cut by the engine to make room for its tag.
  const std::string cut = dir.str() + "/Video.m.part-Zz99Yy.part";
  // elsewhere has a matching name in another folder, and stranger has a tag on a different base
  // name; both must survive every case.
  const std::string elsewhere = dir.str() + "/other/Video.mp4.part-Ab12Cd.part";
  const std::string stranger = dir.str() + "/Other.mp4.part-Ab12Cd.part";
  fs::create_directories(dir.path() / "other");
  // Each stand-in makes the temporary files it reports, as the engine does, and reports
  // files that are no temporary file of the output.
  std::string prelude;
  // Each file is touched before it is reported, so it exists by the time Run hears of it.
  for (const std::string& path : {temporary, cut, elsewhere, stranger}) {
    prelude += "touch '" + path + "'\n";
    prelude += "echo '{\"event\":\"writing\",\"path\":\"" + path + "\"}'\n";
  }
  // This progress line comes before every case body, so each case expects exactly one progress
  // report of 1000000.
  prelude += "echo '{\"event\":\"progress\",\"current\":1000000,\"total\":3000000,"
             "\"bytes\":4096}'\n";
  const struct {
    const char* name;
    std::string body;
    bool stop;             // a stop is asked once the copier runs
    const char* says;      // in the error
    bool stopped;
    bool temporaryStays;   // the copier ended its copy: the file is its own business
  } cases[] = {
      {"prints what is no report", "echo 'Segmentation fault'\nsleep 30\n", false,
       "answered what is no report of a copy: Segmentation fault", false, false},
      {"reports a log level the engine has not", "echo '{\"event\":\"log\",\"level\":48,"
                                                 "\"text\":\"x\"}'\nsleep 30\n",
       false, "answered what is no report of a copy: {\"event\":\"log\",\"level\":48", false,
       false},
      {"crashes", "kill -SEGV $$\n", false,
       "the stream copier copier was killed by signal 11 without finishing the copy", false, false},
      {"ends without its report", "echo 'no space left' >&2\nexit 1\n", false,
       "the stream copier copier ended (exit 1) without finishing the copy: no space left", false,
       false},
      {"does not stop when asked", "trap '' TERM\nsleep 30\n", true,
       "copier did not stop within 300 ms and was killed", true, false},
      {"reports its failure", "echo '{\"event\":\"end\",\"complete\":false,\"stopped\":false,"
                              "\"error\":\"Server returned 403 Forbidden\"}'\n",
       false, "Server returned 403 Forbidden", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = testsite::WriteScript(dir, "copier", prelude + c.body);
    ChildStreamCopy copy(program);
    // The case that traps TERM expects "did not stop within 300 ms", so its text must match this
    // grace.
    copy.StopGrace = 300ms;
    StreamCopyRequest request;
    request.Output = output;
    request.Format = "mp4";
    request.Sources = {StreamSource{"http://127.0.0.1:9/a.m3u8", {}, {}, false}};
    std::vector<int64_t> progress;
    std::vector<std::string> writing;
    StreamCopyReports reports;
    reports.Progress = [&](int64_t current, int64_t, int64_t) { progress.push_back(current); };
    reports.Writing = [&](const std::string& path) { writing.push_back(path); };
    std::thread stopper;
    if (c.stop) {
      // The stopper waits for the prelude to create the temporary file, then 100 ms more so the
      // script reaches its trap line before Stop is called.
      stopper = std::thread([&] {
        while (!fs::exists(temporary)) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        copy.Stop();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const StreamCopyResult r = copy.Run(request, reports);
    if (stopper.joinable()) stopper.join();
    // Every body except the last sleeps 30 s, so staying under 10 s shows Run ended the script
    // rather than waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(r.Complete);
    EXPECT_EQ(r.Stopped, c.stopped);
    EXPECT_NE(r.Error.find(c.says), std::string::npos) << r.Error;
    // The reports made before the failure still arrive, in the order the copier printed them.
    EXPECT_EQ(progress, std::vector<int64_t>{1000000});
    EXPECT_EQ(writing, (std::vector<std::string>{temporary, cut, elsewhere, stranger}));
    // Only the temporary file and its cut form are removed, and only when the copier did not
    // report its own end; in the 403 case it did, so both stay.
    EXPECT_EQ(fs::exists(temporary), c.temporaryStays);
    EXPECT_EQ(fs::exists(cut), c.temporaryStays);
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::exists(stranger));
    // Removing both makes the next case start without them, so the stopper's wait on the temporary
    // file means the new script has run.
    fs::remove(temporary);
    fs::remove(cut);
  }
}

TEST(ChildStreamCopyTest, TheCopiersLogLinesReachThisProgramsLogger) {
  testsupport::TempDir dir;
  const std::string program = testsite::WriteScript(
      dir, "copier",
      "echo '{\"event\":\"log\",\"level\":3,\"text\":\"[hls @ 0x1] Opening segment 3\"}'\n"
      "echo '{\"event\":\"end\",\"complete\":true,\"stopped\":false,\"error\":\"\"}'\n");
  engine::TFFLogger& logger = engine::DefaultLogger();
  std::vector<std::pair<int, std::string>> lines;
  // Turned off for the run and back on after it, so OnLog is called for the copier's lines while
  // this test collects them.
  logger.SetTriggerEventInMainThread(false);
  logger.OnLog = [&](const void*, uint32_t, engine::TLogLevel level, const std::string& text) {
    lines.emplace_back(static_cast<int>(level), text);
  };
  ChildStreamCopy copy(program);
  StreamCopyRequest request;
  request.Output = dir.str() + "/V.mp4.part";
  request.Format = "mp4";
  request.Sources = {StreamSource{"http://127.0.0.1:9/a.m3u8", {}, {}, false}};
  // An empty StreamCopyReports sets no callback.
  const StreamCopyResult r = copy.Run(request, {});
  // OnLog captures lines by reference, so it is cleared before lines goes out of scope.
  logger.OnLog = nullptr;
  logger.SetTriggerEventInMainThread(true);
  EXPECT_TRUE(r.Complete) << r.Error;
  // The copier's level 3 reaches the logger as llError, and its text passes through unchanged.
  EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{{engine::llError, "[hls @ 0x1] Opening segment 3"}}));
}
