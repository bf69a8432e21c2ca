// Inputs that are not plain media files, or stop being one while they are read: FIFOs,
// devices, names that look like protocols, a file cut short under a running conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "ConversionSupport.h"
#include "TestSupport.h"

using conversiontest::MakeMedia;
using conversiontest::Probe;
using testsupport::ProgramPath;
using testsupport::RunProcess;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every command that reads a media path refuses a FIFO and a device at once, with the
// reason, and the good files of the same command are still handled.
TEST(InputSafety, FifosAndDevicesAreRefusedEverywhereAPathIsRead) {
  testsupport::TempDir dir;
  const std::string good =
      MakeMedia(dir, "good.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"});
  const std::string fifo = (dir.path() / "pipe.mp4").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = (dir.path() / "out").string();
  fs::create_directories(out);
  const struct {
    std::string input;
    const char* kind;
  } inputs[] = {{fifo, "a FIFO"}, {"/dev/zero", "a character device"}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.input);
    const std::string reason = in.input + ": not a regular file (" + in.kind + ")";
    const struct {
      std::vector<std::string> argv;
      int exitCode;
    } commands[] = {
        {{"probe", good, in.input}, 1},
        {{"thumbnail", in.input, (dir.path() / "t.bmp").string()}, 1},
        {{"transcode", "-i", in.input, "-o", out + "/t.mp4"}, 1},
        {{"convert", "--format", "MP4", "--out", out, in.input, good}, 1},
    };
    for (const auto& c : commands) {
      SCOPED_TRACE(c.argv[0]);
      std::vector<std::string> argv = {ProgramPath("wizconv-cli")};
      argv.insert(argv.end(), c.argv.begin(), c.argv.end());
      const auto start = std::chrono::steady_clock::now();
      const auto r = RunProcess(argv, "", 60);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
  }
  // The good file of each convert run was converted; nothing else was written.
  EXPECT_TRUE(fs::exists(fs::path(out) / "good.mp4"));
  EXPECT_TRUE(fs::exists(fs::path(out) / "good(1).mp4"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

// A relative name holding a colon is a file, not a protocol, when such a file exists.
TEST(InputSafety, ARelativeNameWithAColonIsAFile) {
  testsupport::TempDir dir;
  MakeMedia(dir, "x:y.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"});
  const struct {
    std::vector<std::string> argv;
  } commands[] = {
      {{"probe", "x:y.mp4"}},
      {{"thumbnail", "x:y.mp4", "a:b.bmp"}},
      {{"transcode", "-i", "x:y.mp4", "-o", "c:d.avi"}},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.argv[0]);
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.str(),
                                     ProgramPath("wizconv-cli")};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "a:b.bmp"));
  EXPECT_EQ(conversiontest::StreamsOf(Probe((dir.path() / "c:d.avi").string()), "video").size(),
            1u);
}

// An input cut short while it is converted ends early without an error of its own: the
// job must fail instead of passing half a file off as the whole.
TEST(InputSafety, AnInputCutShortWhileConvertingFailsTheJob) {
  testsupport::TempDir dir;
  const std::string in = MakeMedia(dir, "long.ts",
                                   {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6",
                                    "-c:v", "mpeg2video", "-q:v", "2"});
  const std::string out = (dir.path() / "out.mp4").string();
  const auto size = fs::file_size(in);
  bool cut = false;
  // Read at its own pace ("re"), so the cut comes while the file is being read.
  const auto r = conversiontest::RunAndSignal(
      {ProgramPath("wizconv-cli"), "transcode", "re=1", "-i", in, "-o", out, "vcodec=mpeg4"},
      [&](const std::string& err) {
        static const std::regex frame("frame= *([0-9]+)");
        int last = 0;
        for (auto it = std::sregex_iterator(err.begin(), err.end(), frame);
             it != std::sregex_iterator(); ++it)
          last = std::stoi((*it)[1]);
        if (last < 25) return false;
        fs::resize_file(in, size / 3);
        cut = true;
        return true;
      },
      0, cut);
  ASSERT_TRUE(cut) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("became shorter while it was converted"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Names are outside text too: a file name holding an escape sequence and a line break
// reaches the terminal escaped, so it can neither retitle the terminal nor split the
// one-path-per-line output of convert into two lines.
TEST(InputSafety, ControlCharactersInNamesReachTheTerminalEscaped) {
  testsupport::TempDir dir;
  const std::string hostile = "clip\x1b]0;owned\x07\nsecond";
  const std::string good = MakeMedia(dir, hostile + ".mp4",
                                     {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1"});
  const std::string missing = (dir.path() / (hostile + "-gone.mp4")).string();
  const std::string out = (dir.path() / "out").string();
  fs::create_directories(out);
  const struct {
    std::vector<std::string> argv;
    int exitCode;
  } commands[] = {
      {{"convert", "--format", "MP3", "--out", out, good}, 0},
      {{"convert", "--format", "MP3", "--out", out, missing}, 1},
      {{"probe", missing}, 1},
      {{"thumbnail", missing, (dir.path() / "t.bmp").string()}, 1},
      {{"transcode", "-i", missing, "-o", out + "/t.mp3"}, 1},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.argv[0] + " " + std::to_string(c.exitCode));
    std::vector<std::string> argv = {ProgramPath("wizconv-cli")};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const auto r = RunProcess(argv, "", 60);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string* text : {&r.out, &r.err}) {
      EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
      EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    EXPECT_NE((r.out + r.err).find("clip\\x1B]0;owned\\x07\\x0Asecond"), std::string::npos)
        << r.out << r.err;
    if (c.exitCode == 0) {
      // One line naming the output, which exists under its real name.
      ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      EXPECT_TRUE(fs::exists(fs::path(out) / (hostile + ".mp3")));
    }
  }
}
