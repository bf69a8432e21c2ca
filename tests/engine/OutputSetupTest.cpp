// Setting up outputs: the container chosen from the name or a forced format, the streams
// the pending settings ask for, the settings they carry, the join rule and failure texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineMedia.h"
#include "TestSupport.h"
#include "engine/CustomFFmpeg.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/InterruptRegistry.h"

extern "C" {
#include <libavutil/opt.h>
}

using engine::TCustomFFmpeg;
using enginemedia::Media;
using testsupport::TempDir;

namespace {

// The media kinds of an output's streams, in order: "v", "a", "s".
std::string Kinds(const AVFormatContext* output) {
  std::string kinds;
  for (unsigned s = 0; s < output->nb_streams; ++s)
    kinds += av_get_media_type_string(output->streams[s]->codecpar->codec_type)[0];
  return kinds;
}

struct ContainerCase {
  const char* fileName;
  const char* format;  // the muxer chosen
  const char* kinds;   // with no input open: what the container takes by default
};

// Some extensions share a muxer: .wmv and .wma both give asf with a video and an audio stream, and
// .m4a gives ipod with both kinds as well.
const ContainerCase kContainers[] = {
    {"out.avi", "avi", "va"},  {"out.mp4", "mp4", "va"},  {"out.flv", "flv", "va"},
    {"out.swf", "swf", "va"},  {"out.mpg", "mpeg", "va"}, {"out.rm", "rm", "va"},
    {"out.wmv", "asf", "va"},  {"out.mov", "mov", "va"},  {"out.3gp", "3gp", "va"},
    {"out.ogg", "ogg", "va"},  {"out.wav", "wav", "a"},   {"out.mp3", "mp3", "a"},
    {"out.wma", "asf", "va"},  {"out.aac", "adts", "a"},  {"out.m4a", "ipod", "va"},
    {"out.flac", "flac", "a"}, {"out.mp2", "mp2", "a"},
};

TEST(OutputSetup, EveryCatalogueContainerGetsItsDefaultStreamsAndAFile) {
  TempDir dir;
  for (const auto& c : kContainers) {
    SCOPED_TRACE(c.fileName);
    const auto path = dir.path() / c.fileName;
    TCustomFFmpeg job;
    // OpenOutput returns the number of outputs after a success, so the first is 1; on failure it
    // returns -1 and puts the text in LastError.
    ASSERT_EQ(job.OpenOutput(path.string(), false), 1) << job.LastError;
    AVFormatContext* output = job.Output.OutputFiles[0];
    EXPECT_STREQ(output->oformat->name, c.format);
    EXPECT_EQ(Kinds(output), c.kinds);
    // One slot per stream of the file: it points at that stream, names file 0 and carries a codec
    // id already chosen.
    ASSERT_EQ(job.OutputStreamSlots.size(), output->nb_streams);
    for (unsigned s = 0; s < output->nb_streams; ++s) {
      const auto& slot = job.OutputStreamSlots[s];
      EXPECT_EQ(slot.Stream, output->streams[s]);
      EXPECT_EQ(slot.FileIndex, 0);
      EXPECT_NE(slot.Settings->codec_id, AV_CODEC_ID_NONE);
    }
    EXPECT_TRUE(std::filesystem::exists(path));  // opened for writing
    // The output carries the same callback function as EngineInterruptCB.
    EXPECT_EQ(output->interrupt_callback.callback, engine::EngineInterruptCB().callback);
  }
}

TEST(OutputSetup, InputsLimitTheStreamsToTheKindsTheyHave) {
  struct Case {
    const char* input;
    const char* output;
    const char* kinds;
  };
  const Case cases[] = {
      {"audio.mp3", "out.mp4", "a"},  // an audio-only input gives no video stream
      {"video.mkv", "out.avi", "v"}, {"av.mp4", "out.flv", "va"},   {"av.mp4", "out.wav", "a"},
      {"av.mp4", "out.mp3", "a"},  // no cover-art stream made from a film
      {"av.mp4", "out.flac", "a"},   {"subs.mkv", "out.mkv", "vs"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
    TCustomFFmpeg job;
    // The input's stream kinds limit the default streams: an mp3 input written to mp4 gives only
    // an audio stream.
    ASSERT_TRUE(job.OpenInput(Media(c.input))) << job.LastError;
    ASSERT_EQ(job.OpenOutput((dir.path() / c.output).string(), false), 1) << job.LastError;
    EXPECT_EQ(Kinds(job.Output.OutputFiles[0]), c.kinds);
  }
}

TEST(OutputSetup, DisabledKindsAreLeftOutAndTheFlagsAreConsumedPerStreamKind) {
  TempDir dir;
  TCustomFFmpeg job;
  job.Video.VideoDisable = true;
  // Only video is disabled here, so the mp4 gets its default audio stream alone.
  ASSERT_EQ(job.OpenOutput((dir.path() / "a.mp4").string(), false), 1) << job.LastError;
  EXPECT_EQ(Kinds(job.Output.OutputFiles[0]), "a");
  job.Audio.AudioDisable = true;
  job.Video.VideoDisable = false;
  // b.avi, opened with video enabled again and audio disabled, gets only a video stream and is the
  // second output.
  ASSERT_EQ(job.OpenOutput((dir.path() / "b.avi").string(), false), 2) << job.LastError;
  EXPECT_EQ(Kinds(job.Output.OutputFiles[1]), "v");
  // Slots accumulate across outputs: one from a.mp4 and one from b.avi, the second tagged with
  // file index 1.
  EXPECT_EQ(job.OutputStreamSlots.size(), 2u);
  EXPECT_EQ(job.OutputStreamSlots[1].FileIndex, 1);
}

TEST(OutputSetup, StreamsCarryThePendingSettingsWhichAreThenConsumed) {
  TempDir dir;
  TCustomFFmpeg job;
  job.Video.VideoCodecName = "mpeg4";
  job.Video.FrameWidth = 352;
  job.Video.FrameHeight = 288;
  job.Video.FrameRate = {30000, 1001};
  job.Video.FrameAspectRatio = 16.0 / 9.0;
  job.Video.FramePixelFormat = AV_PIX_FMT_YUV420P;
  job.Video.VideoQScale = 3;
  job.Video.IntraOnly = true;
  job.Audio.AudioCodecName = "aac";
  job.Audio.AudioSampleRate = 22050;
  job.Audio.AudioChannels = 1;
  job.Video.VideoLanguage = "ger";
  job.Audio.AudioLanguage = "fra";
  job.Mapping.StreamIdMap = {0x1e0, 0x1c0};
  job.Video.ForcedKeyFrames = "0,1.5";
  job.Video.VideoBitstreamFilters = {{"dump_extra", ""}};
  // Metadata goes through SetOption, so it is collected in Output.Metadata until the output takes
  // it.
  job.SetOption("metadata", "title=Holiday 中文");
  job.Output.RecordingTimestamp = 1300000000;
  // "b" is a library option and arrives at the stream as bit_rate.
  ASSERT_TRUE(job.SetLibraryOption("b", "800000"));
  ASSERT_EQ(job.OpenOutput((dir.path() / "out.mp4").string(), false), 1) << job.LastError;

  AVFormatContext* output = job.Output.OutputFiles[0];
  ASSERT_EQ(Kinds(output), "va");
  const AVCodecContext* video = job.OutputStreamSlots[0].Settings.get();
  EXPECT_STREQ(job.OutputStreamSlots[0].Encoder->name, "mpeg4");
  EXPECT_EQ(video->width, 352);
  EXPECT_EQ(video->height, 288);
  // The time base is the inverse of the frame rate: 30000/1001 fps gives 1001/30000.
  EXPECT_EQ(video->time_base.num, 1001);
  EXPECT_EQ(video->time_base.den, 30000);
  EXPECT_EQ(video->pix_fmt, AV_PIX_FMT_YUV420P);
  // IntraOnly gives a GOP size of 0.
  EXPECT_EQ(video->gop_size, 0);
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_QSCALE);
  // A qscale of 3 sets the QSCALE flag and a global quality of 3 * FF_QP2LAMBDA.
  EXPECT_EQ(video->global_quality, 3 * FF_QP2LAMBDA);
  EXPECT_EQ(video->bit_rate, 800000);
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_GLOBAL_HEADER);  // mp4 wants global headers
  // 16:9 on 352x288 pixels: each pixel is 16/9 * 288/352 wide.
  EXPECT_NEAR(av_q2d(video->sample_aspect_ratio), 16.0 / 9.0 * 288 / 352, 0.01);
  // Stream ids are taken from StreamIdMap in stream order, video first and then audio.
  EXPECT_EQ(output->streams[0]->id, 0x1e0);
  EXPECT_EQ(output->streams[1]->id, 0x1c0);
  EXPECT_EQ(job.OutputStreamSlots[0].ForcedKeyFrames, "0,1.5");
  ASSERT_EQ(job.OutputStreamSlots[0].BitstreamFilters.size(), 1u);

  const AVCodecContext* audio = job.OutputStreamSlots[1].Settings.get();
  EXPECT_STREQ(job.OutputStreamSlots[1].Encoder->name, "aac");
  EXPECT_EQ(audio->sample_rate, 22050);
  EXPECT_EQ(audio->ch_layout.nb_channels, 1);
  // The audio time base is one over the sample rate, so its denominator is 22050.
  EXPECT_EQ(audio->time_base.den, 22050);

  auto tag = [](AVDictionary* d, const char* key) {
    AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
    return std::string(e ? e->value : "");
  };
  EXPECT_EQ(tag(output->streams[0]->metadata, "language"), "ger");
  EXPECT_EQ(tag(output->streams[1]->metadata, "language"), "fra");
  EXPECT_EQ(tag(output->metadata, "title"), "Holiday 中文");
  // RecordingTimestamp becomes the creation_time tag, written in UTC with microseconds.
  EXPECT_EQ(tag(output->metadata, "creation_time"), "2011-03-13T07:06:40.000000Z");

  // Everything meant for this output is used up.
  EXPECT_TRUE(job.Video.VideoCodecName.empty());
  EXPECT_TRUE(job.Audio.AudioCodecName.empty());
  EXPECT_TRUE(job.Video.VideoLanguage.empty());
  EXPECT_TRUE(job.Audio.AudioLanguage.empty());
  EXPECT_TRUE(job.Mapping.StreamIdMap.empty());
  EXPECT_TRUE(job.Video.ForcedKeyFrames.empty());
  EXPECT_TRUE(job.Video.VideoBitstreamFilters.empty());
  // The metadata dictionary is handed over to the output, which leaves the job's pointer null.
  EXPECT_EQ(job.Output.Metadata, nullptr);
  EXPECT_EQ(job.Video.FramePixelFormat, AV_PIX_FMT_NONE);
}

TEST(OutputSetup, FrameRateSnapsToTheEncodersRatesUnlessForced) {
  struct Case {
    AVRational asked;
    bool force;
    AVRational timeBase;
  };
  const Case cases[] = {
      {{20, 1}, false, {1001, 24000}},  // mpeg1video knows no 20 fps: the nearest it has
      {{25, 1}, false, {1, 25}},
      {{20, 1}, true, {1, 20}},
      {{25, 0}, false, {1, 25}},  // unset: 25
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.num);
    TCustomFFmpeg job;
    job.Video.VideoCodecName = "mpeg1video";
    job.Video.FrameRate = c.asked;
    job.Video.ForceFps = c.force;
    ASSERT_EQ(job.OpenOutput((dir.path() / "out.mpg").string(), false), 1) << job.LastError;
    // av_cmp_q compares values, so a time base matches any equal fraction.
    const AVRational timeBase = job.OutputStreamSlots[0].Settings->time_base;
    EXPECT_EQ(av_cmp_q(timeBase, c.timeBase), 0) << timeBase.num << "/" << timeBase.den;
  }
}

TEST(OutputSetup, StreamCopyTakesNoEncoder) {
  TempDir dir;
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4")));
  job.Video.VideoStreamCopy = true;
  job.Audio.AudioStreamCopy = true;
  ASSERT_EQ(job.OpenOutput((dir.path() / "copy.mkv").string(), false), 1) << job.LastError;
  ASSERT_EQ(job.OutputStreamSlots.size(), 2u);
  for (const auto& slot : job.OutputStreamSlots) {
    EXPECT_TRUE(slot.StreamCopy);
    EXPECT_EQ(slot.Encoder, nullptr);
  }
  // With no encoder, the audio settings come from the input: 44100 Hz from av.mp4.
  EXPECT_EQ(job.OutputStreamSlots[1].Settings->sample_rate, 44100);
  // The copy flags are used up by this output.
  EXPECT_FALSE(job.Video.VideoStreamCopy);
  EXPECT_FALSE(job.Audio.AudioStreamCopy);
}

TEST(OutputSetup, ForcedFormatWinsOverTheName) {
  TempDir dir;
  TCustomFFmpeg job;
  job.Inputs.ForcedFormatName = "matroska";
  ASSERT_EQ(job.OpenOutput((dir.path() / "out.mp4").string(), false), 1) << job.LastError;
  EXPECT_STREQ(job.Output.OutputFiles[0]->oformat->name, "matroska");
  // The forced format is used up by this output as well.
  EXPECT_TRUE(job.Inputs.ForcedFormatName.empty());
}

TEST(OutputSetup, JoinedOutputIsTheOnlyOne) {
  TempDir dir;
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("av.mp4")));
  ASSERT_TRUE(job.OpenInput(Media("av.mp4")));
  ASSERT_EQ(job.OpenOutput((dir.path() / "joined.mp4").string(), true), 1) << job.LastError;
  // Two inputs and join requested: JoinMode is set.
  EXPECT_TRUE(job.Output.JoinMode);
  // The second output is refused before any file is made, so the count stays 1 and no file exists.
  EXPECT_EQ(job.OpenOutput((dir.path() / "second.mp4").string(), false), -1);
  EXPECT_EQ(job.LastError, "Cannot join more than one output file.");
  EXPECT_EQ(job.OutputFileCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "second.mp4"));

  // Join with a single input has nothing to join: further outputs stay possible.
  TCustomFFmpeg single;
  ASSERT_TRUE(single.OpenInput(Media("av.mp4")));
  ASSERT_EQ(single.OpenOutput((dir.path() / "a.mp4").string(), true), 1);
  // A single input leaves JoinMode off, so a second output is accepted as number 2.
  EXPECT_FALSE(single.Output.JoinMode);
  EXPECT_EQ(single.OpenOutput((dir.path() / "b.mp4").string(), false), 2);
}

TEST(OutputSetup, FailuresGiveTheirTextAndLeaveTheCountsUnchanged) {
  TempDir dir;
  const std::string plainFile = (dir.path() / "plain").string();
  std::ofstream(plainFile) << "x";
  struct Case {
    std::string fileName;
    std::string forced, videoCodec, audioCodec;
    std::string error;
  };
  const std::string unknown = (dir.path() / "out.xyzzy").string();
  const std::string underFile = plainFile + "/out.mp4";
  const std::string noFolder = (dir.path() / "missing" / "out.avi").string();
  // Refusals come from format lookup, from opening the file (the system's error text after the
  // path) and from stream creation; the experimental-encoder text spans three lines joined by
  // "\r\n".
  const Case cases[] = {
      {unknown, "", "", "", "Unable to find a suitable output format for '" + unknown + "'"},
      {(dir.path() / "a.mp4").string(), "no-such-muxer", "", "",
       "Requested output format 'no-such-muxer' is not a suitable output format"},
      {underFile, "", "", "", underFile + ": Not a directory"},
      {noFolder, "", "", "", noFolder + ": No such file or directory"},
      {(dir.path() / "b.mp4").string(), "", "no-such-encoder", "",
       "new_video_stream fail: Unknown encoder 'no-such-encoder'"},
      {(dir.path() / "c.mp4").string(), "", "libmp3lame", "",
       "new_video_stream fail: Invalid encoder type 'libmp3lame'"},
      {(dir.path() / "d.ogg").string(), "", "", "vorbis",
       "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad "
       "results.\r\nAdd '-strict experimental' if you want to use it.\r\nOr use the non "
       "experimental encoder 'libvorbis'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TCustomFFmpeg job;
    ASSERT_EQ(job.OpenOutput((dir.path() / "first.mp4").string(), false), 1);
    // Each case starts from one good output, so a failure can be shown to leave the output and
    // slot counts where they were.
    const size_t slots = job.OutputStreamSlots.size();
    job.Inputs.ForcedFormatName = c.forced;
    job.Video.VideoCodecName = c.videoCodec;
    job.Audio.AudioCodecName = c.audioCodec;
    EXPECT_EQ(job.OpenOutput(c.fileName, false), -1);
    EXPECT_EQ(job.LastError, c.error);
    EXPECT_EQ(job.OutputFileCount(), 1);
    EXPECT_EQ(job.OutputStreamSlots.size(), slots);
    // OpenOutputFile raises on the same input instead of returning -1.
    EXPECT_THROW(job.OpenOutputFile(c.fileName), engine::FFmpegException);
  }
}

TEST(OutputSetup, ExperimentalEncoderIsAcceptedWithStrictExperimental) {
  TempDir dir;
  TCustomFFmpeg job;
  // "strict" set to experimental through the library options lets the vorbis encoder through.
  ASSERT_TRUE(job.SetLibraryOption("strict", "experimental"));
  job.Audio.AudioCodecName = "vorbis";
  // With video disabled, slot 0 is the audio stream.
  job.Video.VideoDisable = true;
  ASSERT_EQ(job.OpenOutput((dir.path() / "out.ogg").string(), false), 1) << job.LastError;
  EXPECT_STREQ(job.OutputStreamSlots[0].Encoder->name, "vorbis");
}

TEST(OutputSetup, AStoppedJobOpensNoOutputFile) {
  TempDir dir;
  const std::string path = (dir.path() / "out.avi").string();
  TCustomFFmpeg job;
  job.StopRequested = true;
  // A stop request refuses the output before the file is opened, so nothing is created.
  EXPECT_EQ(job.OpenOutput(path, false), -1);
  EXPECT_EQ(job.LastError, path + ": Immediate exit requested");
  EXPECT_EQ(job.OutputFileCount(), 0);
  EXPECT_TRUE(job.OutputStreamSlots.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// An existing file is overwritten without asking, but only by a complete output: until
// then it stays as it was, also when the job is given up.
TEST(OutputSetup, AnExistingFileIsReplacedOnlyByACompleteOutput) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto path = dir.path() / "old.wav";
  const std::string before(5000, 'x');
  std::ofstream(path) << before;
  // Unusual permission bits, so it can be checked later that the replacement kept them.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    // This job ends without Start: the old contents stay unchanged both while it exists and after
    // it is gone.
    TCustomFFmpeg job;
    ASSERT_TRUE(job.OpenInput(Media("tone.wav")));
    ASSERT_EQ(job.OpenOutput(path.string(), false), 1) << job.LastError;
    EXPECT_EQ(testsupport::ReadFile(path), before);
  }
  EXPECT_EQ(testsupport::ReadFile(path), before);
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(Media("tone.wav")));
  ASSERT_EQ(job.OpenOutput(path.string(), false), 1) << job.LastError;
  // Start(false) returns nullptr here and Finished is set; ErrorMessage explains a failure.
  EXPECT_EQ(job.Start(false), nullptr);
  EXPECT_TRUE(job.Finished) << job.ErrorMessage;
  EXPECT_NE(testsupport::ReadFile(path).substr(0, 4), "xxxx");
  // The new file starts with the RIFF header of a wav file, not the old text.
  EXPECT_EQ(testsupport::ReadFile(path).substr(0, 4), "RIFF");
  // The replacement keeps the permissions of the file it replaced, and nothing else is
  // left in the folder.
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only old.wav remains in the folder, so no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The job's own files are never its outputs, and one file is never two of its outputs:
// the same path however it is spelled, or the same file through a link.
TEST(OutputSetup, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string in = dir.str() + "/in.wav";
  // The input is a copy so that links can be made to it; the hard link and the symlink give two
  // more names for the same file.
  fs::copy_file(Media("tone.wav"), in);
  const std::string before = testsupport::ReadFile(in);
  fs::create_directory(dir.path() / "sub");
  fs::create_hard_link(in, dir.path() / "hard.wav");
  fs::create_symlink(in, dir.path() / "link.wav");
  const std::string folder = dir.str();
  const std::string refused = "is an input of this job and cannot be its output";
  // Five spellings of the input: plain, through "sub/..", with a "file:" prefix, and through each
  // link.
  for (const std::string& out : {in, folder + "/sub/../in.wav", "file:" + in,
                                 folder + "/hard.wav", folder + "/link.wav"}) {
    SCOPED_TRACE(out);
    TCustomFFmpeg job;
    ASSERT_TRUE(job.OpenInput(in));
    EXPECT_EQ(job.OpenOutput(out, false), -1);
    EXPECT_EQ(job.LastError, "'" + out + "' " + refused);
    EXPECT_EQ(job.OutputFileCount(), 0);
  }
  // Relative to the current folder, and the input given through its link.
  {
    const fs::path current = fs::current_path();
    // The current folder is changed so that relative names resolve in the temporary folder, and it
    // is restored at the end of the block.
    fs::current_path(dir.path());
    TCustomFFmpeg job;
    ASSERT_TRUE(job.OpenInput("link.wav"));
    EXPECT_EQ(job.OpenOutput("in.wav", false), -1);
    EXPECT_EQ(job.LastError, "'in.wav' " + refused);
    fs::current_path(current);
  }
  // None of the refused outputs touched the input.
  EXPECT_TRUE(testsupport::ReadFile(in) == before);
  // A second output of one name, and an input that is an output already.
  TCustomFFmpeg job;
  ASSERT_TRUE(job.OpenInput(in));
  const std::string out = folder + "/out.wav";
  ASSERT_EQ(job.OpenOutput(out, false), 1) << job.LastError;
  // The "./" spelling is recognised as the output already open.
  EXPECT_EQ(job.OpenOutput(folder + "/./out.wav", false), -1);
  EXPECT_EQ(job.LastError, "'" + folder + "/./out.wav' is already an output of this job");
  // An output cannot then be opened as an input, and both counts stay as they were.
  EXPECT_FALSE(job.OpenInput(out));
  EXPECT_EQ(job.LastError, "'" + out + "' is an output of this job and cannot be its input");
  EXPECT_EQ(job.InputFileCount(), 1);
  EXPECT_EQ(job.OutputFileCount(), 1);
  // Other files of the folder are fine.
  EXPECT_EQ(job.OpenOutput(folder + "/other.wav", false), 2) << job.LastError;
}

TEST(OutputSetup, RateControlOverrideGroupsAreReadOrRefused) {
  struct Case {
    const char* text;
    int count;  // -1: refused
    int lastQscale;
    float lastQualityFactor;
  };
  // Groups are start,end,value separated by '/': a positive value is a qscale with quality factor
  // 1.0, a negative one gives qscale 0 and factor -value/100, so -50 gives 0.5, and 0 gives both
  // 0. Two fields, a trailing '/', non-numbers or trailing characters are refused.
  const Case cases[] = {
      {"0,10,2", 1, 2, 1.0f}, {"0,10,2/11,20,-50", 2, 0, 0.5f},
      {"5,9,0", 1, 0, 0.0f},  {"0,10", -1, 0, 0},
      {"0,10,2/", -1, 0, 0},  {"a,b,c", -1, 0, 0},
      {"0,10,2x", -1, 0, 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TCustomFFmpeg job;
    job.Video.RcOverride = c.text;
    job.Video.VideoCodecName = "mpeg4";
    // A refused override fails the whole output with the stream-creation text and leaves the count
    // at 0.
    const int result = job.OpenOutput((dir.path() / "out.avi").string(), false);
    if (c.count < 0) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(job.LastError, "new_video_stream fail: error parsing rc_override");
      EXPECT_EQ(job.OutputFileCount(), 0);
      continue;
    }
    ASSERT_EQ(result, 1) << job.LastError;
    const AVCodecContext* video = job.OutputStreamSlots[0].Settings.get();
    ASSERT_EQ(video->rc_override_count, c.count);
    // Only the last group is checked, at index count - 1.
    EXPECT_EQ(video->rc_override[c.count - 1].qscale, c.lastQscale);
    EXPECT_FLOAT_EQ(video->rc_override[c.count - 1].quality_factor, c.lastQualityFactor);
  }
}

TEST(OutputSetup, MatricesAndMuxerTimingReachTheOutput) {
  TempDir dir;
  TCustomFFmpeg job;
  job.Video.VideoCodecName = "mpeg2video";
  job.Video.IntraMatrix.assign(64, 16);
  // 64 coefficients of 16 with a first coefficient of 8, so the first and last entries can be told
  // apart.
  job.Video.IntraMatrix[0] = 8;
  job.Video.InterMatrix.assign(64, 20);
  job.Output.MuxPreload = 0.25;
  job.Output.MuxMaxDelay = 0.4;
  ASSERT_EQ(job.OpenOutput((dir.path() / "out.mpg").string(), false), 1) << job.LastError;
  const AVCodecContext* video = job.OutputStreamSlots[0].Settings.get();
  ASSERT_NE(video->intra_matrix, nullptr);
  ASSERT_NE(video->inter_matrix, nullptr);
  EXPECT_EQ(video->intra_matrix[0], 8);
  EXPECT_EQ(video->intra_matrix[63], 16);
  EXPECT_EQ(video->inter_matrix[5], 20);
  AVFormatContext* output = job.Output.OutputFiles[0];
  // max_delay is in microseconds: 0.4 s gives 400000.
  EXPECT_EQ(output->max_delay, 400000);
  int64_t preload = 0;
  // The preload goes to the muxer's private "preload" option, also in microseconds, so 0.25 s
  // gives 250000; the ASSERT checks that the muxer has the option at all.
  ASSERT_GE(av_opt_get_int(output->priv_data, "preload", 0, &preload), 0);
  EXPECT_EQ(preload, 250000);
}

}  // namespace
