#pragma once
// Sites made at test time for the download tests: files of a folder served over HTTP on
// loopback, clips and HLS renditions made by the ffmpeg program, and what ffprobe reads of
// a saved file.
#include <sys/stat.h>

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace testsite {

namespace fs = std::filesystem;

// Files of a folder served over HTTP on loopback.
class Site {
 public:
  // delay: how long each HLS segment takes to be answered; routes: handlers of paths that
  // are no file of the root.
  explicit Site(const fs::path& root, std::chrono::milliseconds delay = {},
                const std::function<void(httplib::Server&)>& routes = {}) {
    server_.set_mount_point("/", root.string());
    if (routes) routes(server_);
    // A request is recorded as it arrives: a logger would record it only after its answer
    // was sent, when the run that asked may already have ended.
    server_.set_pre_routing_handler([this, delay](const httplib::Request& req, httplib::Response&) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({req.path, req.get_header_value("User-Agent"),
                             req.get_header_value("Referer"), req.get_header_value("X-Test")});
      }
      if (delay.count() > 0 && req.path.size() > 3 &&
          req.path.compare(req.path.size() - 3, 3, ".ts") == 0)
        std::this_thread::sleep_for(delay);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Site() {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://" + Host() + path; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  struct Request {
    std::string path, agent, referer, test;
  };
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<Request> requests_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A clip made by ffmpeg: a picture of the height, a tone, a few seconds.
inline void MakeClip(const fs::path& path, int height, double seconds = 1) {
  const int width = height * 16 / 9 / 2 * 2;
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
      std::to_string(height) + ":rate=10:duration=" + std::to_string(seconds) +
      " -f lavfi -i sine=duration=" + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -c:a aac -shortest '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An HLS rendition of the height in one-second segments, and its playlist name.
inline void MakeHls(const fs::path& folder, int height, int seconds) {
  const int width = height * 16 / 9 / 2 * 2;
  const std::string name = "v" + std::to_string(height);
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
      std::to_string(height) + ":rate=10:duration=" + std::to_string(seconds) +
      " -f lavfi -i sine=duration=" + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -g 10 -c:a aac -shortest -f hls -hls_time 1"
      " -hls_playlist_type vod -hls_segment_filename '" +
      (folder / (name + "_%03d.ts")).string() + "' '" + (folder / (name + ".m3u8")).string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A picture alone (video.mp4, 640x360) and a sound alone (sound.m4a), three seconds each,
// made in `folder`.
inline void MakePictureAndSoundApart(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string make =
      "cd '" + folder.string() +
      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=10:duration=3"
      " -c:v libx264 -preset ultrafast -movflags +faststart video.mp4"
      " && ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=3 -c:a aac sound.m4a";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
}

// A DASH manifest of one 360-line picture and one sound, each a whole file at its
// address (yt-dlp reports them as two plain formats, to be fetched and then joined).
inline void WriteManifestOfPictureAndSoundApart(const fs::path& file, const std::string& picture,
                                                const std::string& sound) {
  std::ofstream(file)
      << "<?xml version=\"1.0\"?>\n"
         "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\""
         " mediaPresentationDuration=\"PT3S\" minBufferTime=\"PT1S\""
         " profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period>\n"
         "<AdaptationSet mimeType=\"video/mp4\" contentType=\"video\"><Representation"
         " id=\"v360\" bandwidth=\"500000\" width=\"640\" height=\"360\""
         " codecs=\"avc1.42c01e\"><BaseURL>"
      << picture
      << "</BaseURL></Representation></AdaptationSet>\n"
         "<AdaptationSet mimeType=\"audio/mp4\" contentType=\"audio\"><Representation"
         " id=\"a128\" bandwidth=\"128000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"44100\">"
         "<BaseURL>"
      << sound << "</BaseURL></Representation></AdaptationSet>\n</Period></MPD>\n";
}

// What ffprobe reads of a file: "codec height" per stream, then the duration in seconds.
inline std::string Probe(const std::string& path) {
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_type,height:format=duration"
      " -of default=nw=1:nk=1 '" +
      path + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

inline double Duration(const std::string& probe) {
  const size_t last = probe.find_last_of('\n', probe.size() - 2);
  return std::atof(probe.substr(last == std::string::npos ? 0 : last + 1).c_str());
}

inline std::string WriteScript(const testsupport::TempDir& dir, const std::string& name,
                               const std::string& body) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body).string();
  ::chmod(path.c_str(), 0755);
  return path;
}

inline std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsite
