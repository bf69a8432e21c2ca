#include "download/engine/InputGuard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace download {

namespace {

constexpr int kBufferSize = 32768;
// The longest line of a playlist looked at; the rest of a longer line is not.
constexpr size_t kLongestLine = 4096;

std::string Shown(const std::string& url) {
  std::string s = url.substr(0, 200);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

std::string ErrorName(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An address with a scheme other than http or https ("file:", "concat:", "data:", ...).
// A relative address has none and is read from the playlist's own place.
bool NamesAnotherScheme(const std::string& uri) {
  size_t i = 0;
  while (i < uri.size() && std::isspace(static_cast<unsigned char>(uri[i]))) ++i;
  if (i >= uri.size() || !std::isalpha(static_cast<unsigned char>(uri[i]))) return false;
  size_t end = i;
  while (end < uri.size() && (std::isalnum(static_cast<unsigned char>(uri[end])) ||
                              uri[end] == '+' || uri[end] == '-' || uri[end] == '.'))
    ++end;
  if (end >= uri.size() || uri[end] != ':') return false;
  std::string scheme = uri.substr(i, end - i);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme != "http" && scheme != "https";
}

// The value of URI="..." in a tag's attributes; empty when there is none.
std::string UriAttribute(const std::string& line) {
  const size_t at = line.find("URI=\"");
  if (at == std::string::npos) return {};
  const size_t end = line.find('"', at + 5);
  return line.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

const AVClass* InnerClass();

}  // namespace

void CopyWatch::Fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) return;
  fault_ = why;
  failed_ = true;
}

std::string CopyWatch::Fault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

// One file the library reads through the guard.
struct InputGuard::Stream {
  enum class Kind { Unknown, Playlist, Manifest, Other };

  InputGuard* guard = nullptr;
  AVIOContext* inner = nullptr;  // the library's own
  AVIOContext* outer = nullptr;  // what the library reads
  std::string url;
  Kind kind = Kind::Unknown;
  std::string head;  // the first bytes, until the kind is known
  int64_t read = 0;
  // A playlist, line by line.
  std::string line;
  bool media = false, endList = false;
  int64_t segments = 0;
  // A manifest: the end of what was looked at, for a word cut between two reads.
  std::string tail;

  CopyWatch& watch() const { return guard->watch_; }

  void Classify() {
    size_t at = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    const std::string start = head.substr(at);
    if (StartsWith(start, "#EXTM3U"))
      kind = Kind::Playlist;
    else if (StartsWith(start, "<?xml") || StartsWith(start, "<MPD") || StartsWith(start, "<mpd"))
      kind = Kind::Manifest;
    else
      kind = Kind::Other;
  }

  void PlaylistLine() {
    if (line.empty()) return;
    if (line.back() == '\r') line.pop_back();
    std::string uri;
    if (line[0] != '#') {
      uri = line;
    } else if (StartsWith(line, "#EXTINF:")) {
      media = true;
      if (++segments > kMostSegments)
        watch().Fail("the playlist names more than " + std::to_string(kMostSegments) +
                     " segments");
      const double seconds = std::atof(line.c_str() + 8);
      if (seconds > 0 && seconds < 1e6) {
        const auto us = static_cast<int64_t>(seconds * 1e6);
        int64_t longest = watch().LongestSegment;
        while (us > longest && !watch().LongestSegment.compare_exchange_weak(longest, us)) {
        }
      }
    } else if (StartsWith(line, "#EXT-X-TARGETDURATION:")) {
      media = true;
    } else if (StartsWith(line, "#EXT-X-ENDLIST")) {
      endList = true;
    } else {
      uri = UriAttribute(line);  // keys, maps, renditions
    }
    if (!uri.empty() && NamesAnotherScheme(uri))
      watch().Fail("the playlist " + Shown(url) + " names a part that is no web address: " +
                   Shown(uri));
  }

  void Look(const char* data, size_t size) {
    if (kind == Kind::Playlist) {
      for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
          PlaylistLine();
          line.clear();
        } else if (line.size() < kLongestLine) {
          line += data[i];
        }
      }
    } else if (kind == Kind::Manifest) {
      std::string text = tail + std::string(data, size);
      if (text.find("type=\"dynamic\"") != std::string::npos ||
          text.find("type='dynamic'") != std::string::npos)
        watch().Fail(kLiveRefused);
      tail = text.substr(text.size() - std::min<size_t>(text.size(), 16));
    }
  }

  // Bytes the library was handed.
  void Seen(const uint8_t* data, int size) {
    read += size;
    if (kind == Kind::Unknown) {
      head.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
      if (head.size() < 32) return;
      Classify();
      const std::string first = std::move(head);
      head.clear();
      Look(first.data(), first.size());
    } else {
      Look(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    }
    if ((kind == Kind::Playlist || kind == Kind::Manifest) && read > kManifestCap)
      watch().Fail("the playlist or manifest is larger than 32 MiB: " + Shown(url));
  }

  // The end of the file.
  void Ended() {
    if (kind == Kind::Unknown && !head.empty()) {
      Classify();
      const std::string first = std::move(head);
      head.clear();
      Look(first.data(), first.size());
    }
    if (kind == Kind::Playlist) {
      PlaylistLine();
      line.clear();
      // A media playlist without its end is a live stream's, read again and again.
      if (media && !endList) watch().Fail(kLiveRefused);
    }
  }

  static int Read(void* opaque, uint8_t* buf, int size) {
    Stream& s = *static_cast<Stream*>(opaque);
    if (s.watch().Failed()) return AVERROR_EXIT;
    const int n = avio_read_partial(s.inner, buf, size);
    if (n > 0) {
      s.watch().BytesRead += n;
      s.Seen(buf, n);
      return s.watch().Failed() ? AVERROR_EXIT : n;
    }
    if (n == 0 || n == AVERROR_EOF) {
      s.Ended();
      return s.watch().Failed() ? AVERROR_EXIT : AVERROR_EOF;
    }
    if (!s.watch().Stopping)
      s.watch().Fail("reading " + Shown(s.url) + " failed: " + ErrorName(n));
    return n;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    Stream& s = *static_cast<Stream*>(opaque);
    if (whence & AVSEEK_SIZE) return avio_size(s.inner);
    const int64_t at = avio_seek(s.inner, offset, whence & ~AVSEEK_FORCE);
    if (at == 0) {
      // Read again from the start: looked at again from the start.
      s.read = 0;
      s.line.clear();
      s.tail.clear();
      s.media = s.endList = false;
      s.segments = 0;
    } else if (at > 0) {
      s.read = std::max(s.read, at);
    }
    return at;
  }
};

namespace {

// The guard's reader answers the library's questions about options (the address a
// redirect led to, the cookies a server set) with those of the context behind it.
void* InnerOfOuter(void* obj, void* prev) {
  if (prev) return nullptr;
  auto* s = static_cast<InputGuard::Stream*>(static_cast<AVIOContext*>(obj)->opaque);
  return s ? s->inner : nullptr;
}

const AVClass* InnerClass() {
  static const AVClass kClass = [] {
    AVClass c{};
    c.class_name = "guarded reader";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.child_next = InnerOfOuter;
    return c;
  }();
  return &kClass;
}

}  // namespace

InputGuard::InputGuard(CopyWatch& watch) : watch_(watch) {}

InputGuard::~InputGuard() {
  for (const std::unique_ptr<Stream>& s : streams_) {
    avio_close(s->inner);
    av_freep(&s->outer->buffer);
    avio_context_free(&s->outer);
  }
}

AVIOContext* InputGuard::Wrap(AVIOContext* inner, const std::string& url) {
  auto stream = std::make_unique<Stream>();
  stream->guard = this;
  stream->inner = inner;
  stream->url = url;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return nullptr;
  stream->outer = avio_alloc_context(buffer, kBufferSize, 0, stream.get(), &Stream::Read,
                                     nullptr, &Stream::Seek);
  if (!stream->outer) {
    av_free(buffer);
    return nullptr;
  }
  stream->outer->seekable = inner->seekable;
  stream->outer->av_class = InnerClass();
  AVIOContext* outer = stream->outer;
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.push_back(std::move(stream));
  return outer;
}

AVIOContext* InputGuard::Unwrap(AVIOContext* pb) {
  std::unique_ptr<Stream> stream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(streams_.begin(), streams_.end(),
                                 [pb](const std::unique_ptr<Stream>& s) { return s->outer == pb; });
    if (it == streams_.end()) return nullptr;
    stream = std::move(*it);
    streams_.erase(it);
  }
  AVIOContext* inner = stream->inner;
  av_freep(&stream->outer->buffer);
  avio_context_free(&stream->outer);
  return inner;
}

int InputGuard::Install(AVFormatContext* context, const std::string& url, AVDictionary** options) {
  open_ = context->io_open;
  close_ = context->io_close2;
  if (!open_ || !close_) return AVERROR(ENOSYS);
  AVDictionary* copy = nullptr;
  if (options) av_dict_copy(&copy, *options, 0);
  AVIOContext* inner = nullptr;
  // The library's opener compares the address with the context's own, which the opening
  // of the input sets (anew) only after this.
  const bool hadUrl = context->url != nullptr;
  if (!hadUrl) context->url = av_strdup(url.c_str());
  const int code = open_(context, &inner, url.c_str(), AVIO_FLAG_READ, &copy);
  if (!hadUrl) av_freep(&context->url);
  av_dict_free(&copy);
  if (code < 0) return code;
  AVIOContext* outer = Wrap(inner, url);
  if (!outer) {
    avio_close(inner);
    return AVERROR(ENOMEM);
  }
  // Left open by the library (a context of the caller's own); closed with the guard.
  context->pb = outer;
  context->opaque = this;
  context->io_open = &InputGuard::Open;
  context->io_close2 = &InputGuard::Close;
  return 0;
}

int InputGuard::Open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                     AVDictionary** options) {
  auto* guard = static_cast<InputGuard*>(s->opaque);
  if (!guard) return AVERROR(EPERM);
  if (guard->watch_.Failed()) return AVERROR_EXIT;
  AVIOContext* inner = nullptr;
  const int code = guard->open_(s, &inner, url, flags, options);
  if (code < 0) {
    // The library's readers would skip it and save the film without it.
    if (!guard->watch_.Stopping)
      guard->watch_.Fail("a part of the stream could not be opened (" + Shown(url) +
                         "): " + ErrorName(code));
    return code;
  }
  *pb = guard->Wrap(inner, url);
  if (!*pb) {
    guard->close_(s, inner);
    return AVERROR(ENOMEM);
  }
  return 0;
}

int InputGuard::Close(AVFormatContext* s, AVIOContext* pb) {
  auto* guard = static_cast<InputGuard*>(s->opaque);
  if (!guard) return avio_close(pb);
  AVIOContext* inner = guard->Unwrap(pb);
  return guard->close_(s, inner ? inner : pb);
}

}  // namespace download
