#pragma once
// How one stream copy is done, behind StreamCopy. Two ways: in this process by the engine
// (download/engine/), or by a program beside this one that holds the engine
// (ChildStreamCopy), so that a program without the media libraries loads them only for
// the copies it makes. The program chooses one at start-up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace download {

// Why a live stream is not downloaded: it has no end.
inline constexpr const char* kLiveRefused = "这是直播，无法下载";

struct StreamSource {
  std::string Url;
  // A DASH manifest holds every representation: the one to take, by its id. Empty: the
  // input's picture and sound as the engine chooses them.
  std::string RepresentationId;
  // Sent with every request for the address and what it refers to; values hold no line
  // break.
  std::vector<std::pair<std::string, std::string>> Headers;
  // Url is a file of this program's own (a piece it downloaded): read as a file, and
  // nothing else.
  bool LocalFile = false;
  // The container the input must be, by the library's name ("mp4", "webm", "matroska",
  // ...): it is read as that and nothing else is tried. Empty: found from its content,
  // which a local file may never be.
  std::string Container{};
};

struct StreamCopyRequest {
  std::vector<StreamSource> Sources;
  std::string Output;  // the file the copy ends as
  std::string Format;  // the library's container name: "mp4", "webm", "matroska"
  std::chrono::milliseconds ProgressInterval{250};  // the least time between two reports
  // Fewer than 1 KiB a second read over this long is a stall and ends the copy. A copier
  // in another program that reports nothing for this long is ended too.
  std::chrono::milliseconds StallPeriod{60000};
};

struct StreamCopyResult {
  bool Complete = false;  // the output has its name and is whole
  bool Stopped = false;   // a stop was asked: what was written stays, readable to its end
  std::string Error;      // why an incomplete copy that was not stopped ended
};

struct StreamCopyReports {
  // Microseconds written and expected (-1: unknown), bytes written.
  std::function<void(int64_t current, int64_t total, int64_t bytes)> Progress;
  // The file written while the copy runs: a temporary name beside the output.
  std::function<void(const std::string& path)> Writing;
};

class StreamCopyWork {
 public:
  virtual ~StreamCopyWork() = default;
  // Runs the copy to its end on the calling thread; the reports come from that thread.
  virtual StreamCopyResult Run(const StreamCopyRequest& request,
                               const StreamCopyReports& reports) = 0;
  // From any thread, before or while Run runs: the copy ends soon, keeping what it wrote.
  virtual void Stop() = 0;
};

// Makes the work of one copy.
using StreamCopyBackend = std::function<std::unique_ptr<StreamCopyWork>()>;

// Set at start-up, before any copy starts. Without one, every copy fails saying so.
void SetStreamCopyBackend(StreamCopyBackend backend);
// The work of one copy; null when the program set no backend.
std::unique_ptr<StreamCopyWork> NewStreamCopyWork();

}  // namespace download
