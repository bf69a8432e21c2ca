// Opening inputs on real media made by the ffmpeg program: stream parameters reach the job,
// forced formats and raw settings, the start position, programs, and every failure text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>

#include "EngineMedia.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "engine/CustomFFmpeg.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/InterruptRegistry.h"

using engine::TCustomFFmpeg;
using enginemedia::Media;
using testsupport::TempDir;

namespace {

// One expected outcome per file: the frame size (0 for audio only), the audio rate and channel
// count the job ends with, and the number of streams in the file.
struct OpenCase {
  const char* media;
  int width, height;
  int sampleRate, channels;
  int streams;
};

TEST(InputOpening, EachKindOfFileGivesItsParametersToTheJob) {
  // The two files with no audio still expect 44100 Hz stereo, which are the job's audio defaults
  // and stay unchanged.
  const OpenCase cases[] = {
      {"av.mp4", 320, 240, 44100, 2, 2},    {"audio.mp3", 0, 0, 22050, 1, 1},
      {"video.mkv", 160, 120, 44100, 2, 1},  // no audio: the audio defaults stay
      {"tone.wav", 0, 0, 16000, 1, 1},      {"subs.mkv", 96, 64, 44100, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    TCustomFFmpeg job;
    // A decoder name and a channel set before opening are the pending per-input settings that the
    // checks at the end expect to be cleared.
    job.Video.VideoCodecName = "mpeg4";
    job.Inputs.VideoChannel = 3;
    ASSERT_TRUE(job.OpenInput(Media(c.media))) << job.LastError;
    EXPECT_EQ(job.InputFileCount(), 1);
    EXPECT_EQ(job.Video.FrameWidth, c.width);
    EXPECT_EQ(job.Video.FrameHeight, c.height);
    EXPECT_EQ(job.Audio.AudioSampleRate, c.sampleRate);
    EXPECT_EQ(job.Audio.AudioChannels, c.channels);
    // Decoders get one slot per stream across inputs, and each input gets one timestamp-scale list
    // with one entry per stream.
    ASSERT_EQ(job.InputDecoders.size(), static_cast<size_t>(c.streams));
    ASSERT_EQ(job.Inputs.InputTsScales.size(), 1u);
    EXPECT_EQ(job.Inputs.InputTsScales[0].size(), static_cast<size_t>(c.streams));
    // Without a start position the offset only undoes the file's own start time.
    const int64_t fileStart = job.Inputs.InputFiles[0]->start_time;
    // For example, a start_time of 1400000 would give {-1400000}; an unknown start time gives {0}.
    EXPECT_EQ(job.Inputs.InputTsOffsets,
              std::vector<int64_t>{fileStart == AV_NOPTS_VALUE ? 0 : -fileStart});
    // The decoder asked for by name is recorded for video streams only.
    for (unsigned s = 0; s < job.Inputs.InputFiles[0]->nb_streams; ++s) {
      bool video = job.Inputs.InputFiles[0]->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      EXPECT_EQ(job.InputDecoders[s] != nullptr, video);
    }
    // The pending per-input settings are consumed.
    EXPECT_TRUE(job.Video.VideoCodecName.empty());
    EXPECT_EQ(job.Inputs.VideoChannel, 0);
    // The shortest file here lasts 1 s, which is 1000000 in these units (see the raw-sample test),
    // so 900000 leaves room for rounding.
    EXPECT_GT(job.Timing.TotalDuration, 900000);
  }
}

TEST(InputOpening, VideoParametersGiveAspectFrameRateAndPixelFormat) {
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4"))) << job.LastError;
  EXPECT_NEAR(job.Video.FrameAspectRatio, 320.0 / 240.0, 1e-6);
  // Cross-multiplied so that any equal fraction, such as 50/2 or 25/1, passes.
  EXPECT_EQ(job.Video.FrameRate.num * 1, 25 * job.Video.FrameRate.den);
  EXPECT_EQ(job.Video.FramePixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(job.Audio.AudioSampleFormat, AV_SAMPLE_FMT_FLTP);
}

TEST(InputOpening, SecondInputAppendsAndKeepsTheLongestDuration) {
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4"))) << job.LastError;
  const int64_t longest = job.Timing.TotalDuration;
  ASSERT_TRUE(job.OpenInput(Media("tone.wav"))) << job.LastError;
  EXPECT_EQ(job.InputFileCount(), 2);
  EXPECT_EQ(job.Timing.TotalDuration, longest);  // 1 s does not shorten 3 s
  // The decoder list spans all inputs: av.mp4's two streams plus tone.wav's one give three.
  EXPECT_EQ(job.InputDecoders.size(), 3u);
  // One offset per opened input.
  EXPECT_EQ(job.Inputs.InputTsOffsets.size(), 2u);
}

TEST(InputOpening, ForcedFormatAndRawSettingsReadHeaderlessSamples) {
  // Raw samples have no header: only the forced format and the job's rate and channels
  // describe them.
  TCustomFFmpeg job;
  job.Inputs.ForcedFormatName = "s16le";
  // Rate and channels set as options before opening are what the raw demuxer reads the samples
  // with.
  job.SetOption("ar", "8000");
  job.SetOption("ac", "1");
  ASSERT_TRUE(job.OpenInput(Media("raw.s16le"))) << job.LastError;
  // The forced format is consumed by the open, so the next input is probed normally.
  EXPECT_TRUE(job.Inputs.ForcedFormatName.empty());
  EXPECT_STREQ(job.Inputs.InputFiles[0]->iformat->name, "s16le");
  EXPECT_EQ(job.Inputs.InputFiles[0]->streams[0]->codecpar->sample_rate, 8000);
  EXPECT_EQ(job.Audio.AudioChannels, 1);
  // One second of 8000 Hz samples gives 1000000 here; the 50000 tolerance allows 50 ms of error.
  EXPECT_NEAR(static_cast<double>(job.Timing.TotalDuration), 1000000.0, 50000.0);

  // A forced format also overrides what the name suggests.
  TempDir dir;
  const auto renamed = dir.path() / "tone.mp4";
  std::filesystem::copy_file(Media("tone.wav"), renamed);
  TCustomFFmpeg forced;
  forced.Inputs.ForcedFormatName = "wav";
  ASSERT_TRUE(forced.OpenInput(renamed.string())) << forced.LastError;
  EXPECT_STREQ(forced.Inputs.InputFiles[0]->iformat->name, "wav");
}

TEST(InputOpening, UnknownForcedFormatRaisesBeforeOpening) {
  TCustomFFmpeg job;
  job.Inputs.ForcedFormatName = "no-such-format";
  // Set so the test can show that pending settings are cleared even when the open throws.
  job.Audio.AudioCodecName = "mp3";
  try {
    // This failure is thrown, unlike the failures below, which return false and fill LastError.
    job.OpenInput(Media("av.mp4"));
    FAIL() << "no exception";
  } catch (const engine::FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Unknown input format: \"no-such-format\"");
  }
  EXPECT_EQ(job.InputFileCount(), 0);
  EXPECT_TRUE(job.Inputs.InputTsOffsets.empty());
  EXPECT_TRUE(job.Audio.AudioCodecName.empty());
}

TEST(InputOpening, StartTimeSeeksAndSetsTheTimestampOffset) {
  struct Case {
    int64_t start, tsOffset;
    bool copyTs;
    int64_t expected;
  };
  // Without copied timestamps the expected offset is the asked offset minus the start: 500000 -
  // 2000000 = -1500000, and 0 - 2000000 = -2000000. With copied timestamps it is 500000 alone, and
  // a start of 0 leaves 300000 as asked.
  const Case cases[] = {
      {2000000, 0, false, -2000000},
      {2000000, 500000, false, -1500000},
      {2000000, 500000, true, 500000},  // copied timestamps keep only the asked offset
      {0, 300000, false, 300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    TCustomFFmpeg job;
    job.Timing.StartTime = c.start;
    job.Inputs.InputTsOffset = c.tsOffset;
    job.Timing.CopyTs = c.copyTs;
    ASSERT_TRUE(job.OpenInput(Media("video.mkv"))) << job.LastError;
    EXPECT_EQ(job.Inputs.InputTsOffsets, std::vector<int64_t>{c.expected});
    // The start position is consumed, so it applies only to this input.
    EXPECT_EQ(job.Timing.StartTime, 0);
  }
  // The seek really happened: the first video packet read is the key frame before the
  // start position (key frames every 12 frames at 25 fps: 0.96 s), not the first frame.
  TCustomFFmpeg job;
  job.Timing.StartTime = 1000000;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4")));
  AVPacket* packet = av_packet_alloc();
  int64_t firstVideoMs = -1;
  // Reads packets straight from the demuxer until the first video packet, whose pts is converted
  // to milliseconds.
  while (firstVideoMs < 0 && av_read_frame(job.Inputs.InputFiles[0].get(), packet) == 0) {
    AVStream* stream = job.Inputs.InputFiles[0]->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      firstVideoMs = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // A key frame at 0.96 s gives 960, inside 900..1000; reading from the file's first frame would
  // give 0.
  EXPECT_GE(firstVideoMs, 900);
  EXPECT_LE(firstVideoMs, 1000);
}

TEST(InputOpening, TimestampScalesOfTheNextInputAreConsumed) {
  TCustomFFmpeg job;
  // "1:2.5" sets only stream 1; stream 0 reads back as 0.0, which marks it as not set.
  job.SetOption("itsscale", "1:2.5");  // stream 1
  ASSERT_TRUE(job.OpenInput(Media("av.mp4"))) << job.LastError;
  ASSERT_EQ(job.Inputs.InputTsScales.size(), 1u);
  EXPECT_EQ(job.Inputs.InputTsScales[0], (std::vector<double>{0.0, 2.5}));
  // The pending scales are consumed, so the second open of the same file records {0.0, 0.0}.
  EXPECT_TRUE(job.Inputs.NextInputTsScales.empty());
  ASSERT_TRUE(job.OpenInput(Media("av.mp4")));
  EXPECT_EQ(job.Inputs.InputTsScales[1], (std::vector<double>{0.0, 0.0}));
}

TEST(InputOpening, ProgramIdKeepsOnlyThatProgram) {
  TCustomFFmpeg missing;
  missing.Inputs.ProgramId = 7;
  // two.ts carries program 1 only, so id 7 fails with false, and no input or decoder is kept.
  EXPECT_FALSE(missing.OpenInput(Media("two.ts")));
  EXPECT_EQ(missing.LastError, "Specified program id not found");
  EXPECT_EQ(missing.InputFileCount(), 0);
  EXPECT_TRUE(missing.InputDecoders.empty());

  TCustomFFmpeg job;
  job.Inputs.ProgramId = 1;
  ASSERT_TRUE(job.OpenInput(Media("two.ts"))) << job.LastError;
  // The program id is consumed like the other per-input settings.
  EXPECT_EQ(job.Inputs.ProgramId, 0);
  // Both streams belong to program 1, so none of them is discarded.
  for (unsigned s = 0; s < job.Inputs.InputFiles[0]->nb_streams; ++s)
    EXPECT_EQ(job.Inputs.InputFiles[0]->streams[s]->discard, AVDISCARD_DEFAULT);
}

TEST(InputOpening, DisabledKindsAreDiscarded) {
  TCustomFFmpeg job;
  // With audio disabled, audio streams are set to AVDISCARD_ALL and the video stream is left as it
  // is.
  job.Audio.AudioDisable = true;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4"))) << job.LastError;
  for (unsigned s = 0; s < job.Inputs.InputFiles[0]->nb_streams; ++s) {
    AVStream* stream = job.Inputs.InputFiles[0]->streams[s];
    EXPECT_EQ(stream->discard == AVDISCARD_ALL, stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO);
  }
}

TEST(InputOpening, DecoderNamesAreChecked) {
  struct Case {
    const char* video;
    const char* audio;
    const char* error;
  };
  // A name no decoder has gives "Unknown decoder"; libmp3lame exists only as an encoder, so it
  // fails the same way. A real decoder of the wrong kind, such as the mp3 decoder asked for video,
  // gives "Invalid decoder type".
  const Case cases[] = {
      {"no-such-codec", "", "Unknown decoder 'no-such-codec'"},
      {"", "libmp3lame", "Unknown decoder 'libmp3lame'"},  // an encoder only
      {"mp3", "", "Invalid decoder type 'mp3'"},
      {"", "h264", "Invalid decoder type 'h264'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TCustomFFmpeg job;
    job.Video.VideoCodecName = c.video;
    job.Audio.AudioCodecName = c.audio;
    job.Inputs.VideoChannel = 2;
    EXPECT_FALSE(job.OpenInput(Media("av.mp4")));
    EXPECT_EQ(job.LastError, c.error);
    // Even a failed open clears the pending names and the channel.
    EXPECT_EQ(job.InputFileCount(), 0);
    EXPECT_TRUE(job.Video.VideoCodecName.empty());
    EXPECT_TRUE(job.Audio.AudioCodecName.empty());
    EXPECT_EQ(job.Inputs.VideoChannel, 0);
  }
}

TEST(InputOpening, BrokenInputsFailWithAClearTextAndLeaveNothingOpen) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.mp4").string();
  const std::string text = (dir.path() / "notes.mp4").string();
  std::ofstream(text) << "these are not media, only words\n";
  const std::string empty = (dir.path() / "empty.avi").string();
  // Creating the stream with no writes leaves a zero-byte file.
  std::ofstream{empty};
  const std::string truncated = (dir.path() / "cut.mp4").string();
  {
    // The header of an mp4 made by the ffmpeg program sits at the end: the first part
    // alone has no stream description.
    std::ifstream in(Media("av.mp4"), std::ios::binary);
    std::string head(4000, '\0');
    in.read(head.data(), head.size());
    std::ofstream(truncated, std::ios::binary) << head;
  }
  struct Case {
    std::string name;
    std::string error;
  };
  // Each expected text is the path, then ": ", then the system's or the library's error text.
  const Case cases[] = {
      {missing, missing + ": No such file or directory"},
      {text, text + ": Invalid data found when processing input"},
      {empty, empty + ": Invalid data found when processing input"},
      {dir.path().string(), dir.path().string() + ": Is a directory"},
      {truncated, truncated + ": Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomFFmpeg job;
    EXPECT_FALSE(job.OpenInput(c.name));
    EXPECT_EQ(job.LastError, c.error);
    EXPECT_EQ(job.InputFileCount(), 0);
    EXPECT_TRUE(job.Inputs.InputTsOffsets.empty());
    EXPECT_TRUE(job.Inputs.InputTsScales.empty());
    // OpenInputFile throws the same text that OpenInput stores in LastError.
    try {
      job.OpenInputFile(c.name);
      ADD_FAILURE() << "no exception";
    } catch (const engine::FFmpegException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(InputOpening, TruncatedStreamWithoutIndexStillOpens) {
  // A cut mp3 keeps its frames: it opens and reports what is there.
  TempDir dir;
  const std::string cut = (dir.path() / "cut.mp3").string();
  std::ifstream in(Media("audio.mp3"), std::ios::binary);
  std::string head(3000, '\0');
  in.read(head.data(), head.size());
  // Only the first 3000 bytes of the mp3 are kept.
  std::ofstream(cut, std::ios::binary) << head;
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(cut)) << job.LastError;
  // The rate comes from the frames that are left, since mp3 has no separate stream header.
  EXPECT_EQ(job.Audio.AudioSampleRate, 22050);
}

TEST(InputOpening, ContainerRateDifferenceIsLoggedUnlessQuiet) {
  // The average rate is the library's estimate (it differs between its releases); the line
  // shows it as a decimal and as the fraction it came from, then the base rate.
  const std::regex line(
      "Seems stream 0 codec frame rate differs from container frame rate: "
      "([0-9]+\\.[0-9]{2}) \\(([0-9]+)/([0-9]+)\\) -> 25\\.00 \\(25/1\\)");
  // A verbosity of 1 or 0 both log the line; only a negative value keeps it quiet.
  for (int verbose : {1, 0, -1}) {
    SCOPED_TRACE(verbose);
    LogCapture log;
    TCustomFFmpeg job;
    job.Control.Verbose = verbose;
    ASSERT_TRUE(job.OpenInput(Media("vfr.mp4"))) << job.LastError;
    const std::vector<std::string> lines = log.Matching(engine::llInfo, "Seems stream");
    if (verbose < 0) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(lines[0], parts, line)) << lines[0];
      // The decimal is the fraction rounded to two places, so the two may differ by up to 0.005.
      const double average = std::stod(parts[2]) / std::stod(parts[3]);
      EXPECT_NEAR(std::stod(parts[1]), average, 0.005);
      // vfr.mp4 has 25 frames in its first second and then 25 more spaced 3/25 s apart, about 50
      // frames over roughly 3.9 s, so the average falls between 5 and 25.
      EXPECT_GT(average, 5.0);
      EXPECT_LT(average, 25.0);
    }
    // The job goes on with the base rate.
    EXPECT_EQ(job.Video.FrameRate.num, 25);
    EXPECT_EQ(job.Video.FrameRate.den, 1);
  }
  // A constant-rate file gives no such line.
  LogCapture log;
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4")));
  EXPECT_TRUE(log.Matching(engine::llInfo, "Seems stream").empty());
}

TEST(InputOpening, AStoppedJobAbortsTheBlockingOpen) {
  TCustomFFmpeg job;
  // A stop set before opening makes the blocking open give up, and the open reports it as an error
  // on that path.
  job.StopRequested = true;
  EXPECT_FALSE(job.OpenInput(Media("av.mp4")));
  EXPECT_EQ(job.LastError, Media("av.mp4") + ": Immediate exit requested");
  EXPECT_EQ(job.InputFileCount(), 0);
  // The check was removed again: another job on this thread opens normally.
  TCustomFFmpeg other;
  EXPECT_TRUE(other.OpenInput(Media("av.mp4"))) << other.LastError;
}

TEST(InputOpening, TheLinkSeesEachInputBeforeItsStreamsAreProbed) {
  TCustomFFmpeg job;
  std::vector<AVFormatContext*> seen;
  // The hook receives the opened context before stream probing, while the input is not yet
  // counted, so the count equals the number of earlier calls.
  job.BeforeFindStreamInfo = [&](AVFormatContext* context) {
    seen.push_back(context);
    EXPECT_EQ(job.InputFileCount(), static_cast<int>(seen.size()) - 1);
  };
  ASSERT_TRUE(job.OpenInput(Media("tone.wav")));
  ASSERT_TRUE(job.OpenInput(Media("audio.mp3")));
  // A missing file already fails at the open, so the hook is not called for it.
  EXPECT_FALSE(job.OpenInput(Media("audio.mp3") + ".missing"));  // never reaches the link
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], job.Inputs.InputFiles[0].get());
  EXPECT_EQ(seen[1], job.Inputs.InputFiles[1].get());
}

TEST(InputOpening, EveryOpenedInputGetsTheEngineInterruptCallback) {
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("tone.wav")));
  // The two callbacks are compared as function pointers, so the input uses the engine's own
  // interrupt check.
  EXPECT_EQ(job.Inputs.InputFiles[0]->interrupt_callback.callback,
            engine::EngineInterruptCB().callback);
  // After the open no blocking open is under way any more.
  EXPECT_EQ(job.IoStartTime, std::numeric_limits<int64_t>::max());
}

}  // namespace
