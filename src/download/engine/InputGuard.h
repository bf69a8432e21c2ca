#pragma once
// What a stream copy reads from the network, looked at as it is read. The library's
// playlist and manifest readers skip a segment they cannot open or read and carry on, and
// read a playlist or manifest of any size: a film saved that way is half a film, or the
// program runs out of memory. The guard opens the input itself, hands the library every
// file it opens through a reader of its own, and fails the copy (CopyWatch) when
//   - a segment, key or nested playlist cannot be opened, or breaks off with an error;
//   - a playlist names a part that is no web address (file:, concat:, ...);
//   - a playlist or manifest is larger than 32 MiB, or a playlist has too many segments;
//   - the input is a live stream (an HLS media playlist without its end, a dynamic MPD).
// It also counts every byte read, for the copy's stall watch.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/StreamCopyWork.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace download {

// A playlist or manifest read past this fails the copy.
constexpr int64_t kManifestCap = 32LL * 1024 * 1024;
// A playlist naming more segments than this fails the copy (two days of one-second
// segments are fewer): the library keeps every one in memory, some 150 bytes each.
constexpr int64_t kMostSegments = 200000;

// What the inputs of one copy share: the first fault, the bytes read, and what the
// playlists said of their segments.
class CopyWatch {
 public:
  // The first fault is kept; later ones are dropped.
  void Fail(const std::string& why);
  bool Failed() const { return failed_; }
  std::string Fault() const;

  std::atomic<int64_t> BytesRead{0};
  // The longest segment a playlist named (µs); 0 when none did.
  std::atomic<int64_t> LongestSegment{0};
  // A stop was asked: a read or open that fails from now on is the stop's doing.
  std::atomic<bool> Stopping{false};

 private:
  mutable std::mutex mutex_;
  std::string fault_;
  std::atomic<bool> failed_{false};
};

class InputGuard {
 public:
  explicit InputGuard(CopyWatch& watch);
  // Closes what it opened: only once the format context is freed.
  ~InputGuard();
  InputGuard(const InputGuard&) = delete;
  InputGuard& operator=(const InputGuard&) = delete;

  // The engine's BeforeOpenInput: opens `url` as the context would, through the guard's
  // reader, and takes over the context's nested opens.
  int Install(AVFormatContext* context, const std::string& url, AVDictionary** options);

  struct Stream;

 private:
  static int Open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                  AVDictionary** options);
  static int Close(AVFormatContext* s, AVIOContext* pb);
  AVIOContext* Wrap(AVIOContext* inner, const std::string& url);
  // The library's own context behind one of ours, which is freed; null when pb is not ours.
  AVIOContext* Unwrap(AVIOContext* pb);

  CopyWatch& watch_;
  int (*open_)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  int (*close_)(AVFormatContext*, AVIOContext*) = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Stream>> streams_;
};

}  // namespace download
