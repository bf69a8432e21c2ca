// The typed fields of an output record, applied to a job in a fixed order.

#include <cmath>
#include <ctime>

#include "engine/CustomFFmpeg.h"

namespace engine {
namespace {

// Days since 30 December 1899 in local standard time -> seconds since 1970 in UTC; 0 is now.
int64_t TimestampSeconds(double days) {
  if (days == 0.0) return static_cast<int64_t>(std::time(nullptr));
  // tzset must run before `timezone` is read, because it fills that global from the TZ setting.
  // Example: days 25569.5 (noon on 1 January 1970) with timezone -3600, one hour east, gives 43200
  // - 3600 = 39600.
  tzset();
  // `timezone` is the standard offset in seconds west of Greenwich.
  return std::llround((days - 25569.0) * 86400.0 + static_cast<double>(timezone));
}

}  // namespace

// Most fields count as unset when zero, negative or empty and leave the job's value alone. The
// languages, both sync methods and InputSync are copied as they are, so an empty or zero value
// overwrites what the job held.
void ApplyOutputOptions(TCustomFFmpeg& job, const TOutputOptions& o) {
  // Library options here are best effort: a refused one leaves the library default.
  auto library = [&job](const char* name, int64_t value) {
    // Zero and negative values are never passed on, so the library default stays.
    if (value > 0) job.SetLibraryOption(name, std::to_string(value));
  };
  if (!o.ForceFormat.empty()) job.SetOption("f", o.ForceFormat);
  library("packetsize", o.PacketSize);
  library("muxrate", o.MuxRate);
  if (o.MuxDelay > 0) job.Output.MuxMaxDelay = o.MuxDelay;
  if (o.MuxPreload > 0) job.Output.MuxPreload = o.MuxPreload;
  if (o.DisableAudio) job.Audio.AudioDisable = true;
  // Unlike channels or sample rate, a volume of 0 is applied.
  if (o.AudioVolume >= 0) job.Audio.AudioVolume = o.AudioVolume;
  if (o.AudioChannels > 0) job.Audio.AudioChannels = o.AudioChannels;
  if (o.AudioSampleRate > 0) job.Audio.AudioSampleRate = o.AudioSampleRate;
  // Only when Target is 0 are the audio and video bit rates passed on.
  if (o.Target == 0) library("ab", o.AudioBitrate);
  library("abt", o.AudioBitrateTolerance);
  job.Audio.AudioLanguage = o.AudioLanguage;
  job.Audio.AudioSyncMethod = o.AudioSync;
  if (!o.AudioTag.empty()) job.SetOption("atag", o.AudioTag);
  if (o.DisableVideo) job.Video.VideoDisable = true;
  if (!o.FrameRate.empty()) job.SetOption("r", o.FrameRate);
  if (!o.FrameAspectRatio.empty()) job.SetOption("aspect", o.FrameAspectRatio);
  library("g", o.GopSize);
  if (o.Target == 0) library("vb", o.VideoBitrate);
  library("maxrate", o.VideoMaxRate);
  library("minrate", o.VideoMinRate);
  library("bt", o.VideoBitrateTolerance);
  library("bufsize", o.VideoBufferSize);
  job.Video.VideoSyncMethod = o.VideoSync;
  if (!o.VideoTag.empty()) job.SetOption("vtag", o.VideoTag);
  job.Video.VideoLanguage = o.VideoLanguage;
  if (o.DisableSubtitle) job.Subtitles.SubtitleDisable = true;
  job.Subtitles.SubtitleLanguage = o.SubtitleLanguage;
  job.Timing.InputSync = o.InputSync;
  if (o.CopyTs) job.Timing.CopyTs = true;
  if (o.StartTime != kNoTimeValue) job.Timing.StartTime = o.StartTime;
  // A recording time sets the total duration as well.
  if (o.RecordingTime != kNoTimeValue) {
    job.Timing.RecordingTime = o.RecordingTime;
    job.Timing.TotalDuration = o.RecordingTime;
  }
  // A timestamp of 0 stamps the current time; a negative one leaves RecordingTimestamp unchanged.
  if (o.Metadata.Timestamp >= 0.0)
    job.Output.RecordingTimestamp = TimestampSeconds(o.Metadata.Timestamp);
  // Empty values are skipped, while a non-empty value replaces an existing entry under the same
  // key.
  auto metadata = [&job](const char* key, const std::string& value) {
    if (!value.empty()) av_dict_set(&job.Output.Metadata, key, value.c_str(), 0);
  };
  if (o.Metadata.Year > 0) metadata("year", std::to_string(o.Metadata.Year));
  if (o.Metadata.Track > 0) metadata("track", std::to_string(o.Metadata.Track));
  metadata("title", o.Metadata.Title);
  metadata("author", o.Metadata.Author);
  metadata("copyright", o.Metadata.Copyright);
  metadata("comment", o.Metadata.Comment);
  metadata("album", o.Metadata.Album);
  metadata("genre", o.Metadata.Genre);
}

}  // namespace engine
