/*
 * Runs one HTTP or HTTPS exchange at a time on a single curl easy handle, driven through a multi
 * handle so that the loop in Perform can check stop requests, time-outs and slow transfers between
 * polls. Perform resets the state of each exchange, and Configure sets the options and points
 * every curl callback back at this object. HeaderCallback parses the head through ReadHeadLine and
 * asks onHead for a verdict, WriteCallback hands the body to onBody, and the socket and prerequest
 * callbacks report phases through Status. Guard catches exceptions from the owner's callbacks; a
 * caught one ends the exchange and Perform rethrows it once the handle is removed.
 */
#include "http/CurlRequest.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

namespace http {
namespace {

// How long the exchange loop sleeps at most before it looks at the stop flag and the
// time-outs again.
constexpr int kPollMs = 20;

// call_once makes the global init run once in the process, even when requests are created on
// several threads.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

CURL* easyOf(void* p) { return static_cast<CURL*>(p); }
CURLM* multiOf(void* p) { return static_cast<CURLM*>(p); }

}  // namespace

// Names are compared ignoring case, and the first match wins: a field sent twice gives its first
// value.
std::optional<std::string> ResponseHead::Find(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (equalsNoCase(n, name)) return v;
  }
  return std::nullopt;
}

HeadLine ReadHeadLine(ResponseHead& head, std::string_view line) {
  // A CR inside a line is no line break: it becomes a blank, so that the raw head keeps
  // one CR LF per line and no reader of it sees a field the server did not send.
  const auto blankCarriageReturns = [](std::string text) {
    for (char& c : text) {
      if (c == '\r') c = ' ';
    }
    return text;
  };
  // A status line starts a new head, so a second status line wipes the fields and raw text of the
  // first.
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    head = ResponseHead{};
    // The status is the three digits after the first space; anything else is no status.
    const size_t space = line.find(' ');
    const std::string_view code =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // "HTTP/1.1 200 OK" has its space at 8, code "200", and a blank at 12, giving 200. "HTTP/2
    // 404" ends right after the code, giving 404, while "HTTP/1.1 2000" gives 0.
    const bool threeDigits = code.size() == 3 && std::all_of(code.begin(), code.end(), digit) &&
                             (line.size() == space + 4 || !digit(line[space + 4]));
    head.status = threeDigits ? (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0') : 0;
    head.raw = blankCarriageReturns(trim(line)) + "\r\n";
    return HeadLine::Status;
  }
  const std::string text = blankCarriageReturns(trim(line));
  // curl hands the head over one line at a time, with its CR LF, which trim removes; a line left
  // empty ends the head.
  if (text.empty()) {
    head.raw += "\r\n";
    return HeadLine::End;
  }
  head.raw += text + "\r\n";
  const size_t colon = text.find(':');
  // A line without a colon stays in raw but makes no field.
  if (colon != std::string::npos) {
    head.fields.emplace_back(trim(std::string_view(text).substr(0, colon)),
                             trim(std::string_view(text).substr(colon + 1)));
  }
  return HeadLine::Field;
}

std::optional<std::string> ResolveReference(const std::string& base, const std::string& reference) {
  // Setting the URL a second time resolves the reference against the one already set; an absolute
  // reference replaces it whole.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // The fragment is dropped, and a scheme other than http or https gives nullopt.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  const std::string schemeText = scheme;
  curl_free(scheme);
  if (schemeText != "http" && schemeText != "https") return std::nullopt;
  char* full = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  std::string result = full;
  curl_free(full);
  return result;
}

// The destructor frees each handle only if curl made it.
CurlRequest::CurlRequest() {
  globalInit();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
}

CurlRequest::~CurlRequest() {
  onStatus = nullptr;  // the owner may be half gone; sockets closing now are nobody's news
  if (easy_) curl_easy_cleanup(easyOf(easy_));
  if (multi_) curl_multi_cleanup(multiOf(multi_));
  if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

void CurlRequest::CloseConnections() {
  // The connection cache belongs to the multi handle, so a new one makes the next Perform connect
  // afresh.
  if (multi_) curl_multi_cleanup(multiOf(multi_));
  multi_ = curl_multi_init();
}

void CurlRequest::Status(int phase) {
  // Through Guard, an exception in onStatus ends the exchange instead of passing through curl's C
  // callbacks.
  if (onStatus) Guard([&] { onStatus(phase); });
}

// Once an exception is held, no further callback runs until Perform clears raised_.
bool CurlRequest::Guard(const std::function<void()>& fn) {
  if (raised_) return false;
  try {
    fn();
    return true;
  } catch (...) {
    raised_ = std::current_exception();
    return false;
  }
}

void CurlRequest::Configure(const RequestSettings& s) {
  // No reset between exchanges: options set on the handle from outside (before the first
  // request) stay. Everything that may differ between exchanges is set every time.
  CURL* e = easyOf(easy_);
  // The previous list lived until here because curl keeps only a pointer to it.
  if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
  headerList_ = nullptr;

  curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
  // Null clears a referer left from an earlier exchange.
  curl_easy_setopt(e, CURLOPT_REFERER, s.referer.empty() ? nullptr : s.referer.c_str());
  if (s.post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    // POSTFIELDS does not copy the body, so s.body must stay alive and unchanged until Perform
    // returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* list = nullptr;
  if (!s.accept.empty()) list = curl_slist_append(list, ("Accept: " + s.accept).c_str());
  if (s.post) {
    list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
    // An empty "Expect:" keeps curl from sending Expect: 100-continue and waiting before the body.
    list = curl_slist_append(list, "Expect:");
  }
  for (const auto& h : s.headers) list = curl_slist_append(list, h.c_str());
  headerList_ = list;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

  // Null credentials undo those of an earlier exchange on this handle.
  curl_easy_setopt(e, CURLOPT_USERNAME, s.sendCredentials ? s.username.c_str() : nullptr);
  curl_easy_setopt(e, CURLOPT_PASSWORD, s.sendCredentials ? s.password.c_str() : nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  switch (s.proxyMode) {
    case RequestSettings::ProxyMode::System:
      curl_easy_setopt(e, CURLOPT_PROXY, nullptr);  // the environment's settings apply
      break;
    case RequestSettings::ProxyMode::Direct:
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      break;
    case RequestSettings::ProxyMode::Named:
      curl_easy_setopt(e, CURLOPT_PROXY, s.proxy.c_str());
      curl_easy_setopt(e, CURLOPT_NOPROXY, s.noProxy.c_str());
      break;
  }
  const bool proxyCredentials = !s.proxyUsername.empty() || !s.proxyPassword.empty();
  curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxyCredentials ? s.proxyUsername.c_str() : nullptr);
  curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxyCredentials ? s.proxyPassword.c_str() : nullptr);
  curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, s.verifyPeer ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, s.verifyHost ? 2L : 0L);
  // An empty cookie file name turns on curl's cookie engine without reading a file; as the handle
  // is never reset, its cookies carry over to later exchanges.
  if (s.cookies) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, s.keepConnection ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, s.networkBufferSize);

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlRequest::HeaderCallback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlRequest::WriteCallback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlRequest::ProgressCallback);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlRequest::PrereqCallback);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlRequest::OpenSocketCallback);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlRequest::CloseSocketCallback);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
}

// Returning less than n (0 here) makes curl abort the transfer, which is how a held exception or a
// Stop verdict ends it.
size_t CurlRequest::HeaderCallback(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<CurlRequest*>(self);
  const size_t n = size * count;
  r->Moved(n);
  if (r->raised_) return 0;
  // Trailer lines of a chunked body come after the head has been handled.
  if (r->headDone_) return n;
  switch (ReadHeadLine(r->head_, std::string_view(data, n))) {
    case HeadLine::Status:
      // The request must have gone out once an answer starts, so both phases are reported here.
      r->Status(kRequestSent);
      r->Status(kReceivingResponse);
      return n;
    case HeadLine::Field:
      return n;
    case HeadLine::End:
      break;
  }
  // A 1xx interim answer such as 100 Continue is reported and forgotten; the final head follows
  // it.
  if (r->head_.status >= 100 && r->head_.status < 200) {
    r->Status(kIntermediateResponse);
    r->head_ = ResponseHead{};
    return n;
  }
  r->headDone_ = true;
  r->Status(kResponseReceived);
  // The verdict governs the body: Stop ends the exchange here, and Discard makes WriteCallback
  // swallow the body.
  if (r->onHead) r->Guard([&] { r->verdict_ = r->onHead(r->head_); });
  if (r->raised_) return 0;
  if (r->verdict_ == HeadVerdict::Stop) {
    r->stoppedByCaller_ = true;
    return 0;
  }
  return n;
}

size_t CurlRequest::WriteCallback(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<CurlRequest*>(self);
  const size_t n = size * count;
  r->Moved(n);
  if (r->raised_ || r->stoppedByCaller_) return 0;
  // A discarded body is still accepted, so the transfer runs to its end.
  if (r->verdict_ == HeadVerdict::Discard) return n;
  bool goOn = true;
  // Guard returns false when onBody threw.
  if (r->onBody && !r->Guard([&] { goOn = r->onBody(data, n); })) return 0;
  if (!goOn) {
    r->stoppedByCaller_ = true;
    return 0;
  }
  return n;
}

// Received bytes are counted by the header and write callbacks; here only the growth in uploaded
// bytes is added.
int CurlRequest::ProgressCallback(void* self, int64_t, int64_t dlnow, int64_t, int64_t ulnow) {
  auto* r = static_cast<CurlRequest*>(self);
  if (ulnow != r->uploadNow_) {
    // The max with 0 keeps a smaller count, from an upload that starts over, from adding negative
    // bytes.
    r->Moved(static_cast<size_t>(std::max<int64_t>(0, ulnow - r->uploadNow_)));
    r->uploadNow_ = ulnow;
  }
  (void)dlnow;
  bool stop = false;
  if (r->stopRequested) r->Guard([&] { stop = r->stopRequested(); });
  if (stop) r->stopSeen_ = true;
  // A nonzero return makes curl abort the transfer.
  return stop || r->raised_ ? 1 : 0;
}

// curl calls this once a connection, new or reused, is ready and just before the request goes out;
// kConnected is reported only when OpenSocketCallback made a socket for this exchange.
int CurlRequest::PrereqCallback(void* self, char*, char*, int, int) {
  auto* r = static_cast<CurlRequest*>(self);
  if (r->newConnection_) r->Status(kConnected);
  r->Status(kSendingRequest);
  r->requestSent_ = true;
  r->Touch();
  return r->raised_ ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

int64_t CurlRequest::OpenSocketCallback(void* self, int purpose, void* address) {
  auto* r = static_cast<CurlRequest*>(self);
  (void)purpose;
  auto* a = static_cast<curl_sockaddr*>(address);
  // curl resolves the name before it asks for a socket, so the three phases are reported together
  // here.
  r->Status(kResolvingName);
  r->Status(kNameResolved);
  r->Status(kConnectingToServer);
  r->newConnection_ = true;
  r->Touch();
  // SOCK_CLOEXEC keeps the socket out of programs started through exec.
  const int fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  // CURL_SOCKET_BAD makes curl treat the connection attempt as failed.
  return fd < 0 ? static_cast<int64_t>(CURL_SOCKET_BAD) : fd;
}

int CurlRequest::CloseSocketCallback(void* self, int64_t socket) {
  auto* r = static_cast<CurlRequest*>(self);
  r->Status(kClosingConnection);
  const int rc = ::close(static_cast<int>(socket));
  r->Status(kConnectionClosed);
  return rc;
}

// Two stall tests: no activity at all for a whole period, or too few bytes moved over the last
// period. Each gives the message that ends the exchange; the result is empty when neither applies.
std::string CurlRequest::StallCheck(const RequestSettings& s) {
  if (s.stallTimeoutMs <= 0) return {};
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const milliseconds period(s.stallTimeoutMs);
  char text[96];
  if (now - lastActivity_ > period) {
    std::snprintf(text, sizeof text, "timed out: no data for %.1f s", s.stallTimeoutMs / 1000.0);
    return text;
  }
  if (s.stallMinBytesPerSecond <= 0) return {};
  // A sample every sixteenth of the period; the first one kept is the newest that is a
  // whole period old, so the bytes since it are those of (a little more than) the period.
  const milliseconds step = std::max(milliseconds(5), period / 16);
  // Perform always puts one sample in before the loop, and the trimming below never empties the
  // queue, so back() and front() always exist.
  if (now - movedSamples_.back().first >= step) movedSamples_.emplace_back(now, bytesMoved_);
  while (movedSamples_.size() >= 2 && now - movedSamples_[1].first >= period)
    movedSamples_.pop_front();
  // No verdict until a whole period has passed since the oldest sample, so the rate test cannot
  // fire early in the exchange.
  if (now - movedSamples_.front().first < period) return {};
  // With a period of 10000 ms and a minimum of 2048 bytes/s, step is 625 ms and least is 20480;
  // 15000 bytes moved gives "less than 2 KiB/s for 10.0 s".
  const int64_t moved = bytesMoved_ - movedSamples_.front().second;
  const double least = static_cast<double>(s.stallMinBytesPerSecond) * s.stallTimeoutMs / 1000.0;
  if (static_cast<double>(moved) >= least) return {};
  if (s.stallMinBytesPerSecond % 1024 == 0) {
    std::snprintf(text, sizeof text, "timed out: less than %ld KiB/s for %.1f s",
                  s.stallMinBytesPerSecond / 1024, s.stallTimeoutMs / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "timed out: less than %ld bytes/s for %.1f s",
                  s.stallMinBytesPerSecond, s.stallTimeoutMs / 1000.0);
  }
  return text;
}

RequestEnd CurlRequest::Perform(const RequestSettings& s) {
  // Every per-exchange flag is reset before Configure, because the callbacks read them as soon as
  // the handle runs.
  head_ = ResponseHead{};
  headDone_ = false;
  requestSent_ = false;
  newConnection_ = false;
  verdict_ = HeadVerdict::Deliver;
  stoppedByCaller_ = false;
  stopSeen_ = false;
  raised_ = nullptr;
  error_.clear();
  errorBuffer_[0] = 0;
  uploadNow_ = 0;
  uploadTotal_ = s.post ? static_cast<int64_t>(s.body.size()) : 0;
  Configure(s);
  Touch();
  bytesMoved_ = 0;
  movedSamples_.clear();
  // The first sample holds zero bytes at lastActivity_, so the stall clock runs from here and time
  // spent connecting counts too.
  movedSamples_.emplace_back(lastActivity_, 0);

  CURLM* m = multiOf(multi_);
  curl_multi_add_handle(m, easyOf(easy_));
  bool timedOut = false;
  timedOut_ = false;
  int running = 1;
  for (;;) {
    const CURLMcode mc = curl_multi_perform(m, &running);
    if (mc != CURLM_OK) {
      error_ = curl_multi_strerror(mc);
      break;
    }
    // A running count of 0 means curl has finished; the result is read after the loop.
    if (!running || raised_ || stoppedByCaller_ || stopSeen_) break;
    if (stopRequested && stopRequested()) {
      stopSeen_ = true;
      break;
    }
    // A silent peer: the send limit applies while the body goes out, the receive limit
    // while an answer is awaited or arrives. Connecting is bounded by the library.
    if (requestSent_) {
      // Uploading means body bytes remain and no head has come yet; a server that answers early
      // switches the check to the receive limit.
      const bool uploading = uploadNow_ < uploadTotal_ && !headDone_;
      const long limit = uploading ? s.sendTimeoutMs : s.receiveTimeoutMs;
      if (limit > 0 &&
          std::chrono::steady_clock::now() - lastActivity_ > std::chrono::milliseconds(limit)) {
        timedOut = true;
        error_ = uploading ? "sending the request timed out" : "receiving the response timed out";
        break;
      }
    }
    // However far the exchange has come, a peer that sends nothing, or next to nothing,
    // for too long ends it.
    if (std::string stall = StallCheck(s); !stall.empty()) {
      timedOut = true;
      error_ = std::move(stall);
      break;
    }
    if (beforeWaiting) {
      bool goOn = true;
      Guard([&] { goOn = beforeWaiting(); });
      if (raised_) break;
      if (!goOn) {
        stoppedByCaller_ = true;
        break;
      }
    }
    // Waits at most kPollMs for socket activity, so stop flags and limits are checked at least
    // that often.
    curl_multi_poll(m, nullptr, 0, kPollMs, nullptr);
  }
  timedOut_ = timedOut;
  CURLcode code = CURLE_OK;
  bool finished = false;
  int queued = 0;
  // Only a DONE message carries the transfer's result; when the loop broke early there is none,
  // and finished stays false.
  while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
    if (msg->msg == CURLMSG_DONE) {
      code = msg->data.result;
      finished = true;
    }
  }
  // The handle is removed before any rethrow, so the next Perform can add it again.
  curl_multi_remove_handle(m, easyOf(easy_));
  if (raised_) std::rethrow_exception(raised_);
  // Precedence: a held exception, then a stop request, then the caller's stop, then success.
  if (stopSeen_) return RequestEnd::StopRequested;
  if (stoppedByCaller_) return RequestEnd::StoppedByCaller;
  if (finished && code == CURLE_OK && !timedOut) {
    Status(kRequestComplete);
    return RequestEnd::Complete;
  }
  // A message set by the loop wins; otherwise curl's detailed error buffer is used, then its
  // generic text for the code.
  if (error_.empty()) error_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
  // BodyFailed once a final head was handled, NoResponse before that.
  return headDone_ ? RequestEnd::BodyFailed : RequestEnd::NoResponse;
}

}  // namespace http
