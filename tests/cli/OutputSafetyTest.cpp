// Outputs that must never replace one another or a file of the user's: runs racing into
// one folder, writers that open their files themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <sstream>

#include "ConversionSupport.h"
#include "TestSupport.h"

using conversiontest::MakeMedia;
using conversiontest::Probe;
using testsupport::ProgramPath;
using testsupport::RunProcess;
namespace fs = std::filesystem;

namespace {

using conversiontest::Lines;

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

double Duration(const std::string& file) {
  return Probe(file)["format"].toObject()["duration"].toString().toDouble();
}

}  // namespace

// Two processes convert a file of the same name, each from its own folder, into one
// folder at the same moment: each gets an output of its own, holding its own input.
TEST(OutputSafety, TwoConvertRunsIntoOneFolderNeverShareAnOutput) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  const std::string shortClip =
      MakeMedia(dir, "a/clip.mp4", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  const std::string longClip =
      MakeMedia(dir, "b/clip.mp4", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"});
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = dir.path() / ("out" + std::to_string(round));
    fs::create_directories(out);
    auto run = [&](const std::string& input) {
      return RunProcess({ProgramPath("wizconv-cli"), "convert", "--class", "audio", "--format",
                         "WAV", "--out", out.string(), input});
    };
    auto first = std::async(std::launch::async, run, shortClip);
    auto second = std::async(std::launch::async, run, longClip);
    const auto a = first.get(), b = second.get();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    ASSERT_EQ(Lines(a.out).size(), 1u);
    ASSERT_EQ(Lines(b.out).size(), 1u);
    const std::string pathA = Lines(a.out)[0], pathB = Lines(b.out)[0];
    ASSERT_NE(pathA, pathB);
    EXPECT_EQ(NamesIn(out), (std::set<std::string>{"clip.wav", "clip(1).wav"}));
    EXPECT_NEAR(Duration(pathA), 1.0, 0.1);
    EXPECT_NEAR(Duration(pathB), 2.0, 0.1);
  }
}

// The image writer opens its file itself: an existing picture stays as it was when the
// job fails (a clip of many frames into one picture name), and is replaced only by a
// complete picture.
TEST(OutputSafety, AnImageOutputReplacesAnExistingPictureOnlyWhenComplete) {
  testsupport::TempDir dir;
  const std::string in =
      MakeMedia(dir, "in.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"});
  const std::string keep = dir.write("keep.jpg", "the user's picture").string();
  const auto many = RunProcess({ProgramPath("wizconv-cli"), "transcode", "-i", in, "-o", keep});
  EXPECT_NE(many.exitCode, 0) << many.err;
  EXPECT_EQ(testsupport::ReadFile(keep), "the user's picture");
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"in.mp4", "keep.jpg"}));

  const auto one =
      RunProcess({ProgramPath("wizconv-cli"), "transcode", "-i", in, "-o", keep, "vframes=1"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"in.mp4", "keep.jpg"}));
  EXPECT_EQ(conversiontest::StreamsOf(Probe(keep), "video").size(), 1u);
}
