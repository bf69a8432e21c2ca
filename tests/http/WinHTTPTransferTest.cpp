// Transfers against a real server on loopback: bodies, figures, errors, redirects,
// authentication, ranges and resuming.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "http/WinHTTP.h"

using namespace httptest;
using namespace std::chrono_literals;
using http::TWinHTTP;

namespace {

// Answers a resource with byte ranges; the server library cuts the range out of the
// whole body itself and answers 206 with its Content-Range.
void ServeRanged(httplib::Server& server, const std::string& path, const std::string& body,
                 std::vector<std::string>* rangesSeen = nullptr) {
  server.Get(path, [body, rangesSeen](const httplib::Request& req, httplib::Response& res) {
    const std::string range = req.get_header_value("Range");
    if (rangesSeen) rangesSeen->push_back(range);
    res.set_header("Accept-Ranges", "bytes");
    if (range.rfind("bytes=", 0) == 0 && std::stoul(range.substr(6)) >= body.size()) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { core::MainThread::SetCurrentAsMain(); }
  TestServer server;
  testsupport::TempDir dir;
  TWinHTTP http;
  Recorder rec;
};

// The figures are those of blocks of TransferBufferSize bytes, whether the body goes to
// memory or to a file (which takes the pieces as they come and only counts the blocks),
// and however the pieces fall on the blocks.
TEST_F(TransferTest, BodyWithLengthArrivesWholeWithTheFiguresOfEachBlock) {
  const std::string body = PatternBytes(10000);
  server.server.Get("/data", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/x-test");
  });
  // Pieces of 3000 bytes, each sent on its own after a pause.
  server.server.Get("/pieces", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/x-test",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) std::this_thread::sleep_for(5ms);
                               sink.write(body.data() + offset,
                                          std::min<size_t>(3000, body.size() - offset));
                               return true;
                             });
  });
  for (const char* path : {"/data", "/pieces"}) {
    for (const bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(path) + (toFile ? " to a file" : " in memory"));
      TWinHTTP h;
      Recorder r;
      r.attach(h);
      r.recordProgress(h);
      h.URL = server.url(path);
      if (toFile) h.OutputFileName = (dir.path() / "body.bin").string();
      ASSERT_TRUE(h.StartTransfer());
      ASSERT_TRUE(WaitForEnd(r));
      EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
      EXPECT_EQ(r.fileSize, 10000);
      EXPECT_EQ(r.streamNull, toFile);
      EXPECT_TRUE((toFile ? testsupport::ReadFile(h.OutputFileName) : r.body) == body);
      EXPECT_EQ(h.ContentType(), "application/x-test");
      // 4096-byte blocks: 4096, 8192, then the last 1808 bytes.
      ASSERT_EQ(r.progress.size(), 3u);
      EXPECT_EQ(r.progress[0].bytesRead, 4096);
      EXPECT_EQ(r.progress[1].bytesRead, 8192);
      EXPECT_EQ(r.progress[2].bytesRead, 10000);
      for (const auto& p : r.progress) {
        EXPECT_EQ(p.dataSize, 10000);
        EXPECT_TRUE(p.onMain);
      }
      EXPECT_EQ(r.progress[0].percent, 41);  // 4096 * 100 / 10000 = 40.96
      EXPECT_EQ(r.progress[2].percent, 100);
      // Within the first second the rate is the kilobytes read so far.
      if (r.progress[1].elapsed == 0) {
        EXPECT_FLOAT_EQ(r.progress[1].rate, 8.0f);
      }
      EXPECT_TRUE(r.allOnMain);
      EXPECT_TRUE(WaitIdle(h));
    }
  }
}

// With a ProgressInterval, a fast burst of blocks is reported a few times instead of once
// per block, a slow block after a pause is reported when it arrives, and the last event
// carries the whole body, with or without an announced length.
TEST_F(TransferTest, ProgressIntervalThinsFastBlocksButReportsSlowOnesAndTheEnd) {
  constexpr size_t kBlock = 4096, kFastBlocks = 600, kSlowBlocks = 3;
  const std::string body = PatternBytes(kBlock * (kFastBlocks + kSlowBlocks), 5);
  auto provide = [&body](size_t offset, httplib::DataSink& sink) {
    if (offset >= body.size()) {
      sink.done();
      return true;
    }
    // The last blocks come one at a time with a pause longer than the interval before each.
    const size_t fastEnd = kBlock * kFastBlocks;
    if (offset >= fastEnd) std::this_thread::sleep_for(120ms);
    const size_t n = offset < fastEnd ? fastEnd - offset : kBlock;
    sink.write(body.data() + offset, std::min(n, body.size() - offset));
    return true;
  };
  server.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [provide](size_t offset, size_t, httplib::DataSink& sink) {
                               return provide(offset, sink);
                             });
  });
  server.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", provide);
  });
  // A body without length that ends in a burst: the blocks held back are reported at the
  // end.
  const std::string burst = body.substr(0, kBlock * kFastBlocks + 1000);
  server.server.Get("/burst", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&burst](size_t offset, httplib::DataSink& sink) {
                                       if (offset < burst.size()) {
                                         sink.write(burst.data() + offset, burst.size() - offset);
                                       } else {
                                         sink.done();
                                       }
                                       return true;
                                     });
  });
  {
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    r.recordProgress(h);
    h.ProgressInterval = 50;
    h.URL = server.url("/burst");
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_TRUE(r.body == burst);
    ASSERT_FALSE(r.progress.empty());
    EXPECT_LT(r.progress.size(), kFastBlocks / 4);
    EXPECT_EQ(r.progress.back().bytesRead, static_cast<int64_t>(burst.size()));
    EXPECT_TRUE(WaitIdle(h));
  }
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    std::vector<std::chrono::steady_clock::time_point> at;
    h.OnProgress = [&](http::TCustomWinHTTP&, const std::string&, int64_t dataSize,
                       int64_t bytesRead, uint32_t elapsed, int32_t left, uint8_t percent,
                       float rate, http::THttpStream*) {
      at.push_back(std::chrono::steady_clock::now());
      r.progress.push_back({dataSize, bytesRead, elapsed, left, percent, rate, true});
    };
    h.ProgressInterval = 50;
    h.URL = server.url(path);
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
    EXPECT_TRUE(r.body == body);
    ASSERT_GE(r.progress.size(), kSlowBlocks + 1);
    EXPECT_LT(r.progress.size(), kFastBlocks / 4);
    // Every slow block had its own event; the last one is the whole body.
    for (size_t k = 0; k < kSlowBlocks; ++k) {
      const ProgressEvent& p = r.progress[r.progress.size() - kSlowBlocks + k];
      EXPECT_EQ(p.bytesRead, static_cast<int64_t>(kBlock * (kFastBlocks + k + 1)));
    }
    if (std::string(path) == "/sized") {
      EXPECT_EQ(r.progress.back().percent, 100);
    }
    // Two events never come closer than the interval, except the final one.
    for (size_t k = 1; k + 1 < at.size(); ++k) EXPECT_GE(at[k] - at[k - 1], 40ms) << k;
    EXPECT_TRUE(WaitIdle(h));
  }
}

TEST_F(TransferTest, BodyWithoutLengthSucceedsOnStatusAloneWithUnknownSizeFigures) {
  const std::string body = PatternBytes(9000, 3);
  server.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      sink.write(body.data() + offset, std::min<size_t>(3000, body.size() - offset));
      return true;
    });
  });
  rec.attach(http);
  rec.recordProgress(http);
  http.URL = server.url("/chunked");
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_TRUE(rec.body == body);
  EXPECT_EQ(http.DataSize(), 0);
  ASSERT_FALSE(rec.progress.empty());
  for (const auto& p : rec.progress) {
    EXPECT_EQ(p.dataSize, 0);
    EXPECT_EQ(p.percent, 0);
    EXPECT_EQ(p.left, -static_cast<int32_t>(p.elapsed));
  }
}

TEST_F(TransferTest, NotFoundReportsTheStatusWithItsPageAndWritesNoFile) {
  server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<h1>no such page</h1>", "text/html");
  });
  rec.attach(http);
  http.URL = server.url("/missing");
  http.OutputFileName = (dir.path() / "out.bin").string();
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"HTTPError", "AnyError"}));
  EXPECT_EQ(rec.httpError, 404);
  EXPECT_EQ(rec.body, "<h1>no such page</h1>");
  EXPECT_FALSE(std::filesystem::exists(http.OutputFileName));
}

TEST_F(TransferTest, RedirectChainIsFollowedAndEachHopReportedOnTheWorker) {
  server.server.Get(
      "/a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/b", 301); });
  server.server.Get("/b", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/c?x=1"), 302);
  });
  server.server.Get("/c", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("landed " + req.get_param_value("x"), "text/plain");
  });
  rec.attach(http);
  std::mutex m;
  int redirectStatuses = 0;
  http.OnStatus = [&](http::TCustomWinHTTP&, int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(m);
    if (code == 110 && text == "Redirect") ++redirectStatuses;
  };
  http.URL = server.url("/a");
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  ASSERT_TRUE(WaitIdle(http));
  EXPECT_EQ(redirectStatuses, 2);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(rec.body, "landed 1");
  EXPECT_EQ(rec.redirects, (std::vector<std::string>{server.url("/b"), server.url("/c?x=1")}));
  EXPECT_TRUE(rec.workerEventsOnWorker);
}

TEST_F(TransferTest, RedirectsAreNotFollowedWhenSwitchedOff) {
  server.server.Get(
      "/a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/b", 302); });
  rec.attach(http);
  http.URL = server.url("/a");
  http.InternetOptions.insert(http::ioNoAutoRedirect);
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"HTTPError", "AnyError"}));
  EXPECT_EQ(rec.httpError, 302);
  EXPECT_TRUE(rec.redirects.empty());
}

// Basic authentication: the answer comes from the address, the properties or the handler.
TEST_F(TransferTest, ServerAuthenticationTable) {
  server.server.Get("/secret", [](const httplib::Request& req, httplib::Response& res) {
    // "Basic " + base64("ann:s3cret")
    if (req.get_header_value("Authorization") == "Basic YW5uOnMzY3JldA==") {
      res.set_content("the secret", "text/plain");
      return;
    }
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"wizconv test\"");
    res.set_content("who are you", "text/plain");
  });
  struct Case {
    const char* name;
    bool credentialsInAddress;
    bool handler;
    bool handlerAnswers;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"handler answers", false, true, true, {"Done"}},
      {"handler gives up", false, true, false, {"HTTPError", "AnyError"}},
      {"no handler", false, false, false, {"HTTPError", "AnyError"}},
      {"address carries them", true, false, false, {"Done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    std::vector<std::string> realms;
    if (c.handler) {
      h.OnPasswordRequest = [&](http::TCustomWinHTTP& sender, const std::string& realm, const std::string&,
                                bool& tryAgain) {
        EXPECT_TRUE(core::MainThread::IsMainThread());
        realms.push_back(realm);
        if (c.handlerAnswers && realms.size() == 1) {
          sender.Username = "ann";
          sender.Password = "s3cret";
          tryAgain = true;
        }
      };
    }
    h.URL = c.credentialsInAddress
                ? "http://ann:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/secret"
                : server.url("/secret");
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_EQ(r.events, c.events);
    if (c.events.front() == "Done") {
      EXPECT_EQ(r.body, "the secret");
    }
    if (c.handler) {
      ASSERT_FALSE(realms.empty());
      EXPECT_EQ(realms.front(), "wizconv test");
    }
    EXPECT_TRUE(WaitIdle(h));
  }
}

TEST_F(TransferTest, RangePropertyAsksForThoseBytes) {
  const std::string body = PatternBytes(1000);
  std::vector<std::string> ranges;
  ServeRanged(server.server, "/r", body, &ranges);
  rec.attach(http);
  http.URL = server.url("/r");
  http.Range.StartRange = 100;
  http.Range.EndRange = 199;
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(http.StatusCode(), 206);
  EXPECT_TRUE(rec.body == body.substr(100, 100));
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=100-199"}));
}

TEST_F(TransferTest, ResumeAfterADroppedConnectionGivesTheSourceFile) {
  const std::string body = PatternBytes(200000, 11);
  std::atomic<int> calls{0};
  std::vector<std::string> ranges;
  server.server.Get("/big", [&](const httplib::Request& req, httplib::Response& res) {
    ranges.push_back(req.get_header_value("Range"));
    if (calls++ == 0) {
      // The first answer announces everything and breaks off after 70000 bytes.
      res.set_header("Accept-Ranges", "bytes");
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= 70000) return false;
                                 sink.write(body.data() + offset, 70000);
                                 return true;
                               });
      return;
    }
    res.set_header("Accept-Ranges", "bytes");
    res.set_content(body, "application/octet-stream");
  });
  const auto out = dir.path() / "video.bin";
  rec.attach(http);
  http.URL = server.url("/big");
  http.OutputFileName = out.string();
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"ConnLost", "AnyError"}));
  EXPECT_EQ(rec.fileSize, 200000);
  ASSERT_TRUE(WaitIdle(http));
  const auto partial = std::filesystem::file_size(out);
  EXPECT_EQ(static_cast<int64_t>(partial), rec.connLostRead);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, body.size());

  Recorder again;
  again.attach(http);
  ASSERT_TRUE(http.StartTransferRange(static_cast<uint32_t>(partial), 0));
  ASSERT_TRUE(WaitForEnd(again));
  EXPECT_EQ(again.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(again.fileSize, 200000);
  EXPECT_TRUE(again.streamNull);
  EXPECT_TRUE(testsupport::ReadFile(out) == body);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1], "bytes=" + std::to_string(partial) + "-");
}

TEST_F(TransferTest, ResumingACompleteFileIsASuccessAndLeavesItAlone) {
  const std::string body = PatternBytes(5000);
  std::vector<std::string> ranges;
  ServeRanged(server.server, "/r", body, &ranges);
  const auto out = dir.write("done.bin", body);
  rec.attach(http);
  http.URL = server.url("/r");
  http.OutputFileName = out.string();
  ASSERT_TRUE(http.StartTransferRange(5000, 0));
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(rec.fileSize, 5000);
  EXPECT_TRUE(testsupport::ReadFile(out) == body);
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=5000-", "bytes=0-"}));
}

TEST_F(TransferTest, ResumingPastTheEndOfAShorterResourceFetchesItAnew) {
  const std::string body = PatternBytes(3000);
  ServeRanged(server.server, "/r", body);
  const auto out = dir.write("stale.bin", PatternBytes(4000, 99));
  rec.attach(http);
  http.URL = server.url("/r");
  http.OutputFileName = out.string();
  ASSERT_TRUE(http.StartTransferRange(4000, 0));
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_TRUE(testsupport::ReadFile(out) == body);
}

TEST_F(TransferTest, ResumeOverAFileThatDiffersEndsAsAnOutputErrorAndKeepsTheFile) {
  const std::string body = PatternBytes(8000);
  std::vector<std::string> ranges;
  ServeRanged(server.server, "/r", body, &ranges);
  const std::string other = PatternBytes(6000, 42);
  const auto out = dir.write("other.bin", other);
  rec.attach(http);
  http.URL = server.url("/r");
  http.OutputFileName = out.string();
  // Resume from 5000: the file's bytes 5000..5999 must match the resource there.
  ASSERT_TRUE(http.StartTransferRange(5000, 0));
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"AnyError", "OutputFileError"}));
  EXPECT_TRUE(testsupport::ReadFile(out) == other);
  EXPECT_EQ(ranges.size(), 2u);  // one retry, then it gives up
}

TEST_F(TransferTest, ResumeWithAMatchingOverlapWritesOnlyTheMissingBytes) {
  const std::string body = PatternBytes(8000);
  ServeRanged(server.server, "/r", body);
  const auto out = dir.write("part.bin", body.substr(0, 6000));
  rec.attach(http);
  rec.recordProgress(http);
  http.URL = server.url("/r");
  http.OutputFileName = out.string();
  ASSERT_TRUE(http.StartTransferRange(5000, 0));
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_TRUE(testsupport::ReadFile(out) == body);
  ASSERT_FALSE(rec.progress.empty());
  EXPECT_EQ(rec.progress.back().bytesRead, 8000);
  EXPECT_EQ(rec.progress.back().dataSize, 8000);
}

TEST_F(TransferTest, AWholeAnswerToARangedRequestIsWrittenFromTheStart) {
  // This server ignores ranges but says it accepts them.
  const std::string body = PatternBytes(3000);
  server.server.Get("/whole", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Accept-Ranges", "bytes");
    res.set_content(body, "application/octet-stream");
  });
  const auto out = dir.write("part.bin", body.substr(0, 1000));
  rec.attach(http);
  http.URL = server.url("/whole");
  http.OutputFileName = out.string();
  ASSERT_TRUE(http.StartTransferRange(1000, 0));
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_TRUE(testsupport::ReadFile(out) == body);
}

TEST_F(TransferTest, ConnectionCutMidBodyIsAConnectionLossWithThePartialFileKept) {
  server.server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/octet-stream",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               std::string part(30000, 'x');
                               sink.write(part.data(), part.size());
                               return true;
                             });
  });
  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "file" : "memory");
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = server.url("/cut");
    if (toFile) h.OutputFileName = (dir.path() / "cut.bin").string();
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_EQ(r.events, (std::vector<std::string>{"ConnLost", "AnyError"}));
    EXPECT_EQ(r.fileSize, 100000);
    EXPECT_EQ(r.connLostRead, 30000);
    if (toFile) {
      EXPECT_EQ(std::filesystem::file_size(h.OutputFileName), 30000u);
    }
    EXPECT_TRUE(WaitIdle(h));
  }
}

TEST_F(TransferTest, QueryEscapesReachTheServerWithTheirMeaning) {
  std::string target;
  std::map<std::string, std::string> params;
  server.server.Get("/q", [&](const httplib::Request& req, httplib::Response& res) {
    target = req.target;
    for (const auto& [k, v] : req.params) params[k] = v;
    res.set_content("ok", "text/plain");
  });
  rec.attach(http);
  http.URL = server.url("/q?a=b c&x=%41&y=%25&z=p%26q#fragment");
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(target, "/q?a=b%20c&x=%41&y=%25&z=p%26q");
  EXPECT_EQ(params["a"], "b c");
  EXPECT_EQ(params["x"], "A");
  EXPECT_EQ(params["y"], "%");
  EXPECT_EQ(params["z"], "p&q");
}

TEST_F(TransferTest, AddressWithoutSchemeIsFetchedOverHttp) {
  server.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
  });
  rec.attach(http);
  http.URL = "127.0.0.1:" + std::to_string(server.port()) + "/hello";
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(rec.body, "hi");
}

TEST_F(TransferTest, PostSendsTheBodyAndTheRequestCarriesTheComponentsHeaders) {
  httplib::Headers seen;
  std::string received;
  server.server.Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    received = req.body;
    res.set_content("thanks", "text/plain");
  });
  rec.attach(http);
  http.URL = server.url("/form");
  http.POSTData = "name=a+b&x=1";
  http.Referer = "http://example.invalid/start";
  // (A line with a line break in it refuses the whole transfer: see the guards test.)
  http.AddHeaders = {"X-Wizconv: yes"};
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_EQ(received, "name=a+b&x=1");
  auto header = [&](const char* name) {
    auto it = seen.find(name);
    return it == seen.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header("User-Agent"), http::kDefaultAgent);
  EXPECT_EQ(header("Accept"), "text/html, */*");
  EXPECT_EQ(header("Referer"), "http://example.invalid/start");
  EXPECT_EQ(header("X-Wizconv"), "yes");
}

TEST_F(TransferTest, HeaderInfoCarriesParsedHeadersAndCanStopTheDownload) {
  server.server.Get("/h", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    res.set_header("ETag", "\"abc\"");
    res.set_header("Content-Language", "zh-CN");
    res.set_content(std::string(5000, 'b'), "video/mp4");
  });
  for (bool goOn : {true, false}) {
    SCOPED_TRACE(goOn ? "continue" : "stop");
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    int code = 0;
    int64_t length = 0;
    std::string type, language, etag, raw;
    http::TDateTime modified = 0;
    h.OnHeaderInfo = [&](http::TCustomWinHTTP&, int errorCode, const std::string& rawHeaders,
                         const std::string& contentType, const std::string& contentLanguage,
                         const std::string&, int64_t contentLength, const std::string&,
                         http::TDateTime, http::TDateTime lastModified, http::TDateTime,
                         const std::string& eTag, bool& continueDownload) {
      EXPECT_TRUE(core::MainThread::IsMainThread());
      code = errorCode;
      raw = rawHeaders;
      type = contentType;
      language = contentLanguage;
      length = contentLength;
      modified = lastModified;
      etag = eTag;
      continueDownload = goOn;
    };
    h.URL = server.url("/h");
    h.OutputFileName = (dir.path() / "h.mp4").string();
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(type, "video/mp4");
    EXPECT_EQ(language, "zh-CN");
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(etag, "\"abc\"");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_NE(raw.find("\r\nETag: \"abc\"\r\n"), std::string::npos);
    EXPECT_NEAR(modified, http::ParseHeaderDate("Sun, 06 Nov 1994 08:49:37 GMT"), 1e-9);
    EXPECT_GT(modified, 34643.0);  // 1994-11-06 (with any local offset)
    if (goOn) {
      EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
      EXPECT_EQ(std::filesystem::file_size(h.OutputFileName), 5000u);
    } else {
      EXPECT_EQ(r.events, (std::vector<std::string>{"DoneInterrupted"}));
    }
    EXPECT_TRUE(WaitIdle(h));
    std::filesystem::remove(h.OutputFileName);
  }
}

TEST_F(TransferTest, StatusPhasesAreReportedOnTheWorkerWithTheirTexts) {
  server.server.Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("s", "text/plain");
  });
  std::mutex m;
  std::vector<std::pair<int, std::string>> phases;
  bool onWorker = true;
  http.OnStatus = [&](http::TCustomWinHTTP&, int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(m);
    onWorker = onWorker && !core::MainThread::IsMainThread();
    phases.emplace_back(code, text);
  };
  rec.attach(http);
  http.URL = server.url("/s");
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  ASSERT_TRUE(WaitIdle(http));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_TRUE(onWorker);
  const std::vector<std::pair<int, std::string>> expected = {
      {60, "Handle created"},       {10, "Resolving name"},     {11, "Name resolved"},
      {20, "Connecting to server"}, {21, "Connected"},          {30, "Sending Request"},
      {31, "Request sent"},         {40, "Receiving response"}, {41, "Response received"},
      {100, "Request complete"}};
  ASSERT_GE(phases.size(), expected.size());
  const std::vector<std::pair<int, std::string>> first(phases.begin(),
                                                       phases.begin() + expected.size());
  EXPECT_EQ(first, expected);
  EXPECT_EQ(phases.back(), (std::pair<int, std::string>{70, "Handle closing"}));
}

}  // namespace

namespace {

TEST_F(TransferTest, BeforeSendRequestRunsOnTheWorkerAndItsHandleSettingsAreSent) {
  std::string cookie;
  server.server.Get("/c", [&](const httplib::Request& req, httplib::Response& res) {
    cookie = req.get_header_value("Cookie");
    res.set_content("c", "text/plain");
  });
  bool onWorker = false;
  http.OnBeforeSendRequest = [&](http::TCustomWinHTTP&, void* request) {
    onWorker = !core::MainThread::IsMainThread();
    curl_easy_setopt(static_cast<CURL*>(request), CURLOPT_COOKIE, "session=42");
  };
  rec.attach(http);
  http.URL = server.url("/c");
  ASSERT_TRUE(http.StartTransfer());
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"Done"}));
  EXPECT_TRUE(onWorker);
  EXPECT_EQ(cookie, "session=42");
}

}  // namespace
