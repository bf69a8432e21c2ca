#include "download/engine/InProcessStreamCopy.h"

#include <algorithm>
#include <cctype>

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

}  // namespace

void InProcessStreamCopy::Stop() {
  stop_ = true;
  job_.StopRequested = true;
}

StreamCopyResult InProcessStreamCopy::Run(const StreamCopyRequest& request,
                                          const StreamCopyReports& reports) {
  engine::TCustomFFmpeg& job = job_;
  StreamCopyResult result;
  auto lastReport = std::chrono::steady_clock::time_point{};
  job.ProgressLink = [&](engine::TCustomFFmpeg&, int fileIndex, int, int, float, float,
                         int64_t size, int64_t current, int64_t total) {
    // The last report of the job always goes.
    const auto now = std::chrono::steady_clock::now();
    if (fileIndex != -1 && now - lastReport < request.ProgressInterval) return;
    lastReport = now;
    if (reports.Progress) reports.Progress(current, total, size);
  };
  try {
    if (!engine::EngineLibrariesLoaded() && !engine::LoadEngineLibraries("lib")) {
      throw engine::FFmpegException(engine::LastLoadError());
    }
    std::vector<int> streams;
    for (const StreamSource& source : request.Sources) {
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
      job.SetOption("f", request.Format);
      if (job.OpenOutput(request.Output, false) < 0) throw engine::FFmpegException(job.LastError);
      if (reports.Writing) {
        for (const engine::TOutputTarget& target : job.OutputTargets)
          if (!target.TempPath.empty()) reports.Writing(target.TempPath);
      }
      if (!stop_) job.Start(false);
      if (job.HasError) result.Error = job.ErrorMessage;
      result.Complete = job.Finished && !job.HasError && !stop_;
    }
  } catch (const engine::FFmpegException& e) {
    result.Error = e.what();
  }
  job.Cleanup();
  job.ProgressLink = nullptr;  // it refers to this call's reports
  result.Stopped = stop_;
  if (!result.Complete && result.Error.empty() && !result.Stopped)
    result.Error = "the copy ended before the end of its input";
  return result;
}

void UseInProcessStreamCopy() {
  SetStreamCopyBackend([] { return std::make_unique<InProcessStreamCopy>(); });
}

}  // namespace download
