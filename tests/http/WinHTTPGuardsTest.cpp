// What a transfer sends and to whom: settings that would break a request line into
// several are refused, and a redirect to another origin takes no credentials along.
#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "core/MainThread.h"
#include "http/WinHTTP.h"

using namespace httptest;
using http::TWinHTTP;

namespace {

// Fixture with one test server whose /page handler records each request's headers. The handler
// runs on server threads, so seen is only touched under mutex.
class GuardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::MainThread::SetCurrentAsMain();
    server.server.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(req.headers);
      res.set_content("page", "text/plain");
    });
  }
  TestServer server;
  std::mutex mutex;
  std::vector<httplib::Headers> seen;
};

// Each field is tried with every bad value on a fresh object. Each try must end in a lone AnyError
// whose text names the field. After both loops, the server must have received no request at all.
TEST_F(GuardsTest, LineBreaksAndNulInTheRequestsFieldsAreRefusedBeforeAnythingIsSent) {
  using Set = std::function<void(TWinHTTP&, const std::string&)>;
  // Pairs the name expected in the error text with a setter that puts the value into that field.
  struct Field {
    const char* name;
    Set set;
  };
  const Field fields[] = {
      {"Agent", [](TWinHTTP& h, const std::string& v) { h.Agent = v; }},
      {"Referer", [](TWinHTTP& h, const std::string& v) { h.Referer = v; }},
      {"AcceptTypes", [](TWinHTTP& h, const std::string& v) { h.AcceptTypes = v; }},
      {"AddHeaders", [](TWinHTTP& h, const std::string& v) { h.AddHeaders = {"X-A: " + v}; }},
      {"Username", [](TWinHTTP& h, const std::string& v) { h.Username = v; }},
      {"Password",
       [](TWinHTTP& h, const std::string& v) {
         // A plain user name goes with it, so only the password carries the bad value.
         h.Username = "ann";
         h.Password = v;
       }},
      {"ProxyServer",
       [](TWinHTTP& h, const std::string& v) {
         // The proxy server is set together with the use-proxy access type. The bypass and proxy
         // credential setters leave the access type as it is.
         h.Proxy.AccessType = http::atUseProxy;
         h.Proxy.ProxyServer = v;
       }},
      {"ProxyBypass", [](TWinHTTP& h, const std::string& v) { h.Proxy.ProxyBypass = v; }},
      {"ProxyUsername", [](TWinHTTP& h, const std::string& v) { h.Proxy.ProxyUsername = v; }},
      {"ProxyPassword", [](TWinHTTP& h, const std::string& v) { h.Proxy.ProxyPassword = v; }},
  };
  // The values are three line-break forms and a NUL. The NUL value is built with an explicit
  // length of 3 because the literal would otherwise stop at the NUL. The traced sizes are 16, 15,
  // 15 and 3.
  const std::string values[] = {"x\r\nX-Injected: 1", "x\nX-Injected: 1", "x\rX-Injected: 1",
                                std::string("x\0y", 3)};
  for (const Field& f : fields) {
    for (const std::string& v : values) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(v.size()));
      TWinHTTP h;
      Recorder r;
      r.attach(h);
      h.URL = server.url("/page");
      f.set(h, v);
      // The start itself succeeds. The refusal arrives as an event, not as a false return.
      ASSERT_TRUE(h.StartTransfer());
      ASSERT_TRUE(WaitForEnd(r));
      ASSERT_TRUE(WaitIdle(h));
      EXPECT_EQ(r.events, (std::vector<std::string>{"AnyError"}));
      EXPECT_NE(h.LastErrorText().find(f.name), std::string::npos) << h.LastErrorText();
    }
  }
  // Taken because server threads push into seen.
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(seen.empty());
}

// A tab is not a line break, so it must reach the server unchanged, as the User-Agent check shows.
TEST_F(GuardsTest, PlainValuesInTheSameFieldsGoOut) {
  TWinHTTP h;
  Recorder r;
  r.attach(h);
  h.URL = server.url("/page");
  h.Agent = "agent/1 (tab\there)";
  h.Referer = "http://127.0.0.1/from";
  h.AddHeaders = {"X-A: plain"};
  ASSERT_TRUE(h.StartTransfer());
  ASSERT_TRUE(WaitForEnd(r));
  EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].find("User-Agent")->second, "agent/1 (tab\there)");
  EXPECT_EQ(seen[0].find("X-A")->second, "plain");
}

// Two servers on two ports are two origins.
class CrossOriginTest : public ::testing::Test {
 protected:
  // Both servers get the same routes. /hop redirects to its to parameter, so nesting Hop calls
  // builds redirect chains across the two origins.
  void SetUp() override {
    core::MainThread::SetCurrentAsMain();
    for (TestServer* s : {&first, &second}) {
      s->server.Get("/hop", [s](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"));
      });
      s->server.Get("/land", [this, s](const httplib::Request& req, httplib::Response& res) {
        Record(s, req);
        res.set_content("landed", "text/plain");
      });
      // "Basic " + base64("bob:b-pw") is the only answer the second server takes.
      s->server.Get("/secret", [this, s](const httplib::Request& req, httplib::Response& res) {
        Record(s, req);
        // Both servers check this value, and the tests send /secret requests only to the second.
        // Any other Authorization, or none, gets 401 with a Basic challenge.
        if (req.get_header_value("Authorization") == "Basic Ym9iOmItcHc=") {
          res.set_content("secret", "text/plain");
          return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"second\"");
      });
    }
  }
  // Tags each request with the server that received it by comparing pointers. It is called from
  // server threads, hence the lock.
  void Record(TestServer* s, const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex);
    landed.push_back({s == &first ? "first" : "second", req.headers});
  }
  // Percent-encoding keeps a nested target's own ?to= from merging into this URL's query.
  std::string Hop(TestServer& from, const std::string& to) {
    // Our own query encoding: the server library's helper for it is internal and renamed
    // between its versions.
    return from.url("/hop?to=" + testsupport::PercentEncode(to));
  }
  TestServer first, second;
  std::mutex mutex;
  std::vector<std::pair<std::string, httplib::Headers>> landed;
};

// Three credential headers are sent along with one ordinary header. Same-origin redirects keep all
// of them. Any hop through the other origin drops the credentials, even when the chain ends back
// on the first server. X-Other always arrives.
TEST_F(CrossOriginTest, CredentialHeadersStayWithTheirOrigin) {
  struct Case {
    const char* name;
    std::string url;
    const char* lands;
    bool keeps;
  };
  const Case cases[] = {
      {"same origin", Hop(first, first.url("/land")), "first", true},
      {"other origin", Hop(first, second.url("/land")), "second", false},
      {"there and back", Hop(first, Hop(second, first.url("/land"))), "first", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only /land requests are recorded, not the /hop ones, so after clearing, one entry is
    // expected per case.
    landed.clear();
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = c.url;
    h.AddHeaders = {"Authorization: Bearer t0ken", "Cookie: session=42",
                    "Proxy-Authorization: Basic cHg6cHc=", "X-Other: stays"};
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    ASSERT_TRUE(WaitIdle(h));
    EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].first, c.lands);
    const httplib::Headers& got = landed[0].second;
    EXPECT_EQ(got.count("Authorization"), c.keeps ? 1u : 0u);
    EXPECT_EQ(got.count("Cookie"), c.keeps ? 1u : 0u);
    EXPECT_EQ(got.count("Proxy-Authorization"), c.keeps ? 1u : 0u);
    EXPECT_EQ(got.count("X-Other"), 1u);
  }
}

// The transfer starts on the first origin with the first origin's credentials and is redirected to
// the second origin's /secret. Only the handler's first call acts: with handlerGivesNew it sets
// the second server's accepted credentials and the transfer finishes. Otherwise it only sets
// tryAgain, and the run must end in HTTPError then AnyError.
TEST_F(CrossOriginTest, AnotherOriginAskingForAPasswordGetsOnlyWhatTheHandlerGivesIt) {
  for (bool handlerGivesNew : {false, true}) {
    SCOPED_TRACE(handlerGivesNew ? "handler gives new credentials" : "handler only says again");
    landed.clear();
    TWinHTTP h;
    Recorder r;
    r.attach(h);
    h.URL = Hop(first, second.url("/secret"));
    h.Username = "ann";
    h.Password = "s3cret";
    std::vector<std::string> asking;
    h.OnPasswordRequest = [&](http::TCustomWinHTTP& sender, const std::string&,
                              const std::string& url, bool& tryAgain) {
      asking.push_back(url);
      // Later calls leave tryAgain as they received it.
      if (asking.size() > 1) return;
      if (handlerGivesNew) {
        sender.Username = "bob";
        sender.Password = "b-pw";
      }
      tryAgain = true;
    };
    ASSERT_TRUE(h.StartTransfer());
    ASSERT_TRUE(WaitForEnd(r));
    ASSERT_TRUE(WaitIdle(h));
    ASSERT_FALSE(asking.empty());
    // The handler is given the URL that asked, which is the second origin's, not the starting URL.
    EXPECT_EQ(asking.front(), second.url("/secret"));
    if (handlerGivesNew) {
      EXPECT_EQ(r.events, (std::vector<std::string>{"Done"}));
    } else {
      EXPECT_EQ(r.events, (std::vector<std::string>{"HTTPError", "AnyError"}));
    }
    // "Basic " + base64("ann:s3cret"): the first origin's credentials never reach the second.
    std::lock_guard<std::mutex> lock(mutex);
    // Checks every request the second server recorded, including retries.
    for (const auto& [who, headers] : landed) {
      auto a = headers.find("Authorization");
      EXPECT_FALSE(a != headers.end() && a->second == "Basic YW5uOnMzY3JldA==");
    }
  }
}

}  // namespace
