/*
 * Picks what to download for one quality attempt from the extractor's formats. The result is
 * either a single format, or a video-only format joined to the best sound-only one, with a file
 * extension and a log label. An empty FormatChoice means nothing fits. Height decides between
 * formats unless no format has one; ties go to the plainer transfer, then to the smaller known
 * size. The codec tests choose the container of a streamed or joined download.
 */
#include "download/FormatChoice.h"

#include <algorithm>
#include <cstdlib>

namespace download {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An unknown (empty) codec counts as present, because HasVideo and HasAudio only exclude "none".
bool complete(const MediaFormat& f) { return f.HasVideo() && f.HasAudio(); }
bool videoOnly(const MediaFormat& f) { return f.HasVideo() && !f.HasAudio(); }
bool audioOnly(const MediaFormat& f) { return !f.HasVideo() && f.HasAudio(); }

// Within 10% of the wanted height: for 720, heights 648 to 792 pass; a height of 0 never does.
bool nearHeight(int height, int wanted) {
  return height > 0 && std::abs(height - wanted) * 10 <= wanted;
}

// Among equals, a plain file is fetched more simply than a playlist or a manifest.
int transferRank(const MediaFormat& f) { return f.IsProgressive() ? 0 : f.IsHls() ? 1 : 2; }

// The best sound-only format: the highest bit rate, else the last listed (the extractor
// lists from worst to best).
const MediaFormat* bestAudio(const std::vector<MediaFormat>& formats) {
  const MediaFormat* best = nullptr;
  for (const MediaFormat& f : formats) {
    // With >=, a later format of equal bit rate wins, so among formats with no bit rate the last
    // listed wins.
    if (audioOnly(f) && (!best || f.Bitrate >= best->Bitrate)) best = &f;
  }
  return best;
}

// An empty codec counts as mp4; av01 is in both lists, but mp4 is tested first.
bool mp4Video(const std::string& c) {
  return c.empty() || startsWith(c, "avc") || startsWith(c, "h264") || startsWith(c, "hev") ||
         startsWith(c, "hvc") || startsWith(c, "h265") || startsWith(c, "av01") ||
         startsWith(c, "mp4v");
}
// "none" is accepted so that a video-only single format, tested with its own sound codec, can
// still be mp4.
bool mp4Audio(const std::string& c) {
  return c.empty() || c == "none" || startsWith(c, "mp4a") || startsWith(c, "aac") ||
         startsWith(c, "mp3") || startsWith(c, "ac-3") || startsWith(c, "ec-3") ||
         startsWith(c, "opus") || startsWith(c, "flac");
}
bool webmVideo(const std::string& c) {
  return startsWith(c, "vp8") || startsWith(c, "vp9") || startsWith(c, "vp09") ||
         startsWith(c, "av01");
}
// Unlike mp4Audio, an empty sound codec is not webm.
bool webmAudio(const std::string& c) {
  return c == "none" || startsWith(c, "opus") || startsWith(c, "vorbis");
}

// For example, 1080, "mp4", id "137" and DASH give "1080p mp4 (137) DASH".
std::string describe(const MediaFormat& f) {
  std::string d = f.Height > 0 ? std::to_string(f.Height) + "p" : std::string("?p");
  d += " " + (f.Extension.empty() ? std::string("?") : f.Extension);
  if (!f.Id.empty()) d += " (" + f.Id + ")";
  if (f.IsHls()) d += " HLS";
  if (f.IsDash()) d += " DASH";
  return d;
}

FormatChoice single(const MediaFormat& f) {
  FormatChoice c;
  c.Video = f;
  // A plain file keeps its own extension; a streamed one takes a container chosen by its codecs.
  c.Extension = f.IsProgressive() ? "." + (f.Extension.empty() ? std::string("mp4") : f.Extension)
                                  : StreamedExtension(f, nullptr);
  c.Label = describe(f);
  return c;
}

FormatChoice joined(const MediaFormat& video, const MediaFormat& audio) {
  FormatChoice c;
  c.Video = video;
  c.Audio = audio;
  c.Extension = StreamedExtension(video, &audio);
  c.Label = describe(video) + " + " + describe(audio);
  return c;
}

}  // namespace

// Any itag not listed maps to 240.
int ItagHeight(int itag) {
  switch (itag) {
    case 13:
    case 17:
      return 144;
    case 6:
    case 18:
    case 34:
      return 360;
    case 35:
      return 480;
    case 22:
      return 720;
    case 37:
      return 1080;
    default:
      return 240;
  }
}

std::string StreamedExtension(const MediaFormat& video, const MediaFormat* audio) {
  const std::string v = video.VideoCodec;
  const std::string a = audio ? audio->AudioCodec : video.AudioCodec;
  // avc1 with mp4a gives .mp4, vp9 with opus gives .webm, vp9 with mp4a gives .mkv, and av01 with
  // opus gives .mp4.
  if (mp4Video(v) && mp4Audio(a)) return ".mp4";
  if (webmVideo(v) && webmAudio(a)) return ".webm";
  return ".mkv";
}

FormatChoice ChooseFormat(const std::vector<MediaFormat>& formats, int itag, bool isDefault) {
  const bool anyHeight = std::any_of(formats.begin(), formats.end(),
                                     [](const MediaFormat& f) { return f.Height > 0; });
  // With no heights, every itag gets the same answer; with <=, the last complete format of the
  // best rank wins.
  if (!anyHeight) {
    // Nothing tells the qualities apart: the best complete format, for every attempt.
    const MediaFormat* best = nullptr;
    for (const MediaFormat& f : formats) {
      if (complete(f) && (!best || transferRank(f) <= transferRank(*best))) best = &f;
    }
    return best ? single(*best) : FormatChoice{};
  }
  // True when b should replace a, e.g. 720 over 1080, and a known size over an unknown one.
  auto better = [](const MediaFormat* a, const MediaFormat& b) {
    // The smaller height first, then the plainer transfer, then the smaller size.
    if (!a) return true;
    if (b.Height != a->Height) return b.Height < a->Height;
    if (transferRank(b) != transferRank(*a)) return transferRank(b) < transferRank(*a);
    return b.Size > 0 && (a->Size == 0 || b.Size < a->Size);
  };
  // The default is the smallest complete format of at least 240p, else the smallest such
  // video-only format joined to the best sound.
  if (isDefault) {
    const MediaFormat* pick = nullptr;
    for (const MediaFormat& f : formats) {
      if (complete(f) && f.Height >= 240 && better(pick, f)) pick = &f;
    }
    if (pick) return single(*pick);
    const MediaFormat* audio = bestAudio(formats);
    for (const MediaFormat& f : formats) {
      if (videoOnly(f) && f.Height >= 240 && better(pick, f)) pick = &f;
    }
    return pick && audio ? joined(*pick, *audio) : FormatChoice{};
  }
  // An exact id match comes first; a video-only match with no sound-only format falls through to
  // the height search.
  const std::string id = std::to_string(itag);
  for (const MediaFormat& f : formats) {
    if (f.Id == id && f.HasVideo()) {
      if (f.HasAudio()) return single(f);
      if (const MediaFormat* audio = bestAudio(formats)) return joined(f, *audio);
    }
  }
  // For itag 22 the wanted height is 720, so heights 648 to 792 qualify.
  const int height = ItagHeight(itag);
  const MediaFormat* pick = nullptr;
  for (const MediaFormat& f : formats) {
    if (complete(f) && nearHeight(f.Height, height) && better(pick, f)) pick = &f;
  }
  if (pick) return single(*pick);
  const MediaFormat* audio = bestAudio(formats);
  for (const MediaFormat& f : formats) {
    // Pick is still null here, because a complete pick returned above.
    if (videoOnly(f) && nearHeight(f.Height, height) && better(pick, f)) pick = &f;
  }
  return pick && audio ? joined(*pick, *audio) : FormatChoice{};
}

}  // namespace download
