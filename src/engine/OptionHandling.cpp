// The option vocabulary of a job: each name either sets a switch of the engine context,
// runs a handler, or goes to the libraries' option objects.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "engine/CustomFFmpeg.h"
#include "enginebase/FFmpegException.h"
#include "log/FFLogger.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace engine {
namespace {

// Every parse failure in this file leaves through FFmpegException carrying the given text.
[[noreturn]] void Raise(const std::string& text) { throw FFmpegException(text); }

// Strips the whitespace characters listed below from both ends; text that is only whitespace gives
// an empty string.
std::string Trim(std::string_view text) {
  const char* space = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

// Decimal, or hexadecimal with "0x" or "$", with an optional sign; the whole text.
bool ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  // Reads an optional sign, then picks base 16 for a "$" or "0x" prefix that has digits after it.
  // "0x" or "$" alone stay base 10 and then fail on their letter. "-0x10" gives -16 and "$ff"
  // gives 255.
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  int base = 10;
  if (rest.size() > 1 && rest.front() == '$') {
    base = 16;
    rest.remove_prefix(1);
  } else if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    rest.remove_prefix(2);
  }
  if (rest.empty()) return false;
  unsigned long long magnitude = 0;
  for (char ch : rest) {
    int digit;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      digit = ch - 'A' + 10;
    else
      return false;
    // Stops before magnitude*base+digit could leave unsigned 64 bits, while still allowing the
    // magnitude of the smallest int64_t.
    if (magnitude >
        (static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()) + 1) / base)
      return false;
    magnitude = magnitude * base + digit;
  }
  // Bounds are compared on the magnitude before the cast. The negative limit is written as
  // -(min+1)+1 so that INT64_MIN does not overflow. With min 0 that expression wraps to 0, so only
  // "-0" passes among negatives.
  if (!negative && magnitude > static_cast<unsigned long long>(max)) return false;
  if (negative && magnitude > static_cast<unsigned long long>(-(min + 1)) + 1) return false;
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return out >= min && out <= max;
}

// Only the whole text counts, as an int32_t in the forms ParseInteger reads, so "2147483648" or "
// 5" with a space raise.
int32_t ToInt(const std::string& value) {
  int64_t number = 0;
  if (!ParseInteger(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    number))
    Raise("'" + value + "' is not a valid integer value");
  return static_cast<int32_t>(number);
}

int64_t ToInt64(const std::string& value) {
  int64_t number = 0;
  if (!ParseInteger(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                    number))
    Raise("'" + value + "' is not a valid integer value");
  return number;
}

// Surrounding whitespace is allowed, and " 2.5 " gives 2.5. Trailing text, an empty value, an
// out-of-range value such as 1e400, and inf or nan all raise.
double ToFloat(const std::string& value) {
  const std::string text = Trim(value);
  char* end = nullptr;
  errno = 0;
  double number = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(number))
    Raise("'" + value + "' is not a valid floating point value");
  return number;
}

// C-style number at p (decimal, 0x hex or 0 octal), advancing p; 0 when there is none.
int ReadNumber(const char*& p) {
  char* end = nullptr;
  // strtol leaves end at p when nothing converts, so p does not move; values beyond int are
  // clamped.
  long number = std::strtol(p, &end, 0);
  p = end;
  return static_cast<int>(
      std::clamp<long>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A switch of the job, reached through the sub-record that holds it.
using Job = TCustomFFmpeg;
template <typename T>
using Field = T& (*)(TCustomFFmpeg&);
// Turns a pair of member pointers into a plain function returning a reference to the member. This
// lets each table entry assign its switch as it->second(job) = value.
template <auto Group, auto Member>
auto& FieldOf(TCustomFFmpeg& job) {
  return (job.*Group).*Member;
}
using FlagField = Field<bool>;
using IntField = Field<int>;
using FloatField = Field<double>;
using TextField = Field<std::string>;

// Built once on first call. SetOption searches the tables in the order flags, integers, floats,
// texts and takes the first match.
const std::unordered_map<std::string_view, FlagField>& Flags() {
  static const std::unordered_map<std::string_view, FlagField> table = {
      {"dump", &FieldOf<&Job::Control, &Job::TJobControl::PacketDump>},
      {"hex", &FieldOf<&Job::Control, &Job::TJobControl::HexDump>},
      {"re", &FieldOf<&Job::Timing, &Job::TJobTiming::RateEmulation>},
      {"loop_input", &FieldOf<&Job::Inputs, &Job::TJobInputs::LoopInput>},
      {"copyts", &FieldOf<&Job::Timing, &Job::TJobTiming::CopyTs>},
      {"copytb", &FieldOf<&Job::Timing, &Job::TJobTiming::CopyTb>},
      {"shortest", &FieldOf<&Job::Timing, &Job::TJobTiming::Shortest>},
      {"xerror", &FieldOf<&Job::Control, &Job::TJobControl::ExitOnError>},
      {"intra", &FieldOf<&Job::Video, &Job::TJobVideo::IntraOnly>},
      {"vn", &FieldOf<&Job::Video, &Job::TJobVideo::VideoDisable>},
      {"an", &FieldOf<&Job::Audio, &Job::TJobAudio::AudioDisable>},
      {"sn", &FieldOf<&Job::Subtitles, &Job::TJobSubtitles::SubtitleDisable>},
      {"sameq", &FieldOf<&Job::Video, &Job::TJobVideo::SameQuality>},
      {"deinterlace", &FieldOf<&Job::Video, &Job::TJobVideo::Deinterlace>},
      {"psnr", &FieldOf<&Job::Video, &Job::TJobVideo::Psnr>},
      {"qphist", &FieldOf<&Job::Control, &Job::TJobControl::QpHistogram>},
      {"force_fps", &FieldOf<&Job::Video, &Job::TJobVideo::ForceFps>},
      {"isync", &FieldOf<&Job::Timing, &Job::TJobTiming::InputSync>},
      {"autorotate", &FieldOf<&Job::Video, &Job::TJobVideo::AutoRotate>},
  };
  return table;
}

const std::unordered_map<std::string_view, IntField>& Integers() {
  static const std::unordered_map<std::string_view, IntField> table = {
      {"loop_output", &FieldOf<&Job::Output, &Job::TJobOutput::LoopOutput>},
      {"v", &FieldOf<&Job::Control, &Job::TJobControl::Verbose>},
      {"vsync", &FieldOf<&Job::Video, &Job::TJobVideo::VideoSyncMethod>},
      {"async", &FieldOf<&Job::Audio, &Job::TJobAudio::AudioSyncMethod>},
      {"vglobal", &FieldOf<&Job::Video, &Job::TJobVideo::VideoGlobalHeader>},
      {"programid", &FieldOf<&Job::Inputs, &Job::TJobInputs::ProgramId>},
      {"copyinkf", &FieldOf<&Job::Timing, &Job::TJobTiming::CopyInitialNonKeyframes>},
      {"vdt", &FieldOf<&Job::Inputs, &Job::TJobInputs::VideoDiscard>},
      {"me_threshold", &FieldOf<&Job::Video, &Job::TJobVideo::MeThreshold>},
      {"top", &FieldOf<&Job::Video, &Job::TJobVideo::TopFieldFirst>},
      {"dc", &FieldOf<&Job::Video, &Job::TJobVideo::IntraDcPrecision>},
      {"vol", &FieldOf<&Job::Audio, &Job::TJobAudio::AudioVolume>},
      {"vc", &FieldOf<&Job::Inputs, &Job::TJobInputs::VideoChannel>},
  };
  return table;
}

const std::unordered_map<std::string_view, FloatField>& Floats() {
  static const std::unordered_map<std::string_view, FloatField> table = {
      {"adrift_threshold", &FieldOf<&Job::Audio, &Job::TJobAudio::AudioDriftThreshold>},
      {"dts_delta_threshold", &FieldOf<&Job::Timing, &Job::TJobTiming::DtsDeltaThreshold>},
      {"aq", &FieldOf<&Job::Audio, &Job::TJobAudio::AudioQScale>},
      {"muxdelay", &FieldOf<&Job::Output, &Job::TJobOutput::MuxMaxDelay>},
      {"muxpreload", &FieldOf<&Job::Output, &Job::TJobOutput::MuxPreload>},
  };
  return table;
}

const std::unordered_map<std::string_view, TextField>& Texts() {
  static const std::unordered_map<std::string_view, TextField> table = {
      {"passlogfile", &FieldOf<&Job::Video, &Job::TJobVideo::PassLogFilePrefix>},
      {"vlang", &FieldOf<&Job::Video, &Job::TJobVideo::VideoLanguage>},
      {"alang", &FieldOf<&Job::Audio, &Job::TJobAudio::AudioLanguage>},
      {"slang", &FieldOf<&Job::Subtitles, &Job::TJobSubtitles::SubtitleLanguage>},
      {"force_key_frames", &FieldOf<&Job::Video, &Job::TJobVideo::ForcedKeyFrames>},
      {"rc_override", &FieldOf<&Job::Video, &Job::TJobVideo::RcOverride>},
      {"tvstd", &FieldOf<&Job::Inputs, &Job::TJobInputs::VideoStandard>},
      {"vstats_file", &FieldOf<&Job::Control, &Job::TJobControl::VstatsFileName>},
  };
  return table;
}

bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "tag parameter" values: a number, or exactly 4 characters read as a little-endian tag.
uint32_t ParseTag(const std::string& value) {
  char* end = nullptr;
  errno = 0;
  // A value that reads fully as an unsigned number up to 0xFFFFFFFF, with no minus sign, wins. So
  // "1234" is the number 1234, not a four-character tag. Otherwise exactly four characters are
  // packed with the first in the lowest byte, and anything else raises.
  unsigned long number = std::strtoul(value.c_str(), &end, 0);
  if (!value.empty() && *end == '\0' && errno == 0 && number <= 0xFFFFFFFFul &&
      value.find('-') == std::string::npos)
    return static_cast<uint32_t>(number);
  if (value.size() != 4) Raise("tag parameter must be 4 chars or int value");
  return static_cast<uint32_t>(static_cast<unsigned char>(value[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(value[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(value[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(value[3])) << 24;
}

// Reads "file[,type[index]]": "1,s2" gives file 1, type 's', index 2, and "0,g" gives file 0, type
// 'g'. Without a comma the type and index keep their defaults; any other type letter raises.
TMetadataMapSide ParseMetadataSide(const char*& p) {
  TMetadataMapSide side;
  side.FileIndex = ReadNumber(p);
  if (*p == ',') {
    ++p;
    side.Type = *p;
    switch (*p) {
      case 'g':
        ++p;
        break;
      case 's':
      case 'c':
      case 'p':
        ++p;
        side.Index = ReadNumber(p);
        break;
      default:
        Raise(std::string("Invalid metadata type ") + (*p ? std::string(1, *p) : "") + ".");
    }
  }
  return side;
}

// Needs 64 comma-separated coefficients, each cut to 16 bits; text after the 64th is ignored. On a
// short list the message names the index of the last coefficient read, so "1,2" reports coeff 1.
std::vector<uint16_t> ParseMatrix(const std::string& value) {
  std::vector<uint16_t> matrix;
  const char* p = value.c_str();
  int index = 0;
  for (; index < 64; ++index) {
    char* end = nullptr;
    long coefficient = std::strtol(p, &end, 0);
    if (end == p) break;
    matrix.push_back(static_cast<uint16_t>(coefficient));
    p = end;
    if (index < 63) {
      if (*p != ',') {
        ++index;
        break;
      }
      ++p;
    }
  }
  if (matrix.size() < 64)
    Raise("Syntax error in matrix \"" + value + "\" at coeff " +
          std::to_string(std::max(0, index - 1)));
  return matrix;
}

// Returns the folder of the running executable, read through /proc/self/exe, with a trailing
// slash. It is empty when that read fails, so a name built on it becomes relative.
std::string ProgramFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  std::string folder = exe.parent_path().string();
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

// Dispatches one option in a fixed order: no-op names first, then the four switch tables, then the
// options handled here, then SetParsedOption, and last the libraries' option objects.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  if (IsOneOf(name, {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i",
                     "y", "benchmark"})) {
    Log(llInfo, "Do nothing: option - " + name);
    return;
  }
  if (name == "loglevel") {
    try {
      DefaultLogger().SetLogLevelByName(value);
    } catch (const std::invalid_argument& e) {
      Raise(e.what());
    }
    return;
  }
  if (name == "timelimit") {
    Log(llWarning, "Warning: -timelimit not implemented on Windows");
    return;
  }
  if (auto it = Flags().find(name); it != Flags().end()) {
    // Any value other than "0", including an empty one, turns the switch on.
    it->second(*this) = value != "0";
    return;
  }
  if (auto it = Integers().find(name); it != Integers().end()) {
    it->second(*this) = ToInt(value);
    return;
  }
  if (auto it = Floats().find(name); it != Floats().end()) {
    it->second(*this) = ToFloat(value);
    return;
  }
  if (auto it = Texts().find(name); it != Texts().end()) {
    it->second(*this) = value;
    return;
  }
  if (IsOneOf(name, {"vframes", "aframes", "dframes"})) {
    // Slot 0 holds the vframes limit, 1 aframes and 2 dframes.
    Timing.MaxFrames[name[0] == 'v' ? 0 : name[0] == 'a' ? 1 : 2] = ToInt(value);
  } else if (name == "ar" || name == "ac") {
    int number = ToInt(value);
    // Values of zero or less are ignored without an error and leave the raw-input bit unset.
    if (number > 0) {
      (name == "ar" ? Audio.AudioSampleRate : Audio.AudioChannels) = number;
      // The bit tells OpenInput to pass this value to the next input's format.
      Inputs.RawInputSettingsGiven |= name == "ar" ? riSampleRate : riChannels;
    }
  } else if (name == "threads") {
    Control.ThreadCount = ToInt(value);
    if (Control.Verbose >= 0)
      Log(llVerbose,
          "Warning: if the ffmpeg libraries were not compiled with thread support, it would be "
          "using thread emulation.");
  } else if (name == "pass") {
    int number = ToInt(value);
    if (number != 1 && number != 2) Raise("pass number can be only 1 or 2");
    Video.PassNumber = number;
  } else if (name == "fs") {
    Output.LimitFileSize = ToInt64(value);
  } else if (name == "qscale") {
    double q = ToFloat(value);
    if (!(q > 0.0 && q <= 255.0)) Raise("qscale must be > 0.0 and <= 255");
    Video.VideoQScale = q;
  } else if (name == "f") {
    // An empty value keeps an earlier forced format; OpenInput consumes the name.
    if (!value.empty()) Inputs.ForcedFormatName = value;
  } else if (name == "vf" || name == "vfilters") {
    if (!value.empty()) Video.VideoFilters = value;
  } else if (IsOneOf(name, {"vcodec", "acodec", "scodec"})) {
    if (value.empty()) return;
    const std::string encoder = TranslateEncoderName(value);
    // "copy" only sets the stream-copy switch and leaves the codec name as it was. Any other name
    // is translated and stored, and OpenInput reads it as the decoder for the next input and then
    // clears it.
    if (name[0] == 'v')
      (value == "copy" ? (void)(Video.VideoStreamCopy = true)
                       : (void)(Video.VideoCodecName = encoder));
    else if (name[0] == 'a')
      (value == "copy" ? (void)(Audio.AudioStreamCopy = true)
                       : (void)(Audio.AudioCodecName = encoder));
    else
      (value == "copy" ? (void)(Subtitles.SubtitleStreamCopy = true)
                       : (void)(Subtitles.SubtitleCodecName = encoder));
  } else if (IsOneOf(name, {"t", "ss", "itsoffset", "timestamp"})) {
    SetTimeOption(name, value);
  } else {
    bool handled = true;
    SetParsedOption(name, value, handled);
    if (handled) return;
    // When the libraries do not take the option either, the failure raises only if
    // RaiseOnOptionError is set.
    if (!SetLibraryOption(name, value) && Control.RaiseOnOptionError) Raise(LastOptionError());
  }
}

// Parses with av_parse_time, as a duration for t, ss and itsoffset and as a date for timestamp.
void TCustomFFmpeg::SetTimeOption(const std::string& name, const std::string& value) {
  const bool isDate = name == "timestamp";
  int64_t us = 0;
  // A recording time that is not positive would end the job before its first frame,
  // with an empty output reported as done.
  if (av_parse_time(&us, value.c_str(), isDate ? 0 : 1) < 0 || (name == "t" && us <= 0))
    Raise(std::string("无效") + (isDate ? "日期" : "持续时间") + " 规范" + name + ": " + value);
  // t also sets TotalDuration, which OpenInput only ever raises.
  if (name == "t") {
    Timing.RecordingTime = us;
    Timing.TotalDuration = us;
  } else if (name == "ss") {
    // The next OpenInput seeks to this start time and then resets it to 0.
    Timing.StartTime = us;
  } else if (name == "itsoffset") {
    Inputs.InputTsOffset = us;
  } else {
    // The date is kept in whole seconds, rounded: 1500000 microseconds gives 2.
    Output.RecordingTimestamp = static_cast<int64_t>(std::llround(us / 1000000.0));
  }
}

// handled stays true for every name this method knows, including empty values it ignores. It
// becomes false only for names it does not know.
void TCustomFFmpeg::SetParsedOption(const std::string& name, const std::string& value,
                                    bool& handled) {
  if (name == "r") {
    if (value.empty()) return;
    AVRational rate;
    if (av_parse_video_rate(&rate, value.c_str()) < 0) Raise("Incorrect frame rate");
    Video.FrameRate = rate;
    Inputs.RawInputSettingsGiven |= riFrameRate;
  } else if (name == "s") {
    if (value.empty()) return;
    int width = 0, height = 0;
    if (av_parse_video_size(&width, &height, value.c_str()) < 0) Raise("Incorrect frame size");
    Video.FrameWidth = width;
    Video.FrameHeight = height;
    Inputs.RawInputSettingsGiven |= riFrameSize;
  } else if (name == "aspect") {
    double ratio = 0.0;
    // "16:9" gives 1.7778 from the two integers, while a zero or negative height gives 0 and so
    // raises. A plain number must be the whole text.
    if (size_t colon = value.find(':'); colon != std::string::npos) {
      long w = std::strtol(value.c_str(), nullptr, 10);
      long h = std::strtol(value.c_str() + colon + 1, nullptr, 10);
      ratio = h > 0 ? static_cast<double>(w) / static_cast<double>(h) : 0.0;
    } else {
      char* end = nullptr;
      ratio = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !std::isfinite(ratio)) ratio = 0.0;
    }
    if (ratio == 0.0) Raise("Incorrect aspect ratio specification.");
    Video.FrameAspectRatio = ratio;
  } else if (name == "pix_fmt") {
    // Logs a fixed range of pixel formats and sets nothing.
    if (value == "list") {
      char line[128];
      for (int format = -1; format <= 66; ++format)
        Log(llInfo,
            Trim(av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format))));
      return;
    }
    AVPixelFormat format = av_get_pix_fmt(value.c_str());
    if (format == AV_PIX_FMT_NONE) Raise("Unknown pixel format requested: " + value);
    Video.FramePixelFormat = format;
    Inputs.RawInputSettingsGiven |= riPixelFormat;
  } else if (name == "sample_fmt") {
    // Like pix_fmt list, this only logs a fixed range of sample formats.
    if (value == "list") {
      char line[128];
      for (int format = -1; format <= 4; ++format)
        Log(llInfo,
            Trim(av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format))));
      return;
    }
    AVSampleFormat format = av_get_sample_fmt(value.c_str());
    if (format == AV_SAMPLE_FMT_NONE) Raise("Invalid sample format \"" + value + "\"");
    Audio.AudioSampleFormat = format;
  } else if (IsOneOf(name, {"b", "vb", "ab"})) {
    // The value first goes through the library option, which parses it. The video or audio "b"
    // option is then read back, and a rate below 1000 bits/s warns, so "128" warns.
    if (!SetLibraryOption(name, value)) {
      if (Control.RaiseOnOptionError) Raise(LastOptionError());
      return;
    }
    int64_t bitRate = 0;
    av_opt_get_int(CodecOptions(name[0] == 'a' ? okAudio : okVideo), "b", 0, &bitRate);
    if (bitRate < 1000)
      Log(llWarning,
          "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not "
          "kbits/s");
  } else if (name == "metadata") {
    // Splits at the first '=', so "title=a=b" sets title to "a=b"; a missing '=' or an empty key
    // raises.
    size_t eq = value.find('=');
    if (eq == std::string::npos) Raise("Missing =");
    if (eq == 0) Raise("wrong parameter of metadata");
    av_dict_set(&Output.Metadata, value.substr(0, eq).c_str(), value.substr(eq + 1).c_str(), 0);
  } else if (IsOneOf(name, {"atag", "vtag", "stag"})) {
    if (value.empty()) return;
    uint32_t tag = ParseTag(value);
    (name[0] == 'a'   ? Audio.AudioTag
     : name[0] == 'v' ? Video.VideoTag
                      : Subtitles.SubtitleTag) = tag;
  } else if (name == "map") {
    // Reads "file:stream[:syncfile:syncstream]", where each separator may be any single character.
    // "0:1" syncs to itself, and "0:1:1:0" syncs to file 1, stream 0.
    TStreamMap map;
    const char* p = value.c_str();
    map.FileIndex = ReadNumber(p);
    if (*p) ++p;
    map.StreamIndex = ReadNumber(p);
    if (*p) {
      ++p;
      map.SyncFileIndex = ReadNumber(p);
      if (*p) ++p;
      map.SyncStreamIndex = ReadNumber(p);
    } else {
      map.SyncFileIndex = map.FileIndex;
      map.SyncStreamIndex = map.StreamIndex;
    }
    Mapping.StreamMaps.push_back(map);
  } else if (name == "map_meta_data") {
    const char* p = value.c_str();
    TMetadataMapSide out = ParseMetadataSide(p);
    if (*p) ++p;
    TMetadataMapSide in = ParseMetadataSide(p);
    // A side naming global, stream or chapter metadata turns off the automatic copy of that kind.
    for (const auto& side : {out, in}) {
      if (side.Type == 'g') Mapping.MetadataAutoCopyGlobal = false;
      if (side.Type == 's') Mapping.MetadataAutoCopyStreams = false;
      if (side.Type == 'c') Mapping.MetadataAutoCopyChapters = false;
    }
    Mapping.MetadataMaps.emplace_back(out, in);
  } else if (name == "map_chapters") {
    const char* p = value.c_str();
    // "1:0" stores the pair (1, 0), the first number read first.
    int out = ReadNumber(p);
    if (*p) ++p;
    Mapping.ChapterMaps.emplace_back(out, ReadNumber(p));
  } else if (name == "itsscale") {
    const char* p = value.c_str();
    // "1:2.5" sets scale 2.5 for stream 1 of the next input and grows the pending list with 0.0 to
    // two entries. With no text after the index, the scale is 0.0.
    int stream = ReadNumber(p);
    if (stream >= MaxStreams || stream < 0)
      Raise("stream index over MAX_STREAMS(" + std::to_string(MaxStreams) + ")");
    double scale = *p ? std::strtod(p + 1, nullptr) : 0.0;
    if (Inputs.NextInputTsScales.size() <= static_cast<size_t>(stream))
      Inputs.NextInputTsScales.resize(stream + 1, 0.0);
    Inputs.NextInputTsScales[stream] = scale;
  } else if (name == "streamid") {
    size_t colon = value.find(':');
    int64_t index = 0, id = 0;
    // Requires "index:value", with index from 0 to MaxStreams*100 and an int32_t value; the map
    // grows with zeros up to the index.
    if (colon == std::string::npos ||
        !ParseInteger(value.substr(0, colon), 0, MaxStreams * 100, index) ||
        !ParseInteger(value.substr(colon + 1), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), id))
      Raise("Invalid value \"" + value + "\" for option \"" + name +
            "\", required syntax is \"index:value\"");
    if (Mapping.StreamIdMap.size() <= static_cast<size_t>(index))
      Mapping.StreamIdMap.resize(index + 1, 0);
    Mapping.StreamIdMap[index] = static_cast<int>(id);
  } else if (name == "target") {
    TTargetNorm norm = TTargetNorm::Auto;
    std::string type = value;
    // A pal-, ntsc- or film- prefix picks the norm and is stripped, so "pal-dvd" gives type "dvd"
    // with Pal; without a prefix the norm is Auto.
    for (auto [prefix, prefixNorm] :
         {std::pair{"pal-", TTargetNorm::Pal}, std::pair{"ntsc-", TTargetNorm::Ntsc},
          std::pair{"film-", TTargetNorm::Film}}) {
      if (value.rfind(prefix, 0) == 0) {
        norm = prefixNorm;
        type = value.substr(std::string_view(prefix).size());
      }
    }
    ApplyTarget(type, norm, TTargetNorm::Ntsc);
  } else if (name == "intra_matrix") {
    Video.IntraMatrix = ParseMatrix(value);
  } else if (name == "inter_matrix") {
    Video.InterMatrix = ParseMatrix(value);
  } else if (name == "vstats") {
    // "0" turns the statistics file off. Any other value names it from the executable's folder and
    // the local time, such as vstats_143005.log at 14:30:05.
    Control.VstatsFileName.clear();
    if (value != "0") {
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char stamp[16];
      std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
      Control.VstatsFileName = ProgramFolder() + "vstats_" + stamp + ".log";
    }
  } else if (IsOneOf(name, {"absf", "vbsf", "sbsf"})) {
    // Takes "name[=arguments]". The name is trimmed and must be a known bitstream filter, and the
    // arguments are kept as written. An empty value, or one starting with '=', is ignored.
    if (value.empty() || value[0] == '=') return;
    size_t eq = value.find('=');
    TBitstreamFilterRequest request{Trim(value.substr(0, eq)),
                                    eq == std::string::npos ? "" : value.substr(eq + 1)};
    if (!av_bsf_get_by_name(request.Name.c_str())) Raise("Unknown bitstream filter " + Trim(value));
    (name[0] == 'a'   ? Audio.AudioBitstreamFilters
     : name[0] == 'v' ? Video.VideoBitstreamFilters
                      : Subtitles.SubtitleBitstreamFilters)
        .push_back(request);
  } else if (IsOneOf(name, {"apre", "vpre", "spre", "fpre"})) {
    // The preset kind is the first letter of the option name.
    LoadPreset(name.substr(0, 1), value);
  } else if (name == "vhook") {
    std::vector<std::string> words;
    // Words are split on '|' when the value has one, else on spaces, and empty words are dropped,
    // so "a||b" gives "a" and "b".
    const char separator = value.find('|') != std::string::npos ? '|' : ' ';
    size_t pos = 0;
    while (pos <= value.size()) {
      size_t end = value.find(separator, pos);
      if (end == std::string::npos) end = value.size();
      if (end > pos) words.push_back(value.substr(pos, end - pos));
      pos = end + 1;
    }
    if (Video.FrameHookList.Add(words) != 0) Raise("Failed to add video hook function: " + value);
    Video.UsingVhook = true;
  } else if (IsOneOf(name, {"newvideo", "newaudio", "newsubtitle"})) {
    // One more stream in the last opened output, with the pending settings of its kind.
    if (Output.OutputFiles.empty()) Raise("At least one output file must be specified");
    // The new stream goes to the most recently added output, whose index is one less than the
    // output count.
    AVFormatContext* output = Output.OutputFiles.back();
    const int index = OutputFileCount() - 1;
    if (name == "newvideo")
      NewVideoStream(output, index);
    else if (name == "newaudio")
      NewAudioStream(output, index);
    else
      NewSubtitleStream(output, index);
  } else if (IsOneOf(name, {"croptop", "cropbottom", "cropleft", "cropright"})) {
    // These removed options always raise.
    Raise("Removed, use the crop filter instead");
  } else if (IsOneOf(name, {"padtop", "padbottom", "padleft", "padright", "padcolor"})) {
    Raise("Removed, use the pad filter instead");
  } else {
    handled = false;
  }
}

// Applies option text line by line. Names that create streams, load presets or set filters are
// always skipped. Unless allowAll is set, the codec names and frame size are skipped too.
void TCustomFFmpeg::ApplyOptionText(const std::string& text, bool allowAll) {
  for (const auto& line : SplitOptionText(text)) {
    if (IsOneOf(line.Name,
                {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"}))
      continue;
    if (!allowAll && IsOneOf(line.Name, {"acodec", "vcodec", "scodec", "s"})) continue;
    SetOption(line.Name, line.Value);
  }
}

}  // namespace engine
