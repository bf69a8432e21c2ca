// The copier program (wizconv-cli-all stream-copy) watched by the program that runs it: a
// copier that says nothing for the stall period (frozen, here by SIGSTOP) is killed and
// the copy fails saying so, and one that is slow but alive is left to finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "TestSite.h"
#include "TestSupport.h"
#include "download/ChildStreamCopy.h"

using namespace download;
using namespace testsite;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The copiers this process runs now.
std::set<int> Copiers() {
  std::set<int> found;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (int child; in >> child;) {
      std::ifstream cmd("/proc/" + std::to_string(child) + "/cmdline");
      const std::string words((std::istreambuf_iterator<char>(cmd)), {});
      if (words.find("stream-copy") != std::string::npos) found.insert(child);
    }
  }
  return found;
}

}  // namespace

TEST(CopierWatchdogTest, AFrozenCopierIsKilledAndASlowOneFinishes) {
  testsupport::TempDir dir;
  const fs::path www = dir.path() / "www", out = dir.path() / "out";
  fs::create_directories(www);
  fs::create_directories(out);
  MakeHls(www, 240, 4);
  // Each segment takes 700 ms to come: progress stops for a while between them.
  Site site(www, 700ms);
  for (const bool freeze : {true, false}) {
    SCOPED_TRACE(freeze ? "frozen by SIGSTOP" : "slow but alive");
    ChildStreamCopy copy(testsupport::ProgramPath("wizconv-cli-all"));
    StreamCopyRequest request;
    request.Sources = {StreamSource{site.Url("/v240.m3u8"), {}, {}, false, {}}};
    request.Output = (out / "film.mp4.part").string();
    request.Format = "mp4";
    request.StallPeriod = 2500ms;
    std::atomic<int> progress{0};
    StreamCopyReports reports;
    reports.Progress = [&](int64_t, int64_t, int64_t) { ++progress; };
    StreamCopyResult result;
    std::atomic<bool> done{false};
    std::thread runner([&] {
      result = copy.Run(request, reports);
      done = true;
    });
    std::set<int> frozen;
    auto frozenAt = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      if (freeze && frozen.empty() && progress > 0) {
        frozen = Copiers();
        for (int pid : frozen) ::kill(pid, SIGSTOP);
        frozenAt = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!done) {
      for (int pid : frozen) ::kill(pid, SIGKILL);
      copy.Stop();
    }
    runner.join();
    ASSERT_TRUE(done.load());
    if (freeze) {
      ASSERT_FALSE(frozen.empty());
      EXPECT_FALSE(result.Complete);
      EXPECT_NE(result.Error.find("the stream copier stopped answering"), std::string::npos)
          << result.Error;
      EXPECT_LT(std::chrono::steady_clock::now() - frozenAt, 10s);
      for (int pid : frozen) EXPECT_TRUE(testsupport::ProcessEnds(pid, 5000)) << pid;
      // The temporary file it was writing is gone with it.
      EXPECT_EQ(FilesIn(out), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(result.Complete) << result.Error;
      EXPECT_NEAR(Duration(Probe(request.Output)), 4.0, 0.3);
    }
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
  }
}
