#include "download/engine/InProcessStreamCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "download/engine/InputGuard.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/LibraryBinding.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace download {
namespace {

// Nested addresses (segments, keys, representations) may use no other protocol.
constexpr const char* kProtocols = "http,https,tcp,tls,crypto";

// The index of the stream the manifest reader tagged with the representation's id; -2
// when there is none.
int StreamOfRepresentation(const AVFormatContext* input, const std::string& id) {
  for (unsigned i = 0; input && i < input->nb_streams; ++i) {
    const AVDictionaryEntry* tag = av_dict_get(input->streams[i]->metadata, "id", nullptr, 0);
    if (tag && id == tag->value) return static_cast<int>(i);
  }
  return -2;
}

// The headers a site asked for as the library's http options. The library sets the host,
// the range and the length itself, and the body is saved as it comes: no encoding. A
// header that would break its line (whoever asks for the copy) is refused.
std::vector<std::pair<std::string, std::string>> HttpOptions(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::pair<std::string, std::string>> options;
  std::string extra;
  for (const auto& [key, value] : headers) {
    if (key.empty() || key.find_first_of(std::string("\r\n:\0", 4)) != std::string::npos ||
        value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      throw engine::FFmpegException(
          "a header to send has a line break in its name or value, or a colon in its name: " +
          key.substr(0, 100));
    }
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "user-agent") {
      options.emplace_back("user_agent", value);
    } else if (lower == "referer") {
      options.emplace_back("referer", value);
    } else if (lower != "accept-encoding" && lower != "host" && lower != "content-length" &&
               lower != "range" && lower != "connection") {
      extra += key + ": " + value + "\r\n";
    }
  }
  if (!extra.empty()) options.emplace_back("headers", extra);
  return options;
}

// How a piece is named in a failure: by its role, which its name tells.
std::string PieceName(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  auto endsWith = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  if (endsWith(".video.part")) return "the picture piece";
  if (endsWith(".audio.part")) return "the sound piece";
  return "the piece " + name;
}

std::string ContainerTitle(const std::string& container) {
  if (container == "mp4") return "an MP4";
  if (container == "webm") return "a WebM";
  if (container == "matroska") return "a Matroska";
  if (container == "mp3") return "an MP3";
  if (container == "ogg") return "an Ogg";
  if (container == "aac") return "an AAC";
  return "a " + container;
}

std::string Seconds(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / 1e6);
  return text;
}

}  // namespace

void InProcessStreamCopy::Stop() {
  stop_ = true;
  watch_.Stopping = true;
  job_.StopRequested = true;
}

StreamCopyResult InProcessStreamCopy::Run(const StreamCopyRequest& request,
                                          const StreamCopyReports& reports) {
  engine::TCustomFFmpeg& job = job_;
  StreamCopyResult result;
  auto lastReport = std::chrono::steady_clock::time_point{};
  // The last figures reported, handed again by the watch while nothing moves: a copier in
  // another program shows that way that it still answers.
  std::mutex lastMutex;
  int64_t lastCurrent = 0, lastTotal = -1, lastBytes = 0;
  job.ProgressLink = [&](engine::TCustomFFmpeg&, int fileIndex, int, int, float, float,
                         int64_t size, int64_t current, int64_t total) {
    {
      std::lock_guard<std::mutex> lock(lastMutex);
      lastCurrent = current;
      lastTotal = total;
      lastBytes = size;
    }
    // The last report of the job always goes.
    const auto now = std::chrono::steady_clock::now();
    if (fileIndex != -1 && now - lastReport < request.ProgressInterval) return;
    lastReport = now;
    if (reports.Progress) reports.Progress(current, total, size);
  };

  // Inputs from the network go through a guard each; the guards outlive the contexts.
  std::vector<std::unique_ptr<InputGuard>> guards;
  bool guardNext = false;
  job.BeforeOpenInput = [&](AVFormatContext* context, const std::string& url,
                            AVDictionary** options) {
    if (!guardNext) return 0;
    guards.push_back(std::make_unique<InputGuard>(watch_));
    return guards.back()->Install(context, url, options);
  };
  const bool fromNetwork = std::any_of(request.Sources.begin(), request.Sources.end(),
                                       [](const StreamSource& s) { return !s.LocalFile; });

  // The watch: a stall (fewer than 1 KiB a second over the stall period) ends the copy,
  // and the figures go out at least every second.
  std::mutex watchMutex;
  std::condition_variable watchWake;
  bool watchDone = false;
  std::thread watcher([&] {
    using clock = std::chrono::steady_clock;
    const auto period = std::max(request.StallPeriod, std::chrono::milliseconds(100));
    const auto beat = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000),
                                                          period / 2);
    const int64_t least = 1024 * period.count() / 1000;
    const auto start = clock::now();
    auto lastBeat = start;
    std::deque<std::pair<clock::time_point, int64_t>> samples;
    std::unique_lock<std::mutex> lock(watchMutex);
    while (!watchWake.wait_for(lock, std::chrono::milliseconds(100), [&] { return watchDone; })) {
      const auto now = clock::now();
      const int64_t bytes = watch_.BytesRead;
      samples.emplace_back(now, bytes);
      while (samples.size() > 1 && samples[1].first <= now - period) samples.pop_front();
      if (fromNetwork && now - start >= period && !stop_ && !watch_.Failed() &&
          bytes - samples.front().second < least) {
        const auto ms = period.count();
        watch_.Fail("the stream stalled: less than 1 KiB/s over " +
                    (ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s"));
        job_.StopRequested = true;
      }
      if (now - lastBeat >= beat && reports.Progress) {
        lastBeat = now;
        int64_t current, total, size;
        {
          std::lock_guard<std::mutex> last(lastMutex);
          current = lastCurrent;
          total = lastTotal;
          size = lastBytes;
        }
        reports.Progress(current, total, size);
      }
    }
  });

  try {
    if (!engine::EngineLibrariesLoaded() && !engine::LoadEngineLibraries("lib")) {
      throw engine::FFmpegException(engine::LastLoadError());
    }
    std::vector<int> streams;
    for (const StreamSource& source : request.Sources) {
      if (stop_ || watch_.Failed()) break;
      job.SetOption("protocol_whitelist", source.LocalFile ? "file" : kProtocols);
      job.Inputs.NextInputOptions = HttpOptions(source.Headers);
      if (source.LocalFile) {
        // A file of this program's own is read as the container it must be, and as
        // nothing else: what its content would be guessed as (a manifest, a playlist)
        // could name other files. Nor does an MP4 file open the files it refers to.
        if (source.Container.empty())
          throw engine::FFmpegException(PieceName(source.Url) + " has no container named");
        job.Inputs.ForcedFormatName = source.Container;
        job.Inputs.NextInputOptions.emplace_back("enable_drefs", "0");
        job.Inputs.NextInputOptions.emplace_back("use_absolute_path", "0");
      } else {
        if (!source.Container.empty()) job.Inputs.ForcedFormatName = source.Container;
        // The guard reads every segment itself: the playlist reader may not take its
        // connection over for the next segment.
        job.Inputs.NextInputOptions.emplace_back("http_persistent", "0");
      }
      guardNext = !source.LocalFile;
      if (!job.OpenInput(source.Url)) {
        if (source.LocalFile)
          throw engine::FFmpegException(PieceName(source.Url) + " is not " +
                                        ContainerTitle(source.Container) +
                                        " file: " + job.LastError);
        throw engine::FFmpegException(job.LastError);
      }
      streams.push_back(source.RepresentationId.empty()
                            ? -1
                            : StreamOfRepresentation(job.Inputs.InputFiles.back().get(),
                                                     source.RepresentationId));
      if (streams.back() == -2) {
        throw engine::FFmpegException(source.Url + " has no representation \"" +
                                      source.RepresentationId + "\"");
      }
    }
    if (!stop_ && !watch_.Failed()) {
      // Without a stream named the engine takes the best picture and sound among the
      // inputs. Once one is named, every input names its own (the first stream of a file
      // that holds only the one).
      const bool named = std::any_of(streams.begin(), streams.end(), [](int s) { return s >= 0; });
      for (size_t k = 0; named && k < streams.size(); ++k) {
        job.SetOption("map", std::to_string(k) + ":" + std::to_string(std::max(0, streams[k])));
      }
      job.SetOption("vcodec", "copy");
      job.SetOption("acodec", "copy");
      job.SetOption("f", request.Format);
      if (job.OpenOutput(request.Output, false) < 0) throw engine::FFmpegException(job.LastError);
      if (reports.Writing) {
        for (const engine::TOutputTarget& target : job.OutputTargets)
          if (!target.TempPath.empty()) reports.Writing(target.TempPath);
      }
      if (!stop_ && !watch_.Failed()) job.Start(false);
      if (job.HasError) result.Error = job.ErrorMessage;
      result.Complete = job.Finished && !job.HasError && !stop_;
    }
  } catch (const engine::FFmpegException& e) {
    result.Error = e.what();
  }
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    watchDone = true;
  }
  watchWake.notify_all();
  watcher.join();
  job.Cleanup();
  guards.clear();  // after the contexts they served
  job.ProgressLink = nullptr;  // it refers to this call's reports
  job.BeforeOpenInput = nullptr;
  result.Stopped = stop_;

  bool failed = false;
  if (!stop_ && watch_.Failed()) {
    // The readers carried on past what was missing: what they saved is not the film.
    result.Error = watch_.Fault();
    failed = true;
  } else if (result.Complete && fromNetwork) {
    // Segments a reader skipped without a word still show in the length.
    const int64_t longest = watch_.LongestSegment;
    const int64_t allowed = longest > 0 ? longest : 10 * 1000000LL;
    std::lock_guard<std::mutex> lock(lastMutex);
    if (lastTotal > 0 && lastCurrent >= 0 && lastTotal - lastCurrent > allowed) {
      result.Error = "the stream copy got " + Seconds(lastCurrent) + " of " + Seconds(lastTotal) +
                     ": segments are missing";
      failed = true;
    }
  }
  if (failed) {
    result.Complete = false;
    // The engine gave what it wrote the output's name.
    struct stat st {};
    if (::lstat(request.Output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      ::unlink(request.Output.c_str());
  }
  if (!result.Complete && result.Error.empty() && !result.Stopped)
    result.Error = "the copy ended before the end of its input";
  return result;
}

void UseInProcessStreamCopy() {
  SetStreamCopyBackend([] { return std::make_unique<InProcessStreamCopy>(); });
}

}  // namespace download
