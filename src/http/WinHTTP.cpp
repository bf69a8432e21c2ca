/*
 * Runs one transfer, from an HTTP or HTTPS address or a local file, on a worker thread and reports
 * the result through the owner's event handlers. StartTransferRange sets up the run and starts the
 * thread; Transfer calls TransferSteps, which resets the per-run state and goes to
 * TransferLocalFile or TransferNetwork. TransferNetwork drives a CurlRequest whose head callback
 * (OnResponseHead) handles redirects, resume probes, credentials and output setup, and whose body
 * callback (OnResponseBody) cuts the body into TransferBufferSize blocks for ProcessBlock and
 * progress events. Flags set on the worker (success_, refused_, outputFailed_, fileComplete_,
 * statusCode_) decide in Complete which handler fires, and ResetAfterRun then allows the next
 * start. An abort travels as AbortRequested, thrown by CheckPoint.
 */
#include "http/WinHTTP.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>

#include "http/HttpProgress.h"

namespace http {
namespace {

// OnResponseHead follows a redirect only while redirects_ is below this, so the 21st redirect
// answer is delivered as an ordinary response with its 3xx status.
constexpr int kMaxRedirects = 20;
// The network reads in bigger pieces than the default block; blocks are cut from them.
constexpr long kMinNetworkBuffer = 128 * 1024;
// MakeSettings clamps bufferSize_ into 128 KiB to 10 MiB for the network; with TransferBufferSize
// 4096 the library reads 128 KiB at a time while blocks stay 4096 bytes.
constexpr long kMaxNetworkBuffer = 10 * 1024 * 1024;
// Memory output is pre-sized to the announced length, up to this much; a server that
// announces more must actually send it before it gets the memory.
constexpr int64_t kMaxReserve = 512LL * 1024 * 1024;

// Steady-clock milliseconds cut to 32 bits; the value wraps, but differences such as now -
// lastProgressTick_ are unsigned and stay right across the wrap for spans under about 49 days.
uint32_t tickMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Only these five codes are followed; 300, 304 and 305 are delivered as they are.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Content-Length value; 0 when it is not a plain decimal number.
int64_t parseLength(const std::string& text) {
  int64_t value = 0;
  // from_chars accepts no leading space or plus sign, so " 100", "100x" and an overflowing value
  // all give 0, like a missing length; "-5" parses but is refused by the sign check.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return 0;
  return value;
}

// The first byte position of a Content-Range value ("bytes 100-199/1000"); -1 when the
// value is not of that form.
int64_t rangeStartOf(const std::string& value) {
  const size_t unit = value.find_first_not_of(" \t");
  // Six characters are needed for the unit "bytes " that follows.
  if (unit == std::string::npos || value.size() < unit + 6) return -1;
  std::string head = value.substr(unit, 6);
  // The unit is compared in any letter case, so "Bytes 5-9/10" is read too.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head != "bytes ") return -1;
  const size_t first = value.find_first_not_of(' ', unit + 6);
  if (first == std::string::npos) return -1;
  int64_t start = -1;
  auto [end, ec] = std::from_chars(value.data() + first, value.data() + value.size(), start);
  if (ec != std::errc() || end == value.data() + value.size() || *end != '-') return -1;
  return start;
}

// The headers that carry credentials for an origin; they go no further than it.
bool isCredentialHeader(const std::string& line) {
  // A line without a colon is taken whole as the name; " Cookie : a=b" trims and lowers to
  // "cookie" and counts as a credential header.
  const std::string name = line.substr(0, line.find(':'));
  size_t b = 0, e = name.size();
  while (b < e && (name[b] == ' ' || name[b] == '\t')) ++b;
  while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\t')) --e;
  std::string lower = name.substr(b, e - b);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
}

bool breaksLines(const std::string& value) {
  // The three-character constructor puts the NUL into the set; built from a plain literal, the
  // string would end before it.
  return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string originOf(const std::string& url) {
  // Without "://" the whole text is returned, so such a value never matches a real origin.
  const size_t start = url.find("://");
  if (start == std::string::npos) return url;
  const size_t end = url.find_first_of("/?#", start + 3);
  return url.substr(0, end);
}

std::string joinPort(const UrlParts& p) {
  // The port is always written out, so wire addresses and the first origin compared on redirects
  // carry an explicit port.
  return p.scheme + "://" + p.host + ":" + std::to_string(p.port);
}

// Runs a function when the scope ends, however it ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  // The function runs in a destructor, so it must not throw: TransferNetwork's use wraps its body
  // in a catch-all.
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode are compared, so two spellings or a hard link of one file match; when either
  // path cannot be stat'ed (an output not yet made) the answer is false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

TCustomWinHTTP::TCustomWinHTTP() {
  thread_.SetWorkHandler([this](TCustomWinThread&) { Transfer(); });
  thread_.SetErrorHandler([this] {
    if (OnAnyError) OnAnyError(*this);
  });
  thread_.SetTerminationHandler([this] { Complete(); });
  // The owner's handler may set terminateThread; if it does, the worker is stopped hard and this
  // side does the cleanup the worker will no longer do.
  thread_.OnWaitTimeoutExpired = [this](TCustomWinThread&, bool& terminateThread) {
    if (OnWaitTimeoutExpired) OnWaitTimeoutExpired(*this, terminateThread);
    if (terminateThread) {
      thread_.Stop(true);
      AbortCleanup();
    }
  };
  thread_.Loaded();
}

TCustomWinHTTP::~TCustomWinHTTP() {
  // Set first, so that neither abort path calls OnAborted on an object being destroyed.
  destroying_ = true;
  thread_.SetOwnerDestroying();
  // The worker is stopped before the files it uses are closed below.
  if (thread_.IsExecuting()) thread_.Stop(true);
  if (localFile_ >= 0) ::close(localFile_);
  localFile_ = -1;
  CloseOutput();
  output_.reset();
  DropReplacement();
}

bool TCustomWinHTTP::StartTransferRange(uint32_t StartPos, uint32_t EndPos, bool ForceWait) {
  // started_ is cleared only in ResetAfterRun, so a second start during a run is refused.
  if (started_) return false;
  // The stream kept for a handler after the last abort is released only now.
  abortedOutput_.reset();
  started_ = true;
  busy_ = true;
  // -1 until the first progress figures replace it.
  transferRate_ = -1.0f;
  startPos_ = StartPos;
  endPos_ = EndPos;
  thread_.WaitThread = ForceWait || WaitThread;
  thread_.WaitTimeout = WaitTimeout;
  thread_.SetPriority(ThreadPriority);
  return thread_.Run();
}

void TCustomWinHTTP::AbortTransfer(bool DeleteOutputFile, bool Immediately) {
  // During the completion handling the transfer is over; there is nothing left to abort.
  if (!thread_.IsExecuting() || completing_) return;
  deleteOnAbort_ = DeleteOutputFile;
  // Without Immediately the worker winds down itself: its next CheckPoint throws AbortRequested,
  // and Transfer's handler cleans up and reports OnAborted.
  if (!Immediately) {
    thread_.Stop(false);
    return;
  }
  // After a hard stop Transfer's handler rethrows WorkerStopped without cleaning up, so the
  // cleanup and OnAborted happen here.
  thread_.Stop(true);
  AbortCleanup();
  if (!destroying_ && OnAborted) OnAborted(*this);
}

bool TCustomWinHTTP::IsBusy() const { return thread_.IsExecuting(); }

// ---------------------------------------------------------------- worker

void TCustomWinHTTP::CheckPoint() {
  // Thrown from inside the CurlRequest callbacks too; Perform lets it out after the exchange has
  // been wound down.
  if (thread_.IsTerminated()) throw AbortRequested{};
}

void TCustomWinHTTP::RaiseStatus(int code) {
  // After a hard stop the owner is cleaning up, so no more status events are raised.
  if (thread_.IsStoppedHard()) return;
  if (OnStatus) OnStatus(*this, code, StatusText(code));
}

void TCustomWinHTTP::Transfer() {
  try {
    TransferSteps();
  } catch (const AbortRequested&) {
    if (thread_.IsStoppedHard()) throw WorkerStopped{};  // the one who stopped us cleans up
    // Written before AbortCleanup closes the output, so a partial block already received stays in
    // the file.
    KeepPendingBytes();
    AbortCleanup();
    if (!destroying_) {
      // OnAborted runs on the main thread through the worker's marshalling.
      thread_.CallInMainThread([this] {
        if (OnAborted) OnAborted(*this);
      });
    }
    thread_.Stop(true);  // ends this worker; no completion handling
  }
}

void TCustomWinHTTP::TransferSteps() {
  statusCode_ = -1;
  contentType_.clear();
  rawHeaders_.clear();
  lastError_.clear();
  // A block is never smaller than 255 bytes, whatever TransferBufferSize says.
  bufferSize_ = static_cast<size_t>(std::max<int32_t>(255, TransferBufferSize));
  startTick_ = tickMs();
  continueDownload_ = true;
  success_ = false;
  outputIsFile_ = false;
  dataSize_ = 0;
  bytesRead_ = 0;
  readFailed_ = outputFailed_ = fileComplete_ = outputCreatedHere_ = verify_ = false;
  refused_ = timedOut_ = crossOrigin_ = false;
  // Kept apart from startPos_, which OnResponseHead sets to 0 when the server answers with a whole
  // body; SetUpOutput then knows to write beside the partial file.
  resumeAsked_ = startPos_ != 0;
  outputRetries_ = 0;
  redirects_ = 0;
  percentsDone_ = 0;
  elapsedTime_ = 0;
  estimatedTimeLeft_ = 0;
  progressReported_ = progressPending_ = false;

  // A user name or password in the address wins over the properties.
  const bool cracked = CrackUrl(WithDefaultScheme(URL), parts_);
  user_ = parts_.user.empty() ? Username : parts_.user;
  password_ = parts_.password.empty() ? Password : parts_.password;
  CheckPoint();
  // statusCode_ stays -1, so Complete reports OnHostUnreachable and then OnAnyError.
  if (!cracked) {
    lastError_ = "the address \"" + URL + "\" cannot be read";
    return;
  }
  // A file address goes to TransferNetwork when LocalFiles is off, which rejects its scheme.
  if (parts_.scheme == "file" && LocalFiles) {
    TransferLocalFile();
  } else {
    TransferNetwork();
  }
}

void TCustomWinHTTP::TransferLocalFile() {
  const std::string path = DecodeEscapes(parts_.path);
  // Only an empty host or "localhost" names this machine.
  if (!parts_.host.empty() && parts_.host != "localhost") {
    lastError_ = "a file address must name a local file";
    return;
  }
  localFile_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Anything but a regular file, such as a directory, is closed and treated as missing.
  if (localFile_ >= 0 && (fstat(localFile_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(localFile_);
    localFile_ = -1;
  }
  if (localFile_ < 0) {
    // A missing file looks like an HTTP 404, so Complete reports OnHTTPError; the output is then
    // memory, as for any status other than 200 or 206.
    statusCode_ = 404;
    dataSize_ = 0;
    lastError_ = "cannot open \"" + path + "\"";
  } else {
    statusCode_ = 200;
    // The length still to come, as for a partial answer: a read from StartPos is complete
    // when it reaches the end of the file.
    dataSize_ = std::max<int64_t>(0, st.st_size - startPos_);
    if (startPos_ != 0) ::lseek(localFile_, startPos_, SEEK_SET);
  }
  CheckPoint();
  // Writing to the file being read would truncate or overwrite the source before it is read.
  if (localFile_ >= 0 && !OutputFileName.empty() && sameFile(path, OutputFileName)) {
    lastError_ = "the output file is the file being read";
    outputFailed_ = true;
    return;
  }
  if (!SetUpOutput()) {
    // The network path answers pendingReconnect_ by asking again; a local file gives the same
    // bytes again, so it counts as an output failure.
    if (pendingReconnect_) outputFailed_ = true;  // a local file cannot be asked again
    return;
  }
  for (;;) {
    CheckPoint();
    if (localFile_ < 0) break;
    ssize_t r;
    do {
      // Each read of up to bufferSize_ bytes is one block for ProcessBlock, which verifies a
      // resumed file, writes and reports progress.
      r = ::read(localFile_, buffer_.data(), bufferSize_);
    } while (r < 0 && errno == EINTR);
    // A read error makes SettleSuccess clear success_, so a 200 answer is reported through
    // OnConnLost.
    if (r < 0) readFailed_ = true;
    if (r <= 0) break;
    if (!ProcessBlock(buffer_.data(), static_cast<size_t>(r))) {
      if (pendingReconnect_) outputFailed_ = true;
      return;
    }
  }
  // The gathered bytes are written before success is decided, so a late write failure still
  // counts.
  FlushOutputFile();
  if (outputFailed_) return;
  SettleSuccess();
}

RequestSettings TCustomWinHTTP::MakeSettings(bool probe) const {
  RequestSettings s;
  s.url = wireUrl_;
  s.post = post_;
  if (post_) s.body = POSTData;
  // Empty lines are skipped; after a redirect to another origin the credential headers are
  // dropped.
  for (const std::string& line : AddHeaders) {
    if (line.empty()) continue;
    if (crossOrigin_ && isCredentialHeader(line)) continue;
    s.headers.push_back(line);
  }
  if (CacheOptions.count(coPragmaNoCache)) s.headers.push_back("Pragma: no-cache");
  auto rangeLine = [](uint64_t start, uint64_t end) {
    // An end of 0 leaves the range open: (500, 0) gives "bytes=500-", (500, 999) gives
    // "bytes=500-999".
    return "RANGE: bytes=" + std::to_string(start) + "-" + (end ? std::to_string(end) : "");
  };
  // The probe asks "bytes=0-", whose 200 or 206 answer carries the length of the whole resource;
  // explicit StartPos/EndPos wins over the Range property.
  if (probe) {
    s.headers.push_back(rangeLine(0, 0));
  } else if (startPos_ != 0 || endPos_ != 0) {
    s.headers.push_back(rangeLine(startPos_, endPos_));
  } else if (Range.StartRange != 0 || Range.EndRange != 0) {
    s.headers.push_back(rangeLine(Range.StartRange, Range.EndRange));
  }
  s.agent = Agent;
  s.referer = Referer;
  s.accept = AcceptTypes;
  s.sendCredentials = sendCredentials_;
  s.username = user_;
  s.password = password_;
  switch (Proxy.AccessType) {
    case atPreconfig:
      s.proxyMode = RequestSettings::ProxyMode::System;
      break;
    case atDirect:
      s.proxyMode = RequestSettings::ProxyMode::Direct;
      break;
    case atUseProxy:
      s.proxyMode = RequestSettings::ProxyMode::Named;
      s.proxy = Proxy.ProxyServer + ":" + std::to_string(Proxy.ProxyPort);
      // Semicolons become commas and trailing commas are cut: "a;b;" becomes "a,b".
      for (char c : Proxy.ProxyBypass) s.noProxy += c == ';' ? ',' : c;
      while (!s.noProxy.empty() && s.noProxy.back() == ',') s.noProxy.pop_back();
      break;
  }
  // Proxy credentials are passed only when both parts are set and a proxy may be used.
  if (Proxy.AccessType != atDirect && !Proxy.ProxyUsername.empty() &&
      !Proxy.ProxyPassword.empty()) {
    s.proxyUsername = Proxy.ProxyUsername;
    s.proxyPassword = Proxy.ProxyPassword;
  }
  s.connectTimeoutMs = Timeouts.ConnectTimeout;
  s.receiveTimeoutMs = Timeouts.ReceiveTimeout;
  s.sendTimeoutMs = Timeouts.SendTimeout;
  s.stallTimeoutMs = StallTimeout;
  s.verifyPeer = !InternetOptions.count(ioIgnoreUnknownCertificateAuthority);
  s.verifyHost = !InternetOptions.count(ioIgnoreCertificateInvalid);
  s.cookies = !InternetOptions.count(ioNoCookies);
  // Connections are kept only when ioKeepConnection is set.
  s.keepConnection = InternetOptions.count(ioKeepConnection) > 0;
  s.networkBufferSize =
      std::clamp<long>(static_cast<long>(bufferSize_), kMinNetworkBuffer, kMaxNetworkBuffer);
  return s;
}

// Run before every send, because OnPasswordRequest or OnBeforeSendRequest may change these values
// between sends; user_ and password_ may also come from the address. The first bad field is named;
// AddHeaders are checked only when none is. refused_ makes Complete report OnAnyError and leave
// the output as it was.
bool TCustomWinHTTP::RefuseUnsafeSettings() {
  // A line break or NUL in any of these would end a request line early and let the
  // rest become header lines of its own (or cut the value short).
  const std::pair<const char*, const std::string*> fields[] = {
      {"Agent", &Agent},
      {"Referer", &Referer},
      {"AcceptTypes", &AcceptTypes},
      {"Username", &Username},
      {"Password", &Password},
      {"Username", &user_},
      {"Password", &password_},
      {"ProxyServer", &Proxy.ProxyServer},
      {"ProxyBypass", &Proxy.ProxyBypass},
      {"ProxyUsername", &Proxy.ProxyUsername},
      {"ProxyPassword", &Proxy.ProxyPassword},
  };
  const char* bad = nullptr;
  for (const auto& [name, value] : fields) {
    if (breaksLines(*value)) {
      bad = name;
      break;
    }
  }
  for (const std::string& line : AddHeaders) {
    if (!bad && breaksLines(line)) bad = "AddHeaders";
  }
  if (!bad) return false;
  refused_ = true;
  lastError_ = std::string(bad) + " holds a line break or a NUL character; nothing was sent";
  return true;
}

void TCustomWinHTTP::TransferNetwork() {
  if (parts_.scheme != "http" && parts_.scheme != "https") {
    lastError_ = "addresses starting with \"" + parts_.scheme + ":\" cannot be fetched";
    return;
  }
  if (parts_.host.empty()) {
    lastError_ = "the address \"" + URL + "\" names no host";
    return;
  }
  if (WorkOffline) {
    lastError_ = "working offline";
    return;
  }
  // One request object per transfer, so kept connections serve only the sends and redirects of
  // this run.
  CurlRequest request;
  request.stopRequested = [this] { return thread_.IsTerminated(); };
  request.onStatus = [this](int phase) { RaiseStatus(phase); };
  request.onHead = [this](const ResponseHead& head) { return OnResponseHead(head); };
  request.onBody = [this](const char* data, size_t size) { return OnResponseBody(data, size); };
  // What has arrived is in the file before the transfer waits for more.
  request.beforeWaiting = [this] {
    FlushOutputFile();
    return !outputFailed_;
  };
  RaiseStatus(kHandleCreated);
  ScopeExit handleClosing([this] {
    try {
      RaiseStatus(kHandleClosing);
    } catch (...) {
      // A handler that throws while the transfer winds down has nothing left to stop.
    }
  });

  wireUrl_ = joinPort(parts_) + EscapeForWire(parts_.path) + EscapeForWire(parts_.extra);
  const std::string firstOrigin = originOf(wireUrl_);
  // With rmAutoDetect a non-empty POSTData makes the request a POST.
  post_ = RequestMethod == rmPOST || (RequestMethod == rmAutoDetect && !POSTData.empty());
  sendCredentials_ = !user_.empty() && !InternetOptions.count(ioNoAuthentication);

  for (;;) {  // connect (again)
    CheckPoint();
    CheckPoint();
    CheckPoint();
    // Called directly on the worker, not through CallInMainThread, each time the transfer
    // connects.
    if (OnBeforeSendRequest && !thread_.IsStoppedHard()) {
      OnBeforeSendRequest(*this, request.Handle());
    }
    bool reconnect = false;
    while (!reconnect) {  // send (again)
      CheckPoint();
      tryAgain_ = false;
      pendingRedirect_.clear();
      // These flags are set by the callbacks during Perform and read after it returns, so each
      // send starts with them clear.
      pendingProbe_ = pendingReconnect_ = endNow_ = delivering_ = false;
      if (RefuseUnsafeSettings()) return;
      const RequestEnd end = request.Perform(MakeSettings(false));
      // Once set, timedOut_ stays set for the rest of the run.
      if (request.TimedOut()) timedOut_ = true;
      // Perform ended because the thread was told to stop; CheckPoint turns that into
      // AbortRequested.
      if (end == RequestEnd::StopRequested) CheckPoint();
      // No head arrived; statusCode_ keeps its last value, -1 on a first send, and Complete
      // classifies from it.
      if (end == RequestEnd::NoResponse) {
        lastError_ = request.ErrorText();
        return;
      }
      if (!pendingRedirect_.empty()) {
        ++redirects_;
        RaiseStatus(kRedirect);
        if (OnRedirected && !thread_.IsStoppedHard()) OnRedirected(*this, pendingRedirect_);
        // 303 always turns into GET, 301 and 302 turn a POST into GET; 307 and 308 resend the
        // method and body.
        if (pendingRedirectStatus_ == 303 || (post_ && pendingRedirectStatus_ <= 302))
          post_ = false;
        // Credentials belong to the address they came with, not to wherever it points.
        if (originOf(pendingRedirect_) != firstOrigin) {
          sendCredentials_ = false;
          crossOrigin_ = true;
        }
        wireUrl_ = pendingRedirect_;
        // The next answer sets the status again; -1 until then.
        statusCode_ = -1;
        continue;
      }
      // A 416 answered the resume; the probe learns the whole length. If it equals startPos_, e.g.
      // 1000 bytes held and 1000 announced, the file is already complete; otherwise the run starts
      // over from byte 0 on a fresh connection, and resumeAsked_ makes SetUpOutput write beside
      // the partial file.
      if (pendingProbe_) {
        probing_ = true;
        probedLength_ = 0;
        CheckPoint();
        request.Perform(MakeSettings(true));
        probing_ = false;
        CheckPoint();
        if (probedLength_ == startPos_) {
          fileComplete_ = true;
          return;
        }
        statusCode_ = -1;
        startPos_ = 0;
        request.CloseConnections();
        reconnect = true;
        continue;
      }
      // Set by an authentication handler: the same address is sent again with the new credentials.
      if (tryAgain_) continue;
      // The last, partial block is processed now; it may still find the overlap wrong.
      if (delivering_ && !endNow_ && !outputFailed_ && !pendingReconnect_) {
        FlushBlock();
        FlushOutputFile();
        // The blocks held back by ProgressInterval are reported before the end.
        if (progressPending_ && !outputFailed_ && !pendingReconnect_) ReportProgress(true);
      }
      // One retry after a seek failure or a mismatch at the resume position: the output is
      // discarded and the address asked again; outputRetries_ makes the second failure final.
      if (pendingReconnect_) {
        CloseOutput();
        output_.reset();
        outputIsFile_ = false;
        statusCode_ = -1;
        request.CloseConnections();
        reconnect = true;
        continue;
      }
      // success_ is not settled here; Complete decides from endNow_, continueDownload_, refused_
      // and outputFailed_.
      if (endNow_ || outputFailed_ || refused_) return;
      if (end == RequestEnd::BodyFailed) {
        readFailed_ = true;
        lastError_ = request.ErrorText();
      }
      SettleSuccess();
      return;
    }
  }
}

HeadVerdict TCustomWinHTTP::OnResponseHead(const ResponseHead& head) {
  // While probing only the status and length are wanted; Stop ends the exchange before any body is
  // read.
  if (probing_) {
    statusCode_ = head.status;
    if (head.status == 200 || head.status == 206) {
      probedLength_ = parseLength(head.Find("Content-Length").value_or(""));
    }
    return HeadVerdict::Stop;
  }
  statusCode_ = head.status;
  if (isRedirectStatus(head.status) && !InternetOptions.count(ioNoAutoRedirect) &&
      redirects_ < kMaxRedirects) {
    if (auto location = head.Find("Location")) {
      // The fragment is cut and the value escaped before it is resolved against the address that
      // answered.
      auto target =
          ResolveReference(wireUrl_, EscapeForWire(location->substr(0, location->find('#'))));
      // Leaving an encrypted address for a plain one is refused unless allowed.
      const bool downgrade =
          target && wireUrl_.rfind("https:", 0) == 0 && target->rfind("http:", 0) == 0;
      if (target && (!downgrade || InternetOptions.count(ioIgnoreRedirectToHTTP))) {
        pendingRedirect_ = *target;
        pendingRedirectStatus_ = head.status;
        return HeadVerdict::Discard;
      }
      // The 3xx answer is then delivered as is, with the refusal kept as the error text.
      if (downgrade) lastError_ = "a redirect from https to http was refused";
    }
  }
  // A 416 to a resume may mean the file is already whole; TransferNetwork probes after this
  // exchange.
  if (head.status == 416 && startPos_ != 0) {
    pendingProbe_ = true;
    return HeadVerdict::Discard;
  }
  if (head.status == 401 && OnPasswordRequest) {
    std::string realm;
    if (auto value = head.Find("WWW-Authenticate")) {
      const size_t quote = value->find("=\"");
      realm =
          quote == std::string::npos ? *value : value->substr(quote + 2, value->size() - quote - 3);
    }
    contentType_ = realm;
    bool tryAgain = false;
    // Copies taken before the handler runs show whether it changed the credentials.
    const std::string heldUser = Username, heldPassword = Password;
    const std::string asking = wireUrl_;
    // The worker waits while the handler runs on the main thread; tryAgain is captured by
    // reference.
    thread_.CallInMainThread([&] { OnPasswordRequest(*this, realm, asking, tryAgain); });
    tryAgain_ = tryAgain;
    if (crossOrigin_ && Username == heldUser && Password == heldPassword) {
      // What was held belongs to the first origin; asking again without new credentials
      // would only send them where they do not belong.
      tryAgain_ = false;
    } else {
      // The properties are adopted even when the handler declines to try again.
      user_ = Username;
      password_ = Password;
      sendCredentials_ = true;
    }
    if (tryAgain_) return HeadVerdict::Discard;
  }
  if (head.status == 407 && OnProxyAuthenticationRequest) {
    bool tryAgain = false;
    thread_.CallInMainThread([&] {
      OnProxyAuthenticationRequest(*this, Proxy.ProxyUsername, Proxy.ProxyPassword, tryAgain);
    });
    tryAgain_ = tryAgain;
    if (tryAgain_) return HeadVerdict::Discard;
  }

  CheckPoint();
  if (auto type = head.Find("Content-Type")) contentType_ = *type;
  const auto length = head.Find("Content-Length");
  // A missing length gives 0 and success_ false; until SettleSuccess success_ only means the
  // length is known, which SetUpOutput uses for MaxMemorySize and pre-sizing.
  dataSize_ = length ? parseLength(*length) : 0;
  success_ = length.has_value();
  rawHeaders_ = head.raw;
  // A partial answer (206) is one whatever its other headers say (nginx sends no
  // Accept-Ranges with it), but only one that starts where the file ends can continue
  // it. Any other answer is a whole body and starts at byte 0.
  if (head.status == 206 && startPos_ != 0) {
    const auto range = head.Find("Content-Range");
    const int64_t first = range ? rangeStartOf(*range) : -1;
    // Refused before SetUpOutput, so nothing is written to the partial file.
    if (first != startPos_) {
      refused_ = true;
      if (!range) {
        lastError_ = "the partial answer carries no Content-Range";
      } else if (first < 0) {
        lastError_ = "the partial answer's Content-Range \"" + *range + "\" cannot be read";
      } else {
        lastError_ = "the server answered from byte " + std::to_string(first) +
                     ", not from the resume position " + std::to_string(startPos_);
      }
      endNow_ = true;
      return HeadVerdict::Stop;
    }
  }
  // A 200 to a resume is a whole body: with startPos_ 0 the file is rewritten from byte 0 or
  // written beside.
  if (head.status != 206) startPos_ = 0;
  // The length of the whole resource must stay a 64-bit number.
  dataSize_ = std::min(dataSize_, INT64_MAX - startPos_);
  if (OnHeaderInfo) {
    contentLanguage_ = head.Find("Content-Language").value_or("");
    contentEncoding_ = head.Find("Content-Encoding").value_or("");
    location_ = head.Find("Location").value_or("");
    eTag_ = head.Find("ETag").value_or("");
    date_ = ParseHeaderDate(head.Find("Date").value_or(""));
    lastModified_ = ParseHeaderDate(head.Find("Last-Modified").value_or(""));
    expires_ = ParseHeaderDate(head.Find("Expires").value_or(""));
    bool goOn = true;
    thread_.CallInMainThread([&] {
      // The handler sees the whole resource's length, not only what this answer carries.
      OnHeaderInfo(*this, statusCode_, rawHeaders_, contentType_, contentLanguage_,
                   contentEncoding_, dataSize_ + startPos_, location_, date_, lastModified_,
                   expires_, eTag_, goOn);
    });
    continueDownload_ = goOn;
    // continueDownload_ false makes Complete skip every result handler but OnDoneInterrupted.
    if (!continueDownload_) {
      endNow_ = true;
      return HeadVerdict::Stop;
    }
  }
  CheckPoint();
  if (!SetUpOutput()) {
    endNow_ = true;
    return HeadVerdict::Stop;
  }
  delivering_ = true;
  return HeadVerdict::Deliver;
}

bool TCustomWinHTTP::SetUpOutput() {
  // Drops the output of an earlier send of this run, with its counters and block buffer.
  CloseOutput();
  output_.reset();
  outputIsFile_ = false;
  bytesRead_ = 0;
  bufferFill_ = 0;
  bufferHeld_ = false;
  buffer_.assign(bufferSize_, 0);
  // Only 200 and 206 bodies go to the file; any other status goes to memory, so an error page
  // never touches the output file.
  if ((statusCode_ == 200 || statusCode_ == 206) && !OutputFileName.empty()) {
    if (resumeAsked_ && startPos_ == 0) {
      // A whole body answers a resume: the bytes the partial file holds are given up
      // only once the new body has arrived complete, so it goes beside the file.
      auto file = TWinHTTPFileStream::CreateBeside(OutputFileName);
      if (!file->IsOpen()) {
        lastError_ =
            "cannot create a file beside \"" + OutputFileName + "\": " + std::strerror(errno);
        outputFailed_ = true;
        return false;
      }
      replacementPath_ = file->Path();
      // The attributes are applied only when they differ from {atrArchive}.
      if (OutputFileAttributes.Incomplete != TWinHTTPFileAttributes{atrArchive}) {
        ApplyFileAttributes(replacementPath_, OutputFileAttributes.Incomplete);
      }
      output_ = std::move(file);
      outputIsFile_ = true;
      verify_ = false;
      // A new file has nothing to verify, so without OnProgress the body is written as it comes.
      fastPath_ = !OnProgress;
      return true;
    }
    struct stat st {};
    const bool existed = stat(OutputFileName.c_str(), &st) == 0;
    // A file of 300 bytes cannot continue at 500.
    if (existed && startPos_ > st.st_size) {
      // Writing there would leave a hole of zeros in the file.
      lastError_ = "the output file is shorter than the resume position";
      outputFailed_ = true;
      return false;
    }
    // Truncated only when starting from byte 0; a resume keeps the existing bytes.
    auto file = std::make_unique<TWinHTTPFileStream>(OutputFileName, startPos_ == 0);
    if (file->IsOpen()) {
      // Records whether this run wrote the file's content anew, for the deletion Complete does
      // after an HTTP error.
      outputCreatedHere_ = startPos_ == 0 || !existed;
      if (startPos_ != 0 && (!file->Seek(startPos_) || file->Position() != startPos_)) {
        if (outputRetries_++ < 1) {
          pendingReconnect_ = true;
        } else {
          outputFailed_ = true;
        }
        return false;
      }
      if (OutputFileAttributes.Incomplete != TWinHTTPFileAttributes{atrArchive}) {
        ApplyFileAttributes(OutputFileName, OutputFileAttributes.Incomplete);
      }
      output_ = std::move(file);
      outputIsFile_ = true;
      // The first block of a resume is compared with what the file holds from startPos_ before
      // anything is written.
      verify_ = startPos_ != 0;
      fastPath_ = !OnProgress && !verify_;
      return true;
    }
    // Never a silent fall-back into memory: the caller asked for a file.
    lastError_ = "cannot create \"" + OutputFileName + "\": " + std::strerror(errno);
    outputFailed_ = true;
    return false;
  }
  // Only a known length is checked here; WriteOutput checks the size as the body grows.
  if (MaxMemorySize > 0 && success_ && dataSize_ > MaxMemorySize) {
    refused_ = true;
    lastError_ = "the body of " + std::to_string(dataSize_) +
                 " bytes is larger than MaxMemorySize (" + std::to_string(MaxMemorySize) +
                 " bytes)";
    return false;
  }
  auto memory = std::make_unique<TMemoryStream>();
  if (success_ && dataSize_ > 0)
    memory->Reserve(static_cast<size_t>(std::min(dataSize_, kMaxReserve)));
  output_ = std::move(memory);
  verify_ = false;
  fastPath_ = !OnProgress;
  return true;
}

bool TCustomWinHTTP::OnResponseBody(const char* data, size_t size) {
  // A discarded or probed answer's body is consumed and ignored.
  if (!delivering_ || !output_) return true;
  if (fastPath_) {
    // The fast path has no blocks or progress; only abort checks and counting.
    CheckPoint();
    bytesRead_ += static_cast<int64_t>(size);
    return WriteOutput(data, size);
  }
  // Blocks of TransferBufferSize bytes, as a blocking read of that size would give them.
  // A whole block that arrives in one piece is used where it lies, without a copy.
  while (size > 0) {
    // A file that needs no verification takes each piece directly, unless bytes copied into the
    // buffer must be written first.
    if (outputIsFile_ && !verify_ && (bufferFill_ == 0 || !bufferHeld_))
      return WriteAndCountPiece(data, size);
    if (bufferFill_ == 0 && size >= bufferSize_) {
      if (!ProcessBlock(data, bufferSize_)) return false;
      data += bufferSize_;
      size -= bufferSize_;
      continue;
    }
    // With bufferSize_ 4096, 1000 bytes held and a 5000-byte piece, 3096 complete the block; the
    // remaining 1904 go on in the next turn.
    const size_t take = std::min(size, bufferSize_ - bufferFill_);
    std::memcpy(buffer_.data() + bufferFill_, data, take);
    bufferFill_ += take;
    bufferHeld_ = true;
    data += take;
    size -= take;
    if (bufferFill_ == bufferSize_) {
      bufferFill_ = 0;
      if (!ProcessBlock(buffer_.data(), bufferSize_)) return false;
    }
  }
  return true;
}

// bufferFill_ here counts bytes written but not yet reported; with bufferSize_ 4096 and a
// 10000-byte piece, two blocks (8192 bytes) are counted and 1808 carried. bufferHeld_ false marks
// them as already written.
bool TCustomWinHTTP::WriteAndCountPiece(const char* data, size_t size) {
  // A file takes each piece as it comes (the pieces seldom fall on block boundaries, so
  // cutting them into blocks meant copying nearly every byte twice; the file gathers them
  // into large writes itself); the blocks are only counted, and the events report the same
  // figures as blocks read one by one.
  CheckPoint();
  if (!WriteOutput(data, size)) return false;
  bufferHeld_ = false;
  bufferFill_ += size;
  while (bufferFill_ >= bufferSize_) {
    bufferFill_ -= bufferSize_;
    bytesRead_ += static_cast<int64_t>(bufferSize_);
    ReportProgress(dataSize_ > 0 && bytesRead_ >= dataSize_);
  }
  return true;
}

bool TCustomWinHTTP::FlushBlock() {
  // Called at the end of a body for the last, short block.
  if (fastPath_ || bufferFill_ == 0) return true;
  const size_t n = bufferFill_;
  bufferFill_ = 0;
  if (!bufferHeld_) {
    // Written already: only counted now.
    bytesRead_ += static_cast<int64_t>(n);
    ReportProgress(dataSize_ > 0 && bytesRead_ >= dataSize_);
    return true;
  }
  // Held bytes have not been written yet and go through ProcessBlock like any block.
  return ProcessBlock(buffer_.data(), n);
}

bool TCustomWinHTTP::ProcessBlock(const char* data, size_t size) {
  CheckPoint();
  bytesRead_ += static_cast<int64_t>(size);
  if (verify_) {
    verify_ = false;
    // Compare what the file already holds from the resume position; only the bytes the
    // file does not have yet are written.
    const int64_t held = std::max<int64_t>(0, output_->Size() - startPos_);
    // File of 1500 bytes, startPos_ 1000, block 4096: 500 bytes are compared and 3596 written.
    const size_t overlap = static_cast<size_t>(std::min<int64_t>(held, static_cast<int64_t>(size)));
    std::vector<char> existing(overlap);
    const bool same = output_->Read(existing.data(), overlap) == overlap &&
                      std::equal(existing.begin(), existing.end(), data);
    if (!same) {
      lastError_ = "the output file does not match the resource at the resume position";
      if (outputRetries_++ < 1) {
        pendingReconnect_ = true;
      } else {
        outputFailed_ = true;
      }
      return false;
    }
    data += overlap;
    size -= overlap;
    if (size == 0) return true;
  }
  if (!WriteOutput(data, size)) return false;
  // The last block forces a report, whatever ProgressInterval says.
  ReportProgress(dataSize_ > 0 && bytesRead_ >= dataSize_);
  return true;
}

void TCustomWinHTTP::ReportProgress(bool force) {
  if (!OnProgress) return;
  const uint32_t now = tickMs();
  // Reports closer together than ProgressInterval are held back; progressPending_ makes
  // TransferNetwork send a last one at the end.
  if (!force && progressReported_ && now - lastProgressTick_ < ProgressInterval) {
    progressPending_ = true;
    return;
  }
  progressReported_ = true;
  progressPending_ = false;
  lastProgressTick_ = now;
  const ProgressFigures f = ComputeProgress(startPos_, dataSize_, bytesRead_, now - startTick_);
  percentsDone_ = f.PercentsDone;
  elapsedTime_ = f.ElapsedTime;
  estimatedTimeLeft_ = f.EstimatedTimeLeft;
  transferRate_ = f.TransferRate;
  // The handler runs on the main thread and gets the output stream, which an abort keeps alive in
  // abortedOutput_.
  thread_.CallInMainThread([&] {
    OnProgress(*this, contentType_, dataSize_ + startPos_, startPos_ + bytesRead_, elapsedTime_,
               estimatedTimeLeft_, percentsDone_, transferRate_, output_.get());
  });
}

bool TCustomWinHTTP::WriteOutput(const char* data, size_t size) {
  // Counts for memory output whether or not a length was announced; refused_ leaves the outcome to
  // Complete's refused branch.
  if (!outputIsFile_ && MaxMemorySize > 0 &&
      output_->Size() + static_cast<int64_t>(size) > MaxMemorySize) {
    refused_ = true;
    lastError_ = "the body grew past MaxMemorySize (" + std::to_string(MaxMemorySize) + " bytes)";
    return false;
  }
  if (!output_->Write(data, size)) {
    lastError_ = "writing the output failed: " + std::string(std::strerror(errno));
    outputFailed_ = true;
    return false;
  }
  return true;
}

void TCustomWinHTTP::FlushOutputFile() {
  if (!outputIsFile_ || !output_ || outputFailed_) return;
  // outputIsFile_ is set only where output_ receives a TWinHTTPFileStream, which makes the cast
  // valid.
  if (!static_cast<TWinHTTPFileStream*>(output_.get())->Flush()) {
    lastError_ = "writing the output failed: " + std::string(std::strerror(errno));
    outputFailed_ = true;
  }
}

void TCustomWinHTTP::KeepPendingBytes() {
  // The bytes of a block not yet complete are written too, so that an abort keeps
  // everything that had arrived.
  if (!output_ || !outputIsFile_ || fastPath_ || bufferFill_ == 0 || !bufferHeld_) return;
  const char* data = buffer_.data();
  size_t size = bufferFill_;
  bufferFill_ = 0;
  if (verify_) {
    verify_ = false;
    const int64_t held = std::max<int64_t>(0, output_->Size() - startPos_);
    const size_t overlap = static_cast<size_t>(std::min<int64_t>(held, static_cast<int64_t>(size)));
    std::vector<char> existing(overlap);
    // On a mismatch nothing is written, so the file keeps only bytes that agree with the resource.
    if (output_->Read(existing.data(), overlap) != overlap ||
        !std::equal(existing.begin(), existing.end(), data))
      return;
    data += overlap;
    size -= overlap;
  }
  if (size > 0) output_->Write(data, size);
}

void TCustomWinHTTP::DropReplacement() {
  if (replacementPath_.empty()) return;
  ::unlink(replacementPath_.c_str());
  replacementPath_.clear();
}

void TCustomWinHTTP::SettleSuccess() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  success_ = (statusCode_ == 200 || statusCode_ == 206) && !readFailed_;
  // With a known length every byte must have arrived: 800 of 1000 gives false, and Complete
  // reports OnConnLost; an unknown length (0) accepts any amount.
  if (success_ && dataSize_ != 0 && output_) success_ = dataSize_ == bytesRead_;
}

// ---------------------------------------------------------------- main thread

void TCustomWinHTTP::CloseOutput() {
  if (!outputIsFile_ || !output_) return;
  auto* file = static_cast<TWinHTTPFileStream*>(output_.get());
  if (!file->IsOpen()) return;
  file->Close();
  // Closing leaves the Incomplete attributes; only Complete applies the Complete ones.
  if (OutputFileAttributes.Incomplete != TWinHTTPFileAttributes{atrArchive}) {
    ApplyFileAttributes(file->Path(), OutputFileAttributes.Incomplete);
  }
}

void TCustomWinHTTP::ResetAfterRun() {
  if (localFile_ >= 0) ::close(localFile_);
  localFile_ = -1;
  CloseOutput();
  output_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  DropReplacement();
  outputIsFile_ = false;
  busy_ = false;
  // The next StartTransferRange is allowed only from here on.
  started_ = false;
  completing_ = false;
}

void TCustomWinHTTP::AbortCleanup() {
  if (localFile_ >= 0) ::close(localFile_);
  localFile_ = -1;
  const bool wasFile = outputIsFile_ && output_;
  CloseOutput();
  // The output file is unlinked only if this run had it open as a file; a beside file is dropped
  // by ResetAfterRun.
  if (wasFile && deleteOnAbort_) ::unlink(OutputFileName.c_str());
  // An OnProgress handler that aborted at once may still hold the stream it was given: it
  // stays alive (closed) until the next start.
  abortedOutput_ = std::move(output_);
  ResetAfterRun();
}

void TCustomWinHTTP::Complete() {
  // AbortTransfer does nothing while this runs.
  completing_ = true;
  try {
    if (localFile_ >= 0) ::close(localFile_);
    localFile_ = -1;
    // Handlers that receive the stream read it from its start.
    if (output_) output_->Seek(0);
    busy_ = false;
    bool deleteOutput = false;
    THttpStream* stream = output_.get();
    if (continueDownload_) {
      // A refused transfer wrote nothing, so only OnAnyError is raised.
      if (refused_) {
        // Nothing was written: the output is as it was before the transfer.
        if (OnAnyError) OnAnyError(*this);
        ResetAfterRun();
        return;
      }
      // Also covers a success with no output at all, unless the probe found the file complete.
      if (outputFailed_ || (success_ && !output_ && !fileComplete_)) {
        if (OnAnyError) OnAnyError(*this);
        if (OnOutputFileError) OnOutputFileError(*this);
        ResetAfterRun();
        return;
      }
      if (success_ || fileComplete_) {
        if (outputIsFile_) {
          CloseOutput();
          stream = nullptr;
          if (!replacementPath_.empty()) {
            // rename puts the complete body in the output's place in one step; on failure the
            // beside file is removed by ResetAfterRun.
            if (::rename(replacementPath_.c_str(), OutputFileName.c_str()) != 0) {
              lastError_ = "cannot replace \"" + OutputFileName + "\": " + std::strerror(errno);
              if (OnAnyError) OnAnyError(*this);
              if (OnOutputFileError) OnOutputFileError(*this);
              ResetAfterRun();
              return;
            }
            replacementPath_.clear();
          }
          if (OutputFileAttributes.Complete != OutputFileAttributes.Incomplete)
            ApplyFileAttributes(OutputFileName, OutputFileAttributes.Complete);
        } else if (fileComplete_) {
          stream = nullptr;
          if (!OutputFileName.empty())
            ApplyFileAttributes(OutputFileName, OutputFileAttributes.Complete);
        }
        // The size reported counts the bytes held before the resume as well.
        if (OnDone) OnDone(*this, contentType_, startPos_ + bytesRead_, stream);
      } else {
        if (statusCode_ == 200 || statusCode_ == 206) {
          if (OnConnLost) OnConnLost(*this, contentType_, dataSize_, bytesRead_, stream);
        } else if (statusCode_ == -1) {
          if (OnHostUnreachable) OnHostUnreachable(*this);
        } else {
          if (OnHTTPError) OnHTTPError(*this, statusCode_, stream);
          // Only a file this run created or truncated is deleted after an HTTP error; a resumed
          // file keeps its bytes.
          deleteOutput = outputIsFile_ && outputCreatedHere_;
        }
        if (OnAnyError) OnAnyError(*this);
      }
    }
    ResetAfterRun();
    // Deleted after ResetAfterRun has closed it.
    if (deleteOutput) ::unlink(OutputFileName.c_str());
    if (!continueDownload_ && OnDoneInterrupted) OnDoneInterrupted(*this);
  } catch (...) {
    // The run is reset even when a handler throws, so a new start stays possible.
    ResetAfterRun();
    throw;
  }
}

}  // namespace http
