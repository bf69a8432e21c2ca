#pragma once
// The quality preference applied to the formats a site really serves. An attempt for a
// quality looks for the format whose id is the quality's itag; failing that, a format of
// the quality's height (within 10 %) that carries both picture and sound; failing that, a
// picture-only format of that height joined with the best sound-only format. The default
// quality is the smallest complete format of at least 240 lines. Plain C++.

#include <optional>
#include <string>
#include <vector>

#include "download/ExtractorInfo.h"

namespace download {

// The picture height of a quality's itag (the default quality's 240 for itags outside the
// table).
int ItagHeight(int itag);

// Holds copies of the formats it chose, so it stays true when the list it was chosen from
// is cleared or filled again (a new extraction, the next entry).
struct FormatChoice {
  std::optional<MediaFormat> Video;  // the format, or its picture when joined
  std::optional<MediaFormat> Audio;  // the sound joined to it; empty when not joined
  std::string Extension;             // of the saved file, with its dot
  std::string Label;                 // what was chosen, for the quality label and the log

  explicit operator bool() const { return Video.has_value(); }
  bool Joined() const { return Audio.has_value(); }
  // Read by the engine rather than fetched as one file.
  bool Streamed() const { return Joined() || !Video->IsProgressive(); }
};

// The choice for the attempt at itag (isDefault: the default quality); empty when the
// formats have nothing for it. Formats whose height nobody knows match any quality when no
// format's height is known (a direct file, a feed's enclosure): the best of them is the
// choice.
FormatChoice ChooseFormat(const std::vector<MediaFormat>& formats, int itag, bool isDefault);

// The container a streamed format, or a joined pair, is saved in: MP4 when the codecs go in
// it, WebM for VP8/VP9/AV1 with Opus/Vorbis, Matroska otherwise. With its dot.
std::string StreamedExtension(const MediaFormat& video, const MediaFormat* audio);

}  // namespace download
