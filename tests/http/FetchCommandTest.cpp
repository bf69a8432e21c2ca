// wizconv-cli fetch against a loopback server: exit codes, the body in the file
// or on standard output, the page of an HTTP error, and Ctrl+C followed by
// --resume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "HttpTestSupport.h"
#include "TestSupport.h"

using namespace httptest;
using namespace std::chrono_literals;

namespace {

// Results of one CLI run: the exit code plus everything written to standard output and standard
// error.
struct CliRun {
  int exitCode = -1;
  std::string out, err;
};

class FetchCommandTest : public ::testing::Test {
 protected:
  // The test is skipped when the CLI binary is absent. The body is 300000 pattern bytes served by
  // both /file and /slow.
  void SetUp() override {
    cli = testsupport::RuntimeDir() / "wizconv-cli";
    if (!std::filesystem::exists(cli)) GTEST_SKIP() << "wizconv-cli is not built: " << cli;
    body = PatternBytes(300000, 21);
    server.server.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Accept-Ranges", "bytes");
      res.set_content(body, "application/octet-stream");
    });
    server.server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      // The first call writes 16 bytes and the next ends the stream, so the response has no
      // Content-Length.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset == 0)
          sink.write("no length given\n", 16);
        else
          sink.done();
        return true;
      });
    });
    server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such video\n", "text/plain");
    });
    // A server's page is outside text: its escape sequences must not reach the terminal.
    server.server.Get("/hostile", [](const httplib::Request&, httplib::Response& res) {
      res.status = 403;
      res.set_content("denied\x1b]0;owned\x07\r\nline two\n", "text/plain");
    });
    // 100000 bytes at once, then silence until the server stops.
    server.server.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Accept-Ranges", "bytes");
      // A request carrying Range gets the whole body at once, which is what lets the resumed run
      // finish.
      if (req.has_header("Range")) {
        res.set_content(body, "application/octet-stream");
        return;
      }
      // The declared length is the full body, but only 100000 bytes are sent before the provider
      // stalls and then returns false, so the client sees a transfer that stops partway.
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   sink.write(body.data(), 100000);
                                   return true;
                                 }
                                 server.stall(30000);
                                 return false;
                               });
    });
  }

  // Start forks; the child sends stdout and stderr to files and execs "wizconv-cli fetch" with
  // args, exiting 127 if exec fails. args is copied because execv needs non-const char pointers.
  // The parent returns at once, so a test can signal the running child.
  pid_t Start(const std::vector<std::string>& args) {
    outPath = dir.path() / "stdout.txt";
    errPath = dir.path() / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      std::string program = cli.string(), command = "fetch";
      argv.push_back(program.data());
      argv.push_back(command.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }
  CliRun Finish(pid_t pid) {
    CliRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal maps to 128 plus its number, as shells report it, so an unhandled SIGINT
    // would read 130 and not the CLI's own 3.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testsupport::ReadFile(outPath);
    r.err = testsupport::ReadFile(errPath);
    return r;
  }
  CliRun Run(const std::vector<std::string>& args) { return Finish(Start(args)); }

  std::filesystem::path cli, outPath, errPath;
  std::string body;
  TestServer server;
  testsupport::TempDir dir;
};

TEST_F(FetchCommandTest, ExitCodeTable) {
  // The port of a server that was started and then destroyed has nothing listening on it, which
  // yields the "cannot reach" case.
  int closedPort;
  {
    TestServer gone;
    closedPort = gone.port();
  }
  const auto file = (dir.path() / "video.bin").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string inErr;
  };
  // Exit codes: 0 success, 1 HTTP error with its page on stderr, 2 unreachable, 5 unwritable
  // output, 64 usage (no URL, reversed range, --resume without -o). Stdout stays empty throughout,
  // and the hostile page's ESC and BEL arrive as escaped text with \r\n reduced to \n.
  const Case cases[] = {
      {{server.url("/file"), "-o", file}, 0, "done: 300000 bytes"},
      {{server.url("/missing")}, 1, "no such video"},
      {{server.url("/hostile")}, 1, "denied\\x1B]0;owned\\x07\nline two\n"},
      // An output that cannot be created is an error, never a body on standard output.
      {{server.url("/chunked"), "-o", (dir.path() / "no" / "such" / "x").string()},
       5,
       "cannot write"},
      {{server.url("/file"), "-o", (dir.path() / "no" / "such" / "x").string()},
       5,
       "cannot write"},
      {{"http://127.0.0.1:" + std::to_string(closedPort) + "/x"}, 2, "cannot reach"},
      {{}, 64, "usage"},
      {{server.url("/file"), "--range", "9-3"}, 64, "usage"},
      {{server.url("/file"), "--resume"}, 64, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    const CliRun r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Only the first case writes this file, so it must hold the whole body.
  EXPECT_TRUE(testsupport::ReadFile(file) == body);
}

TEST_F(FetchCommandTest, BodyGoesToStandardOutputAndHeadersToStandardError) {
  const CliRun r = Run({server.url("/file"), "--range", "10-19"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The range 10-19 is inclusive: 10 bytes from offset 10, with the 206 status and Content-Range
  // header on stderr.
  EXPECT_TRUE(r.out == body.substr(10, 10));
  EXPECT_NE(r.err.find("HTTP/1.1 206"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Content-Range: bytes 10-19/300000"), std::string::npos) << r.err;
}

TEST_F(FetchCommandTest, CtrlCKeepsThePartialFileAndResumeCompletesIt) {
  const auto file = (dir.path() / "slow.bin").string();
  const pid_t pid = Start({server.url("/slow"), "-o", file});
  // Wait until the first whole block (64 KiB) is on disk.
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    // With an error_code, file_size returns the largest uintmax_t on failure, which passes the
    // size test; so !ec is what keeps a missing file from ending the wait. The loop gives up after
    // 400 polls of 10 ms.
    if (std::filesystem::file_size(file, ec) >= 65536 && !ec) break;
    std::this_thread::sleep_for(10ms);
  }
  // After SIGINT the CLI exits 3 and keeps a non-empty partial file; a run with --resume must then
  // leave the file equal to the body.
  kill(pid, SIGINT);
  const CliRun aborted = Finish(pid);
  EXPECT_EQ(aborted.exitCode, 3) << aborted.err;
  EXPECT_NE(aborted.err.find("kept for --resume"), std::string::npos) << aborted.err;
  const auto partial = std::filesystem::file_size(file);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, body.size());

  const CliRun resumed = Run({server.url("/slow"), "-o", file, "--resume"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_TRUE(testsupport::ReadFile(file) == body);
}

TEST_F(FetchCommandTest, StallEndsTheTransferAndKeepsEveryByteThatArrived) {
  const auto file = (dir.path() / "stalled.bin").string();
  const auto start = std::chrono::steady_clock::now();
  // With --stall 0.5, half a second without data ends the run with code 4, well within the 5 s
  // bound, and all 100000 bytes received stay in the file.
  const CliRun r = Run({server.url("/slow"), "-o", file, "--stall", "0.5"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("no data for 0.5 s"), std::string::npos) << r.err;
  // 100000 bytes: one whole block of 64 KiB and the rest of the block that never filled.
  EXPECT_TRUE(testsupport::ReadFile(file) == body.substr(0, 100000));
  // A negative number, text, a malformed number or an empty string for --stall is a usage error,
  // code 64.
  for (const char* bad : {"-1", "x", "1.2.3", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run({server.url("/file"), "--stall", bad}).exitCode, 64);
  }
}

}  // namespace
