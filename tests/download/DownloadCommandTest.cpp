// wizconv-cli download against the stand-in service: the same run as the window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "StandInService.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ProcessResult;

namespace testsupport {
// RunProcess runs argv with the given standard input and time limit, calling watch with the pid
// and the output so far.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds,
                         const std::function<void(int pid, const ProcessResult& soFar)>& watch);
std::string ProgramPath(const std::string& name);
}  // namespace testsupport

namespace {

ProcessResult download(standin::Service& s, const std::vector<std::string>& args,
                       const std::function<void(int, const ProcessResult&)>& watch = nullptr) {
  std::vector<std::string> argv = {testsupport::ProgramPath("wizconv-cli"), "download",
                                   "--service", s.Domain()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProcess(argv, "", 60, watch);
}

// Splits on '\n' without an empty last line: "a\nb\n" gives {"a", "b"}, "" gives nothing, and
// "a\n\nb" keeps the empty middle line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// Static, so the clip is made once and shared by every test.
const std::string& clip() {
  static const std::string bytes = standin::Clip("clip.mp4");
  return bytes;
}

}  // namespace

TEST(DownloadCommandTest, SavesEveryEntryPrintsThePathsAndTellsFailuresByItsExitCode) {
  standin::Service s;
  s.Add({"a", "Alpha: one", {{18, clip()}}});
  standin::Video broken{"b", "Broken", {}};
  broken.broken = {18, 35};
  s.Add(broken);
  s.Add({"c", "Gamma", {{35, clip()}}});
  testsupport::TempDir out;
  const std::string folder = out.str() + "/new/sub";

  // The folder new/sub does not exist yet and must be created; the colon of "Alpha: one" becomes
  // an underscore, and Gamma's format 35 saves as .flv.
  const ProcessResult all = download(s, {"--out", folder, s.WatchUrl("a"), s.WatchUrl("c")});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(linesOf(all.out),
            (std::vector<std::string>{folder + "/Alpha_ one.mp4", folder + "/Gamma.flv"}));
  EXPECT_NE(all.err.find("总文件：2  成功：2  失败：0"), std::string::npos) << all.err;
  // One line per report of the file: status, size, speed, percent and time left.
  EXPECT_NE(all.err.find("[1/2] 正在下载...  "), std::string::npos) << all.err;
  EXPECT_NE(all.err.find(" KB/s  100%  "), std::string::npos) << all.err;
  EXPECT_EQ(testsupport::ReadFile(folder + "/Gamma.flv"), clip());

  // a is already on disk, so it is saved as "Alpha_ one(1).mp4"; the repeated a is refused as
  // already listed and not counted, so the total is 2, and b's failure gives exit code 1.
  const ProcessResult some =
      download(s, {"--out", folder, s.WatchUrl("a"), s.WatchUrl("b"), s.WatchUrl("a")});
  EXPECT_EQ(some.exitCode, 1) << some.err;
  EXPECT_EQ(linesOf(some.out), std::vector<std::string>{folder + "/Alpha_ one(1).mp4"});
  EXPECT_NE(some.err.find("这段视频已在下载列表中。"), std::string::npos);
  EXPECT_NE(some.err.find("总文件：2  成功：1  失败：1"), std::string::npos) << some.err;
  // A failure line carries its place in the run, the address and then the reason.
  EXPECT_NE(some.err.find("[2/2] 失败。 " + s.WatchUrl("b") + ": "), std::string::npos) << some.err;
}

TEST(DownloadCommandTest, QualityOptionsChooseTheAttempts) {
  const struct {
    std::vector<std::string> options;
    std::vector<int> itags;
    const char* file;
  } cases[] = {
      {{}, {18}, "V.mp4"},
      {{"--order", "default"}, {18}, "V.mp4"},
      {{"--order", "best"}, {37, 22}, "V.mp4"},
      {{"--default-quality"}, {5}, "V.flv"},
  };
  // A new service for each case makes VideoItags list only this run's requests: best tries 37,
  // which fails, then 22.
  for (const auto& c : cases) {
    standin::Service s;
    standin::Video v{"v", "V", {{5, clip()}, {18, clip()}, {22, clip()}}};
    v.broken = {37};
    s.Add(v);
    testsupport::TempDir out;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--out", out.str(), s.WatchUrl("v")});
    const ProcessResult r = download(s, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(s.VideoItags(), c.itags) << c.file;
    EXPECT_TRUE(fs::exists(out.path() / c.file)) << c.file;
  }
}

TEST(DownloadCommandTest, UsageErrorsExitWithTwoAndFetchNothing) {
  standin::Service s;
  s.Add({"a", "A", {{18, clip()}}});
  testsupport::TempDir out;
  // file is a plain file, so asking for file/sub as the output folder must fail.
  out.write("file", "x");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no address given"},
      {{"--order", "worst", s.WatchUrl("a")}, "--order is default or best"},
      {{"--bogus", s.WatchUrl("a")}, "unknown option --bogus"},
      {{"--out"}, "--out needs a value"},
      {{"--extractor", "/nonexistent/yt-dlp", s.WatchUrl("a"), "http://elsewhere.example/watch?v=a"},
       "这不是一个YouTube视频链接。"},
      {{"--extractor", "/bin/true", s.WatchUrl("a"), "ftp://elsewhere.example/a.mp4"},
       "这不是一个网址"},
      {{"--extractor"}, "--extractor needs a value"},
      {{"--out", out.str() + "/file/sub", s.WatchUrl("a")}, "cannot create the folder"},
  };
  // Each case must exit with 2, print nothing on the standard output, and name its problem in the
  // error text.
  for (const auto& c : cases) {
    const ProcessResult r = download(s, c.args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Checked once after all cases: no usage error may reach the service.
  EXPECT_TRUE(s.Requests().empty());
}

TEST(DownloadCommandTest, AnAddressOffTheServiceGoesToTheExtractorThatNamesIt) {
  standin::Service s;
  s.Add({"a", "A", {{18, clip()}}});
  testsupport::TempDir out;
  const std::string link = "http://" + s.Domain() + "/videoplayback?id=a&itag=18&signature=SIG18";
  out.write("answer.json", R"({"title": "From elsewhere", "formats": [{"format_id": "18",)"
                           R"( "ext": "mp4", "height": 360, "url": ")" + link + R"("}]})");
  const std::string extractor =
      out.write("extractor", "#!/bin/sh\ncat '" + out.str() + "/answer.json'\n").string();
  // The script must be executable to be run as the extractor.
  ASSERT_EQ(::chmod(extractor.c_str(), 0755), 0);
  const ProcessResult r = download(s, {"--out", out.str() + "/saved", "--extractor", extractor,
                                       "https://elsewhere.example/video/1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, out.str() + "/saved/From elsewhere.mp4\n");
  EXPECT_TRUE(testsupport::ReadFile(out.path() / "saved/From elsewhere.mp4") == clip());
}

TEST(DownloadCommandTest, CtrlCCancelsTheRunAndPrintsTheSummary) {
  standin::Service s;
  s.Add({"1", "One", {{18, clip()}}});
  standin::Video slow{"2", "Two", {{18, clip()}}};
  // Entry 2 waits 30 s before its body, so the run is still on it when SIGINT arrives; staying
  // under 20 s shows the cancel did not wait out the stall.
  slow.stallBeforeBodyMs = 30000;
  s.Add(slow);
  s.Add({"3", "Three", {{18, clip()}}});
  testsupport::TempDir out;
  bool sent = false;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r =
      download(s, {"--out", out.str(), s.WatchUrl("1"), s.WatchUrl("2"), s.WatchUrl("3")},
               [&](int pid, const ProcessResult& soFar) {
                 if (!sent && soFar.err.find("[2/3] 分析完毕") != std::string::npos) {
                   // watch is called many times, so sent keeps SIGINT to one signal.
                   sent = true;
                   ::kill(pid, SIGINT);
                 }
               });
  EXPECT_TRUE(sent);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // As convert and transcode do on Ctrl+C.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  // The entry under way and the one never reached did not fail.
  EXPECT_NE(r.err.find("总文件：3  成功：1  失败：0  未完成：2  (cancelled)"), std::string::npos)
      << r.err;
  EXPECT_EQ(linesOf(r.out), std::vector<std::string>{out.str() + "/One.mp4"});
  std::vector<std::string> files;
  // Only One.mp4 is in the folder, so the cancelled entry left no partial file.
  for (const auto& e : fs::directory_iterator(out.path())) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"One.mp4"});
}
