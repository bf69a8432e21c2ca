#pragma once
// What the external link extractor (yt-dlp) reports about an address, read from its JSON:
// a video with its title and formats, or a playlist with its entries. Nothing in that JSON
// is trusted: only http and https addresses are kept, and header values that could break
// a request (a line break) are refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace download {

// One format of a video as the extractor names it.
struct MediaFormat {
  std::string Id;             // the site's format id (the itag on the video service)
  std::string Extension;      // without the dot, cleaned (CleanExtension)
  int Width = 0, Height = 0;  // 0: not known
  std::string VideoCodec;     // "none": no video; empty: not known
  std::string AudioCodec;     // "none": no audio; empty: not known
  std::string Protocol;       // "https", "m3u8_native", "http_dash_segments", ...
  std::string Url;
  std::string ManifestUrl;  // HLS and DASH: the manifest the format belongs to
  std::vector<std::pair<std::string, std::string>> Headers;  // to send with the request
  int64_t Size = 0;                                          // bytes; 0: not known
  double Bitrate = 0;  // kbit/s (tbr, else abr or vbr); 0: not known

  bool HasVideo() const { return VideoCodec != "none"; }
  bool HasAudio() const { return AudioCodec != "none"; }
  // Read through a playlist or a manifest rather than as one file.
  bool IsHls() const;
  bool IsDash() const;
  bool IsProgressive() const { return !IsHls() && !IsDash(); }
};

struct PlaylistEntry {
  std::string Url;
  std::string Title;
};

struct ExtractedInfo {
  std::string Version;  // of the extractor that answered, from its "_version"; may be empty
  std::string Title;
  bool Playlist = false;
  // A live stream ("is_live", or "live_status" of "is_live"): it has no end to download.
  bool Live = false;
  std::vector<MediaFormat> Formats;    // a video: the usable formats, in the extractor's order
  std::vector<PlaylistEntry> Entries;  // a playlist: the usable entries
  std::vector<std::string> Refused;    // why formats or entries were left out (the first 100)
  // A playlist: the usable entries past the most that were asked for, not kept.
  size_t EntriesLeftOut = 0;
};

// The extension a saved file takes from a format, as the title is made a name: the
// extractor's "ext" with ASCII letters and digits only, at most kMaxExtensionLength of
// them; "mp4" when nothing is left. A line break, a terminal's control sequence or a dot
// of the site's never reaches a file name, a log line or the terminal.
inline constexpr size_t kMaxExtensionLength = 8;
std::string CleanExtension(const std::string& extension);

// True for an absolute http: or https: address with a host.
bool IsWebAddress(const std::string& url);

// Reads the JSON of `--dump-single-json`. False with `error` set when it is not such a
// document; a document whose every format was refused is read (Formats empty, Refused says
// why). A playlist keeps at most `maxEntries` usable entries and counts the rest in
// EntriesLeftOut; at most 100 reasons are kept in Refused, the last of them saying how many
// more there were.
bool ParseExtractorJson(const std::string& json, ExtractedInfo& info, std::string& error,
                        size_t maxEntries = SIZE_MAX);

}  // namespace download
