#include "download/StreamCopy.h"

#include <algorithm>
#include <cctype>

#include "core/MainThread.h"
#include "engine/CustomFFmpeg.h"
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
// the range and the length itself, and the body is saved as it comes: no encoding.
std::vector<std::pair<std::string, std::string>> HttpOptions(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::pair<std::string, std::string>> options;
  std::string extra;
  for (const auto& [key, value] : headers) {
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

}  // namespace

std::string ContainerOfExtension(const std::string& extension) {
  if (extension == ".webm") return "webm";
  if (extension == ".mkv") return "matroska";
  return "mp4";
}

StreamCopy::StreamCopy() = default;

StreamCopy::~StreamCopy() {
  *alive_ = false;
  Stop();
  if (worker_.joinable()) worker_.join();
}

bool StreamCopy::Start(const std::vector<StreamSource>& sources, const std::string& output,
                       const std::string& format) {
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  job_ = std::make_unique<engine::TCustomFFmpeg>();
  stop_ = false;
  running_ = true;
  worker_ = std::thread([this, sources, output, format] { Run(sources, output, format); });
  return true;
}

void StreamCopy::Stop() {
  stop_ = true;
  if (engine::TCustomFFmpeg* job = job_.get()) job->StopRequested = true;
}

void StreamCopy::Run(std::vector<StreamSource> sources, std::string output, std::string format) {
  engine::TCustomFFmpeg& job = *job_;
  const std::shared_ptr<bool> alive = alive_;
  std::string error;
  bool complete = false;
  auto lastReport = std::chrono::steady_clock::time_point{};
  job.ProgressLink = [this, alive, &lastReport](engine::TCustomFFmpeg&, int fileIndex, int, int,
                                                float, float, int64_t size, int64_t current,
                                                int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (fileIndex != -1 && now - lastReport < ProgressInterval) return;
    lastReport = now;
    core::MainThread::Post([this, alive, current, total, size] {
      if (*alive && OnProgress) OnProgress(current, total, size);
    });
  };
  try {
    if (!engine::EngineLibrariesLoaded() && !engine::LoadEngineLibraries("lib")) {
      throw engine::FFmpegException(engine::LastLoadError());
    }
    std::vector<int> streams;
    for (const StreamSource& source : sources) {
      if (stop_) break;
      job.SetOption("protocol_whitelist", source.LocalFile ? "file" : kProtocols);
      job.Inputs.NextInputOptions = HttpOptions(source.Headers);
      if (!job.OpenInput(source.Url)) throw engine::FFmpegException(job.LastError);
      streams.push_back(source.RepresentationId.empty()
                            ? -1
                            : StreamOfRepresentation(job.Inputs.InputFiles.back().get(),
                                                     source.RepresentationId));
      if (streams.back() == -2) {
        throw engine::FFmpegException(source.Url + " has no representation \"" +
                                      source.RepresentationId + "\"");
      }
    }
    if (!stop_) {
      // Without a stream named the engine takes the best picture and sound among the
      // inputs. Once one is named, every input names its own (the first stream of a file
      // that holds only the one).
      const bool named = std::any_of(streams.begin(), streams.end(), [](int s) { return s >= 0; });
      for (size_t k = 0; named && k < streams.size(); ++k) {
        job.SetOption("map", std::to_string(k) + ":" + std::to_string(std::max(0, streams[k])));
      }
      job.SetOption("vcodec", "copy");
      job.SetOption("acodec", "copy");
      job.SetOption("f", format);
      if (job.OpenOutput(output, false) < 0) throw engine::FFmpegException(job.LastError);
      if (!stop_) job.Start(false);
      if (job.HasError) error = job.ErrorMessage;
      complete = job.Finished && !job.HasError && !stop_;
    }
  } catch (const engine::FFmpegException& e) {
    error = e.what();
  }
  job.Cleanup();
  const bool stopped = stop_;
  if (!complete && error.empty() && !stopped) error = "the copy ended before the end of its input";
  core::MainThread::Post([this, alive, complete, stopped, error] {
    if (!*alive) return;
    running_ = false;
    if (OnEnd) OnEnd(complete, stopped, error);
  });
}

}  // namespace download
