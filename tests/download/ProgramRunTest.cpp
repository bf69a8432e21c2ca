// Running an outside program: its arguments reach it as they are, its output is collected
// within the limits, and a program that hangs or answers too much is killed with what it
// started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "core/MainThread.h"
#include "download/ProgramRun.h"

using namespace download;
using namespace std::chrono_literals;

namespace {

std::string script(const testsupport::TempDir& dir, const std::string& name,
                   const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body).string();
  ::chmod(path.c_str(), 0755);
  return path;
}

bool processGone(const std::string& pidFile) {
  std::ifstream in(pidFile);
  pid_t pid = 0;
  in >> pid;
  return pid > 0 && testsupport::ProcessEnds(pid);
}

}  // namespace

TEST(ProgramRunTest, ArgumentsReachTheProgramAsTheyAreAndItsAnswerComesBack) {
  testsupport::TempDir dir;
  const std::string echo = script(dir, "echo-args",
                                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                                  "echo 'ERROR: something' >&2\nexit 3\n");
  const ProgramResult r = RunProgram(
      echo, {"--", "http://a/b?c=1&d=2;$(touch x)", "'quoted' \"x\"", "-o", ""}, 10s, 1 << 20);
  EXPECT_EQ(r.How, ProgramResult::End::Exited);
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_EQ(r.Output, "[--]\n[http://a/b?c=1&d=2;$(touch x)]\n['quoted' \"x\"]\n[-o]\n[]\n");
  EXPECT_EQ(r.Errors, "ERROR: something\n");
  EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(ProgramRunTest, LimitsAndCancelKillTheProgramAndWhatItStarted) {
  testsupport::TempDir dir;
  // The program starts a child that would outlive it: the whole group goes.
  const std::string hang = script(dir, "hang", "sleep 300 &\necho $! > \"$1\"\nwait\n");
  const std::string talk = script(dir, "talk", "sleep 300 &\necho $! > \"$1\"\nyes\n");
  {
    SCOPED_TRACE("time limit");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram(hang, {dir.str() + "/pid1"}, 700ms, 1 << 20);
    EXPECT_EQ(r.How, ProgramResult::End::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(processGone(dir.str() + "/pid1"));
  }
  {
    SCOPED_TRACE("output limit");
    const ProgramResult r = RunProgram(talk, {dir.str() + "/pid2"}, 20s, 100000);
    EXPECT_EQ(r.How, ProgramResult::End::OutputTooLarge);
    EXPECT_LE(r.Output.size(), 100000u);
    EXPECT_TRUE(processGone(dir.str() + "/pid2"));
  }
  {
    SCOPED_TRACE("cancel through the main thread's object");
    core::MainThread::SetCurrentAsMain();
    ProgramRun run;
    std::optional<ProgramResult> result;
    ASSERT_TRUE(run.Start(hang, {dir.str() + "/pid3"}, [&](ProgramResult r) { result = r; }));
    EXPECT_FALSE(run.Start(hang, {}, nullptr));  // one at a time
    while (!std::filesystem::exists(dir.str() + "/pid3")) std::this_thread::sleep_for(10ms);
    run.Cancel();
    ASSERT_TRUE(core::MainThread::WaitWhileServing([&] { return result.has_value(); }, 5s));
    EXPECT_EQ(result->How, ProgramResult::End::Cancelled);
    EXPECT_FALSE(run.Running());
    EXPECT_TRUE(processGone(dir.str() + "/pid3"));
  }
}

TEST(ProgramRunTest, AMissingOrUnusableProgramSaysWhy) {
  testsupport::TempDir dir;
  const std::string notExecutable = dir.write("plain", "#!/bin/sh\necho hi\n").string();
  EXPECT_EQ(FindProgram("plain", dir.str()), "");
  EXPECT_EQ(FindProgram(notExecutable, ""), "");
  EXPECT_EQ(FindProgram("sh", "/nonexistent:/bin:/usr/bin"), "/bin/sh");
  EXPECT_EQ(FindProgram("no-such-program-here", "/bin:/usr/bin"), "");
  const ProgramResult r = RunProgram(notExecutable, {}, 5s, 1000);
  EXPECT_EQ(r.How, ProgramResult::End::NotStarted);
  EXPECT_FALSE(r.Why.empty());
}

// A program that printed its answer and exited, but left a helper holding its output open:
// the answer and the exit status are the program's, taken a moment after it exited, and
// the helper goes with the rest of the group.
TEST(ProgramRunTest, AProgramThatExitedIsDoneThoughAHelperItLeftHoldsItsOutput) {
  testsupport::TempDir dir;
  const std::string leaves = script(dir, "leaves-helper",
                                    "echo '{\"answer\": 1}'\nsleep 100 &\necho $! > \"$1\"\n"
                                    "echo done >&2\nexit $2\n");
  for (const int exitCode : {0, 4}) {
    SCOPED_TRACE(exitCode);
    const std::string pidFile = dir.str() + "/helper" + std::to_string(exitCode);
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram(leaves, {pidFile, std::to_string(exitCode)}, 20s, 1 << 20);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.How, ProgramResult::End::Exited);
    EXPECT_EQ(r.ExitCode, exitCode);
    EXPECT_EQ(r.Output, "{\"answer\": 1}\n");
    EXPECT_EQ(r.Errors, "done\n");
    EXPECT_GE(took, 1s);  // the grace for output still on its way
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(processGone(pidFile));
  }
}
