// Aborts, time-outs, wait mode, local files and addresses that cannot be fetched.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "http/HttpStreams.h"
#include "http/WinHTTP.h"

using namespace httptest;
using namespace std::chrono_literals;
using http::TWinHTTP;
using Clock = std::chrono::steady_clock;

namespace {

// Fixture with a test server that has two silent routes. /stall goes quiet in the middle of the
// body, and /mute goes quiet before any answer.
class StopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::MainThread::SetCurrentAsMain();
    // Sends its headers and 10000 bytes of a 1 MB body, then says nothing for 30 s.
    server.server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // 1000000 bytes are announced, but only the first call writes, 10000 bytes. The next call
      // waits out the 30 s silence, then returns false, which makes the server library end the
      // response early.
      res.set_content_provider(1000000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   std::string part(10000, 's');
                                   sink.write(part.data(), part.size());
                                   return true;
                                 }
                                 server.stall(30000);
                                 return false;
                               });
    });
    // Says nothing at all, not even a status line, for 30 s.
    server.server.Get("/mute", [this](const httplib::Request&, httplib::Response& res) {
      // The wait comes before set_content, so no status line is sent during it.
      server.stall(30000);
      res.set_content("late", "text/plain");
    });
  }
  // Starts a transfer of /stall and serves the main thread until 10000 bytes are in.
  void StartStalled(TWinHTTP& h, Recorder& r) {
    r.attach(h);
    int64_t got = 0;
    // Keeps the latest byte count from the progress events.
    h.OnProgress = [&got](http::TCustomWinHTTP&, const std::string&, int64_t, int64_t bytesRead,
                          uint32_t, int32_t, uint8_t, float,
                          http::THttpStream*) { got = bytesRead; };
    h.URL = server.url("/stall");
    ASSERT_TRUE(h.StartTransfer());
    // The check waits for 8192, not 10000. Progress moves in 4096-byte blocks, so the 10000 bytes
    // show as two full blocks (8192), and 1808 bytes wait in the block buffer.
    ASSERT_TRUE(core::MainThread::WaitWhileServing([&] { return got >= 8192; }, 10s));
    // The predicate never holds, so this only serves events for 50 ms, by which time the server
    // has gone silent.
    core::MainThread::WaitWhileServing([] { return false; }, 50ms);  // let it go silent
  }
  TestServer server;
  testsupport::TempDir dir;
};

// The time is measured from the abort call to the Aborted event. It must stay under 100 ms while
// the server is silent for 30 s, so the test fails if the abort waits on the silent read.
TEST_F(StopTest, AbortOfASilentTransferEndsWithin100msAndKeepsOrDeletesThePartialFile) {
  for (bool deleteFile : {false, true}) {
    SCOPED_TRACE(deleteFile ? "delete" : "keep");
    TWinHTTP h;
    Recorder r;
    h.OutputFileName = (dir.path() / (deleteFile ? "gone.bin" : "kept.bin")).string();
    StartStalled(h, r);
    ASSERT_TRUE(h.IsBusy());
    const auto asked = Clock::now();
    // The second argument is false here, so the Aborted event arrives afterwards, through
    // WaitForEnd.
    h.AbortTransfer(deleteFile, false);
    ASSERT_TRUE(WaitForEnd(r, 5s));
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_EQ(r.events, (std::vector<std::string>{"Aborted"}));
    EXPECT_TRUE(WaitIdle(h, 2s));
    // The file exists exactly when deleteFile was false.
    EXPECT_EQ(std::filesystem::exists(h.OutputFileName), !deleteFile);
    if (!deleteFile) {
      // Everything that had arrived, the bytes of the block not yet complete too.
      EXPECT_EQ(std::filesystem::file_size(h.OutputFileName), 10000u);
    }
  }
}

TEST_F(StopTest, ImmediateAbortRaisesAbortedDuringTheCallAndLeavesTheObjectReusable) {
  TWinHTTP h;
  Recorder r;
  h.OutputFileName = (dir.path() / "now.bin").string();
  StartStalled(h, r);
  const auto asked = Clock::now();
  // With true as the second argument, Aborted is already recorded when the call returns, with no
  // serving of the main thread in between, and the object is idle.
  h.AbortTransfer(true, true);
  EXPECT_LT(Clock::now() - asked, 100ms);
  EXPECT_EQ(r.events, (std::vector<std::string>{"Aborted"}));
  EXPECT_FALSE(h.IsBusy());
  EXPECT_FALSE(std::filesystem::exists(h.OutputFileName));
  // Nothing of the stopped worker arrives later.
  core::MainThread::WaitWhileServing([] { return false; }, 100ms);
  EXPECT_EQ(r.events, (std::vector<std::string>{"Aborted"}));

  // A route is added to the running server for the second transfer.
  server.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("again", "text/plain");
  });
  Recorder again;
  again.attach(h);
  // Clears the output file and the OnProgress that StartStalled installed, so the second body goes
  // to memory and into again.body.
  h.OutputFileName.clear();
  h.OnProgress = nullptr;
  h.URL = server.url("/ok");
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(again));
  EXPECT_EQ(again.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(again.body, "again");
}

TEST_F(StopTest, ImmediateAbortFromInsideOnProgressNeitherHangsNorFreesTheStreamInUse) {
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  int64_t sizeAfterAbort = -1;
  h.OnProgress = [&](http::TCustomWinHTTP& sender, const std::string&, int64_t, int64_t, uint32_t,
                     int32_t, uint8_t, float, http::THttpStream* stream) {
    // A second progress call after the abort is recorded, which would break the events check.
    if (sizeAfterAbort >= 0) {
      r.events.push_back("ProgressAfterAbort");
      return;
    }
    // After this immediate abort, the handler still reads the stream it was passed, and that read
    // must stay valid.
    sender.AbortTransfer(false, true);
    sizeAfterAbort = stream->Size();  // still valid while this handler runs
  };
  h.URL = server.url("/stall");
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(r, 5s));
  core::MainThread::WaitWhileServing([] { return false; }, 100ms);
  EXPECT_EQ(r.events, (std::vector<std::string>{"Aborted"}));
  // 4096 is one full block: the first progress event comes with the first completed block.
  EXPECT_EQ(sizeAfterAbort, 4096);
  EXPECT_FALSE(h.IsBusy());
  // The object starts again.
  Recorder again;
  again.attach(h);
  h.OnProgress = nullptr;
  // A file address that does not exist ends at once in HTTPError then AnyError, which shows the
  // object starts again without the server.
  h.URL = "file:///nonexistent-wizconv-file";
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(again));
  EXPECT_EQ(again.events, (std::vector<std::string>{"HTTPError", "AnyError"}));
}

// Both abort modes on an idle object must raise no event within 30 ms of serving.
TEST_F(StopTest, AbortWhileIdleDoesNothing) {
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  h.AbortTransfer(true, false);
  h.AbortTransfer(true, true);
  core::MainThread::WaitWhileServing([] { return false; }, 30ms);
  EXPECT_TRUE(r.events.empty());
}

TEST_F(StopTest, AbortBeforeAnyAnswerEndsWithin100ms) {
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  h.URL = server.url("/mute");
  ASSERT_TRUE(h.StartTransfer());
  // 150 ms lets the worker connect and wait on /mute, which never answers.
  core::MainThread::WaitWhileServing([] { return false; }, 150ms);
  const auto asked = Clock::now();
  h.AbortTransfer(false, false);
  ASSERT_TRUE(WaitForEnd(r, 5s));
  EXPECT_LT(Clock::now() - asked, 100ms);
  EXPECT_EQ(r.events, (std::vector<std::string>{"Aborted"}));
}

// A silent server meets the receive time-out: before the answer there was no response,
// during the body the connection is lost.
TEST_F(StopTest, ReceiveTimeoutTable) {
  struct Case {
    const char* path;
    std::vector<std::string> events;
  };
  // With a 300 ms receive time-out, each run must take at least 300 ms and under 1500 ms. /mute
  // gave no status line, so it fails as HostUnreachable. /stall had started its body, so it fails
  // as ConnLost.
  for (const Case& c :
       {Case{"/mute", {"HostUnreachable", "AnyError"}}, Case{"/stall", {"ConnLost", "AnyError"}}}) {
    SCOPED_TRACE(c.path);
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = server.url(c.path);
    h.Timeouts.ReceiveTimeout = 300;
    const auto started = Clock::now();
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r, 10s));
    const auto took = Clock::now() - started;
    EXPECT_EQ(r.events, c.events);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_TRUE(WaitIdle(h));
  }
}

// Both start calls return false while the stalled transfer runs. It stays busy and reports nothing
// until it is aborted.
TEST_F(StopTest, SecondStartWhileBusyIsRefusedAndChangesNothing) {
  TWinHTTP h;
  Recorder r;
  StartStalled(h, r);
  EXPECT_FALSE(h.StartTransfer());
  EXPECT_FALSE(h.StartTransferRange(5, 10));
  EXPECT_TRUE(h.IsBusy());
  EXPECT_TRUE(r.events.empty());
  h.AbortTransfer(false, false);
  ASSERT_TRUE(WaitForEnd(r, 5s));
  EXPECT_EQ(r.events, (std::vector<std::string>{"Aborted"}));
}

TEST_F(StopTest, StartFromInsideACompletionEventIsRefused) {
  server.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  // This starts true, so the test also fails if OnDone never ran.
  bool restarted = true;
  h.OnDone = [&](http::TCustomWinHTTP& sender, const std::string&, int64_t, http::THttpStream*) {
    restarted = sender.StartTransfer();
    r.events.push_back("Done");
  };
  h.URL = server.url("/ok");
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(r));
  EXPECT_FALSE(restarted);
  ASSERT_TRUE(WaitIdle(h));
  // After the end the object starts again. The second WaitIdle lets that transfer end within the
  // test.
  EXPECT_TRUE(h.StartTransfer());  // once completed, it starts again
  ASSERT_TRUE(WaitIdle(h));
}

TEST_F(StopTest, WaitModeReturnsAfterTheEndAndServesTheEventsMeanwhile) {
  server.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(20000, 'w'), "text/plain");
  });
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  r.recordProgress(h);
  h.URL = server.url("/ok");
  // true makes this call wait: Done is already recorded when it returns.
  ASSERT_TRUE(h.StartTransfer(true));
  EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
  // 20000 bytes are four 4096-byte blocks (16384) and a 3616-byte rest, giving 5 progress events.
  EXPECT_EQ(r.progress.size(), 5u);
  EXPECT_FALSE(h.IsBusy());
  EXPECT_FALSE(h.WaitThread);  // the forced wait was for that call only
}

// The wait lasts 200 ms, shorter than the 600 ms receive time-out on /mute, and the handler is
// asked once. Terminating makes the start return false, leaves the object idle and silences the
// worker. Going on returns true, and the transfer later meets its receive time-out.
TEST_F(StopTest, WaitTimeoutTable) {
  for (bool terminate : {true, false}) {
    SCOPED_TRACE(terminate ? "terminate" : "go on");
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    int asked = 0;
    h.OnWaitTimeoutExpired = [&](http::TCustomWinHTTP&, bool& terminateThread) {
      ++asked;
      terminateThread = terminate;
    };
    h.URL = server.url("/mute");
    h.Timeouts.ReceiveTimeout = 600;
    h.WaitTimeout = 200;
    const auto started = Clock::now();
    EXPECT_EQ(h.StartTransfer(true), !terminate);
    // Under 500 ms, so the call returned at the 200 ms wait and not at the 600 ms receive
    // time-out.
    EXPECT_LT(Clock::now() - started, 500ms);
    EXPECT_EQ(asked, 1);
    if (terminate) {
      EXPECT_FALSE(h.IsBusy());
      // 700 ms runs past the 600 ms receive time-out, when a worker that went on would have
      // reported.
      core::MainThread::WaitWhileServing([] { return false; }, 700ms);
      EXPECT_TRUE(r.events.empty());  // the stopped worker reports nothing
    } else {
      ASSERT_TRUE(WaitForEnd(r, 5s));  // it went on and met its receive time-out
      EXPECT_EQ(r.events, (std::vector<std::string>{"HostUnreachable", "AnyError"}));
    }
    ASSERT_TRUE(WaitIdle(h));
    // Either way the object can start again.
    h.WaitTimeout = 0;
    h.URL = "file:///nonexistent-wizconv-file";
    Recorder again;
    again.attach(h);
    EXPECT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(again));
    EXPECT_EQ(again.events, (std::vector<std::string>{"HTTPError", "AnyError"}));
    ASSERT_TRUE(WaitIdle(h));
  }
}

class LocalFileTest : public ::testing::Test {
 protected:
  void SetUp() override { core::MainThread::SetCurrentAsMain(); }
  testsupport::TempDir dir;
};

// The file name holds a space, addressed as %20, which must be decoded to find the file. Start
// position 4000 gives the body from byte 4000, while fileSize still reports all 10000 bytes. Range
// fields have no effect on file addresses. A missing file and a folder both end in HTTPError 404,
// with fileSize -1 and an empty body.
TEST_F(LocalFileTest, FileAddressTable) {
  const std::string content = PatternBytes(10000, 5);
  const auto source = dir.write("my file.bin", content);
  const std::string address = "file://" + dir.str() + "/my%20file.bin";
  struct Case {
    const char* name;
    std::string url;
    uint32_t startPos;
    bool range;
    std::vector<std::string> events;
    std::string body;
    int64_t fileSize;
  };
  const Case cases[] = {
      {"whole file", address, 0, false, {"Done"}, content, 10000},
      {"from a start position", address, 4000, false, {"Done"}, content.substr(4000), 10000},
      {"Range does not apply", address, 0, true, {"Done"}, content, 10000},
      {"missing file",
       "file://" + dir.str() + "/nope.bin",
       0,
       false,
       {"HTTPError", "AnyError"},
       "",
       -1},
      {"a folder", "file://" + dir.str(), 0, false, {"HTTPError", "AnyError"}, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = c.url;
    if (c.range) {
      h.Range.StartRange = 10;
      h.Range.EndRange = 20;
    }
    // Each case passes its own start position and 0 as the second argument.
    ASSERT_TRUE(h.StartTransferRange(c.startPos, 0));
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_EQ(r.events, c.events);
    EXPECT_TRUE(r.body == c.body);
    EXPECT_EQ(r.fileSize, c.fileSize);
    if (c.events.front() == "HTTPError") {
      EXPECT_EQ(r.httpError, 404);
    }
    EXPECT_TRUE(WaitIdle(h));
  }
}

// The source is also named as the output. The run must end in AnyError then OutputFileError, and
// the file must still hold all 3000 original bytes.
TEST_F(LocalFileTest, CopyingAFileOntoItselfIsRefusedAndTheFileKept) {
  const std::string content = PatternBytes(3000);
  const auto source = dir.write("self.bin", content);
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  h.URL = "file://" + source.string();
  h.OutputFileName = source.string();
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(r));
  EXPECT_EQ(r.events, (std::vector<std::string>{"AnyError", "OutputFileError"}));
  EXPECT_TRUE(testsupport::ReadFile(source) == content);
}

// An output file that cannot be created is an output error, whether a length was
// announced or not: the body never goes silently into memory instead.
TEST_F(LocalFileTest, OutputFileThatCannotBeCreatedTable) {
  TestServer server;
  server.server.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("abc", "text/plain");
  });
  server.server.Get("/unsized", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // The call at offset 0 writes the 3 bytes, and the next call (offset 3) ends the body, so no
      // length is announced.
      if (offset == 0)
        sink.write("abc", 3);
      else
        sink.done();
      return true;
    });
  });
  struct Case {
    std::string url;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {server.url("/sized"), {"AnyError", "OutputFileError"}},
      {server.url("/unsized"), {"AnyError", "OutputFileError"}},
      {"file://" + dir.write("in.bin", "abc").string(), {"AnyError", "OutputFileError"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = c.url;
    // The parent folder does not exist, so creating the file fails for every source.
    h.OutputFileName = (dir.path() / "no-such-folder" / "out.bin").string();
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_EQ(r.events, c.events);
    EXPECT_NE(h.LastErrorText().find("cannot create"), std::string::npos) << h.LastErrorText();
    EXPECT_TRUE(WaitIdle(h));
  }
}

// Addresses that cannot be fetched end in a failure event, never in a crash or a success.
TEST(BadAddressTest, EachEndsInAClearFailure) {
  // The catch-all route answers every path with 404, so addresses that reach the server end in
  // HTTPError.
  core::MainThread::SetCurrentAsMain();
  TestServer server;
  server.server.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nothing here", "text/plain");
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // A port nobody listens on.
  int closedPort;
  {
    // The server is gone when this block ends, so nothing listens on its port.
    TestServer gone;
    closedPort = gone.port();
  }
  struct Case {
    std::string url;
    std::string firstEvent;
  };
  // Malformed addresses, an out-of-range port (99999), a closed port, an unknown scheme, a
  // 3000-character path and a remote file host are expected to fail as HostUnreachable. Control
  // bytes, a bad escape and non-UTF-8 bytes are expected to end in HTTPError.
  const std::vector<Case> cases = {
      {"", "HostUnreachable"},
      {"http://", "HostUnreachable"},
      {"://nothing", "HostUnreachable"},
      {"ht tp://example.invalid/", "HostUnreachable"},
      {"http://exa mple.invalid/", "HostUnreachable"},
      {"http://127.0.0.1:99999/", "HostUnreachable"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "HostUnreachable"},
      {"http://host\x07name/", "HostUnreachable"},
      {"gopher://127.0.0.1/", "HostUnreachable"},
      {base + "/" + std::string(3000, 'p'), "HostUnreachable"},
      {base + "/a\x01\x02b\tc", "HTTPError"},
      {base + "/%zz%", "HTTPError"},
      {base + "/\xff\xfe", "HTTPError"},
      {"file://remote.host/etc/hostname", "HostUnreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 80));
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = c.url;
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0], c.firstEvent);
    EXPECT_EQ(r.events[1], "AnyError");
    // With no answer there is no status, so StatusCode is -1, yet the error text must say
    // something.
    if (c.firstEvent == "HostUnreachable") {
      EXPECT_EQ(h.StatusCode(), -1);
      EXPECT_FALSE(h.LastErrorText().empty());
    }
    EXPECT_TRUE(WaitIdle(h));
  }
}

// The proxy named in the settings gets the request, asks for its credentials and is given
// them by the handler.
TEST(ProxyTest, ProxyAuthenticationIsAnsweredByTheHandler) {
  // The target host example.invalid is never looked up. Only the proxy is contacted. It answers
  // 407 until Proxy-Authorization carries the expected value, so two requests reach it: one
  // without credentials and one with them.
  core::MainThread::SetCurrentAsMain();
  TestServer proxy;
  std::vector<std::string> targets;
  proxy.server.Get(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
    targets.push_back(req.target);
    // "Basic " + base64("px:pw")
    if (req.get_header_value("Proxy-Authorization") != "Basic cHg6cHc=") {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      return;
    }
    res.set_content("via proxy", "text/plain");
  });
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  int asked = 0;
  h.OnProxyAuthenticationRequest = [&](http::TCustomWinHTTP&, std::string& user,
                                       std::string& password, bool& tryAgain) {
    // The handler must run on the main thread, not on the worker.
    EXPECT_TRUE(core::MainThread::IsMainThread());
    ++asked;
    user = "px";
    password = "pw";
    // Only the first call asks for a retry, so a repeated 407 would end the transfer instead of
    // looping.
    tryAgain = asked == 1;
  };
  h.Proxy.AccessType = http::atUseProxy;
  h.Proxy.ProxyServer = "127.0.0.1";
  h.Proxy.ProxyPort = proxy.port();
  h.Proxy.ProxyBypass = "";
  h.URL = "http://example.invalid/page";
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(r));
  EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(r.body, "via proxy");
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(targets.size(), 2u);
  // The request line carries the full URL, in the absolute form used for requests through a proxy.
  EXPECT_EQ(targets[0], "http://example.invalid/page");
}

// A file system that takes no more than `bytes` of any file, as a full disk does: writes
// past it fail (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  // Saves the current limit and signal handler, ignores SIGXFSZ, then lowers only the soft limit.
  // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
  // process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Restores both, so the limit covers only this object's scope.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = SIG_DFL;
};

// Sizes are compared first, so a longer part is simply not a prefix. An empty part is a prefix of
// anything.
bool IsPrefixOf(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// The output file gathers small writes into larger ones: what is read, measured or left
// on disk is always exactly what was written, in its order.
TEST(FileStreamTest, GatheredWritesReadBackAsWrittenWhateverComesBetween) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "out.bin").string();
  const std::string data = PatternBytes(2 * 1024 * 1024, 3);
  http::TWinHTTPFileStream file(path, true);
  ASSERT_TRUE(file.IsOpen());
  // Pieces as a transfer gives them, and some larger than one gathered write.
  const size_t pieces[] = {1, 16384, 16384, 100, 300000, 16384, 262144, 5, 700000, 16384};
  size_t at = 0;
  for (size_t n : pieces) {
    ASSERT_TRUE(file.Write(data.data() + at, n));
    at += n;
    // Size and Position already count bytes still held in the gathering buffer.
    EXPECT_EQ(file.Size(), static_cast<int64_t>(at));
    EXPECT_EQ(file.Position(), static_cast<int64_t>(at));
  }
  // A read from the start sees every byte written so far; writing then goes on at the end.
  ASSERT_TRUE(file.Seek(0));
  std::string back(at, '\0');
  ASSERT_EQ(file.Read(back.data(), back.size()), at);
  EXPECT_TRUE(back == data.substr(0, at));
  // After the read the position is at the end, so this write appends.
  ASSERT_TRUE(file.Write(data.data() + at, 4000));
  at += 4000;
  ASSERT_TRUE(file.Flush());
  // After Flush, the file on disk matches everything written so far.
  EXPECT_TRUE(testsupport::ReadFile(path) == data.substr(0, at));
  ASSERT_TRUE(file.Write(data.data() + at, 777));
  at += 777;
  // Close writes out the last 777 bytes.
  file.Close();
  EXPECT_TRUE(testsupport::ReadFile(path) == data.substr(0, at));
}

TEST(FileStreamTest, AfterAWriteFailsEveryLaterOneFailsAndTheFileStaysAPrefix) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "out.bin").string();
  const std::string data = PatternBytes(1024 * 1024, 4);
  http::TWinHTTPFileStream file(path, true);
  ASSERT_TRUE(file.IsOpen());
  size_t at = 0;
  {
    FileSizeLimit limit(100000);
    bool failed = false;
    // Six 16384-byte pieces fit (98304 bytes), and the seventh would pass 100000. Because writes
    // are gathered, the failure may show only on a later write or at Flush, hence the Flush when
    // no write failed. The loop's increment still runs after the failing write, so at already
    // points past it.
    for (; at + 16384 <= data.size() && !failed; at += 16384)
      failed = !file.Write(data.data() + at, 16384);
    if (!failed) failed = !file.Flush();
    EXPECT_TRUE(failed);
  }
  // Room again: still nothing more goes in, so no byte lands after a gap.
  EXPECT_FALSE(file.Write(data.data() + at, 10));
  EXPECT_FALSE(file.Flush());
  file.Close();
  const std::string kept = testsupport::ReadFile(path);
  // No more than the limit, and only bytes that match the data from its start.
  EXPECT_LE(kept.size(), 100000u);
  EXPECT_TRUE(IsPrefixOf(kept, data));
}

// A body the file system refuses is an output error, never a finished download: also when
// the refusal comes with the last bytes, held until the body ended.
TEST(FileOutputTest, ABodyTheFileSystemRefusesIsAnOutputErrorAndTheFileAPrefix) {
  core::MainThread::SetCurrentAsMain();
  testsupport::TempDir dir;
  TestServer server;
  // Both bodies exceed the 64 KiB limit: 100000 bytes and 3 MiB.
  const std::string small = PatternBytes(100000, 8), large = PatternBytes(3 * 1024 * 1024, 9);
  server.server.Get("/small", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(small, "application/octet-stream");
  });
  server.server.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(large, "application/octet-stream");
  });
  const std::string smallFile = "file://" + dir.write("small.bin", small).string();
  struct Case {
    std::string url;
    const std::string* body;
    bool withProgress;
  } cases[] = {
      {server.url("/small"), &small, false},
      {server.url("/small"), &small, true},
      {server.url("/large"), &large, false},
      {server.url("/large"), &large, true},
      {smallFile, &small, false},
      {smallFile, &small, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.withProgress ? " with progress" : ""));
    const auto out = dir.path() / "out.bin";
    std::filesystem::remove(out);
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    if (c.withProgress) r.recordProgress(h);
    h.URL = c.url;
    h.OutputFileName = out.string();
    {
      // The limit covers the whole process while the transfer runs and is lifted before the result
      // is read.
      FileSizeLimit limit(64 * 1024);
      ASSERT_TRUE(h.StartTransfer());
      ASSERT_TRUE(WaitForEnd(r));
    }
    ASSERT_TRUE(WaitIdle(h));
    EXPECT_EQ(r.events, (std::vector<std::string>{"AnyError", "OutputFileError"}));
    // "File too large" is the system's text for EFBIG.
    EXPECT_NE(h.LastErrorText().find("File too large"), std::string::npos) << h.LastErrorText();
    const std::string kept = testsupport::ReadFile(out);
    EXPECT_LE(kept.size(), 64u * 1024);
    EXPECT_TRUE(IsPrefixOf(kept, *c.body));
  }
}

}  // namespace
