/*
 * Checks engine::ApplyOutputOptions, which turns a typed engine::TOutputOptions record into
 * settings of a TCustomFFmpeg job. The results are read back as job fields, as format and per-kind
 * codec options through av_opt_get_int, and as entries of the output metadata dictionary. The
 * cases cover a filled record, a default record that must change nothing, a target that keeps the
 * given bitrates out, and the conversion of a day count into UTC seconds.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "engine/CustomFFmpeg.h"
#include "enginebase/FFmpegException.h"

extern "C" {
#include <libavutil/opt.h>
}

using engine::TCustomFFmpeg;

namespace {

// The result of av_opt_get_int is not checked, so -12345 comes back when the option cannot be
// read, and a missing option cannot pass as 0.
int64_t Option(void* object, const char* name) {
  int64_t value = -12345;
  av_opt_get_int(object, name, 0, &value);
  return value;
}

// "(none)" for an absent key keeps a missing entry apart from an empty one.
std::string Meta(const TCustomFFmpeg& job, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(job.Output.Metadata, key, nullptr, 0);
  return entry ? entry->value : "(none)";
}

}  // namespace

TEST(OutputOptions, TypedFieldsReachTheJob) {
  engine::TOutputOptions o;
  o.ForceFormat = "mp4";
  o.PacketSize = 1000;
  o.MuxDelay = 0.3f;
  o.AudioVolume = 0;
  o.AudioChannels = 1;
  o.AudioSampleRate = 22050;
  o.AudioBitrate = 96000;
  o.AudioLanguage = "eng";
  o.AudioSync = 1;
  o.AudioTag = "mp4a";
  o.FrameRate = "30000/1001";
  o.FrameAspectRatio = "16:9";
  o.GopSize = 48;
  o.VideoBitrate = 800000;
  o.VideoMaxRate = 1000000;
  o.VideoBufferSize = 2000000;
  o.VideoSync = 2;
  o.DisableSubtitle = true;
  o.CopyTs = true;
  o.StartTime = 5000000;
  o.RecordingTime = 30000000;
  // Year 2009 is written as the text "2009", a Track of 0 writes no "track" entry, and the title
  // keeps its UTF-8 text.
  o.Metadata.Year = 2009;
  o.Metadata.Track = 0;
  o.Metadata.Title = "标题";
  TCustomFFmpeg job;
  engine::ApplyOutputOptions(job, o);
  EXPECT_EQ(job.Inputs.ForcedFormatName, "mp4");
  EXPECT_EQ(Option(job.FormatOptions(), "packetsize"), 1000);
  EXPECT_FLOAT_EQ(job.Output.MuxMaxDelay, 0.3f);
  // The record sets no preload, yet the job ends with 0.5.
  EXPECT_DOUBLE_EQ(job.Output.MuxPreload, 0.5);
  EXPECT_EQ(job.Audio.AudioVolume, 0);
  EXPECT_EQ(job.Audio.AudioChannels, 1);
  EXPECT_EQ(job.Audio.AudioSampleRate, 22050);
  EXPECT_EQ(Option(job.CodecOptions(engine::okAudio), "b"), 96000);
  EXPECT_EQ(job.Audio.AudioLanguage, "eng");
  EXPECT_EQ(job.Audio.AudioSyncMethod, 1);
  EXPECT_EQ(job.Audio.AudioTag, 0x6134706du);
  EXPECT_EQ(job.Video.FrameRate.num, 30000);
  EXPECT_DOUBLE_EQ(job.Video.FrameAspectRatio, 16.0 / 9.0);
  EXPECT_EQ(Option(job.CodecOptions(engine::okVideo), "g"), 48);
  EXPECT_EQ(Option(job.CodecOptions(engine::okVideo), "b"), 800000);
  EXPECT_EQ(Option(job.CodecOptions(engine::okVideo), "maxrate"), 1000000);
  EXPECT_EQ(job.Video.VideoSyncMethod, 2);
  EXPECT_TRUE(job.Subtitles.SubtitleDisable);
  EXPECT_FALSE(job.Video.VideoDisable);
  EXPECT_TRUE(job.Timing.CopyTs);
  EXPECT_EQ(job.Timing.StartTime, 5000000);
  EXPECT_EQ(job.Timing.RecordingTime, 30000000);
  // As with the "t" option, the recording time also becomes the total duration.
  EXPECT_EQ(job.Timing.TotalDuration, 30000000);
  EXPECT_EQ(Meta(job, "year"), "2009");
  EXPECT_EQ(Meta(job, "track"), "(none)");
  EXPECT_EQ(Meta(job, "title"), "标题");
  EXPECT_EQ(Meta(job, "album"), "(none)");
}

// A reset record asks for nothing: the job keeps its own defaults.
TEST(OutputOptions, AResetRecordLeavesTheDefaults) {
  TCustomFFmpeg job;
  engine::ApplyOutputOptions(job, engine::TOutputOptions{});
  EXPECT_EQ(job.Audio.AudioSampleRate, 44100);
  EXPECT_EQ(job.Audio.AudioChannels, 2);
  EXPECT_EQ(job.Audio.AudioVolume, 256);
  // A denominator of 0 leaves the frame rate unset, and a recording time at the int64 maximum
  // leaves the length unlimited.
  EXPECT_EQ(job.Video.FrameRate.den, 0);
  EXPECT_EQ(job.Timing.StartTime, 0);
  EXPECT_EQ(job.Timing.RecordingTime, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(job.Output.RecordingTimestamp, 0);
  EXPECT_TRUE(job.RecordedOptions().empty());
}

TEST(OutputOptions, BitratesAreLeftToTheTargetAndRefusalsDoNotRaise) {
  engine::TOutputOptions o;
  // With a target set, the given bitrates are not applied, and the oversized minimum rate does not
  // make the call throw.
  o.Target = 3;
  o.AudioBitrate = 96000;
  o.VideoBitrate = 800000;
  o.VideoMinRate = 2000000000;
  TCustomFFmpeg job;
  EXPECT_NO_THROW(engine::ApplyOutputOptions(job, o));
  EXPECT_NE(Option(job.CodecOptions(engine::okAudio), "b"), 96000);
  EXPECT_NE(Option(job.CodecOptions(engine::okVideo), "b"), 800000);

  // The handlers of "r", "aspect" and the tags still raise.
  for (auto field : {&engine::TOutputOptions::FrameRate, &engine::TOutputOptions::FrameAspectRatio,
                     &engine::TOutputOptions::AudioTag, &engine::TOutputOptions::VideoTag}) {
    engine::TOutputOptions bad;
    // A pointer to member picks each string field in turn; a fresh record and job per field keep
    // one refusal from hiding another.
    bad.*field = "bad value";
    TCustomFFmpeg badJob;
    EXPECT_THROW(engine::ApplyOutputOptions(badJob, bad), engine::FFmpegException);
  }
}

TEST(OutputOptions, TimestampInDaysBecomesUtcSeconds) {
  // tzset fills the POSIX global timezone, the offset in seconds west of UTC that the expected
  // value adds.
  tzset();
  engine::TOutputOptions o;
  // 2000-01-01 00:00 local standard time is 36526 days after 1899-12-30.
  o.Metadata.Timestamp = 36526.0;
  TCustomFFmpeg job;
  engine::ApplyOutputOptions(job, o);
  // The expected value adds timezone to the UTC seconds of that midnight, so the check holds in
  // any zone while it is on standard time.
  EXPECT_EQ(job.Output.RecordingTimestamp, 946684800 + timezone);

  // A Timestamp of 0.0 asks for the current time, accepted within a five-second window.
  o.Metadata.Timestamp = 0.0;
  TCustomFFmpeg now;
  const int64_t before = std::time(nullptr);
  engine::ApplyOutputOptions(now, o);
  EXPECT_GE(now.Output.RecordingTimestamp, before);
  EXPECT_LE(now.Output.RecordingTimestamp, before + 5);
}
