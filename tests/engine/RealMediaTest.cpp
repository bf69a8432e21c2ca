// Media as people have it rather than as test generators make it: headerless speech files,
// surround sound, inputs of a few samples. Each output is read back by ffprobe and compared
// with what ffprobe reads in the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ConvertJob.h"
#include "EngineMedia.h"
#include "MediaFiles.h"
#include "OutputProbe.h"
#include "TestSupport.h"
#include "decoder/FFDecoder.h"
#include "decoder/ProbeJson.h"
#include "decoder/Thumbnail.h"
#include "engine/CustomFFmpeg.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/LibraryBinding.h"

using convertjob::Convert;
using convertjob::Option;
using engine::TCustomFFmpeg;
using enginemedia::Media;
using testsupport::Turned;
using testsupport::TempDir;

namespace {

double ProbedDuration(const std::string& file) {
  const auto probe = outputprobe::Read(file);
  EXPECT_TRUE(probe.ok) << file << ": " << probe.error;
  return probe.duration;
}

// ---- Headerless audio: the format's own rate, whatever the job or another input says ----

TEST(HeaderlessAudio, KeepsItsLengthInEveryOutput) {
  TempDir dir;
  // Each file holds 1.42 s. ADTS keeps its encoder's 1024 priming samples; an MP3 adds its
  // own encoder's delay and a last frame's padding, up to 0.2 s at 8 kHz where a frame
  // lasts 72 ms.
  for (const char* name : {"speech.gsm", "speech.g722", "speech.aac"}) {
    SCOPED_TRACE(name);
    for (const auto& [out, slack] : {std::pair{"/out.wav", 0.1}, std::pair{"/out.mp3", 0.2}}) {
      SCOPED_TRACE(out);
      TCustomFFmpeg job;
      Convert(job, {Media(name)}, dir.str() + out);
      EXPECT_TRUE(job.Finished);
      const double written = ProbedDuration(dir.str() + out);
      EXPECT_GE(written, 1.42 - 0.03);
      EXPECT_LE(written, 1.42 + slack);
    }
  }
}

TEST(HeaderlessAudio, JoinedAfterAnotherFileKeepsItsOwnRate) {
  // The first input leaves its rate (22.05 kHz) in the job; the speech file is 8 kHz.
  TempDir dir;
  const std::string out = dir.str() + "/joined.wav";
  TCustomFFmpeg job;
  Convert(job, {Media("audio.mp3"), Media("speech.gsm")}, out, {}, true);
  EXPECT_TRUE(job.Finished);
  EXPECT_NEAR(ProbedDuration(out), ProbedDuration(Media("audio.mp3")) + 1.42, 0.1);
}

TEST(HeaderlessAudio, RawSamplesFollowTheGivenRateAndChannels) {
  TempDir dir;
  const std::string out = dir.str() + "/raw.wav";
  TCustomFFmpeg job;
  job.SetOption("f", "s16le");
  job.SetOption("ar", "8000");
  job.SetOption("ac", "1");
  job.OpenInputFile(Media("raw.s16le"));
  // Given after the input: they describe the output now.
  job.SetOption("ar", "16000");
  job.SetOption("ac", "2");
  ASSERT_GT(job.OpenOutput(out, false), 0) << job.LastError;
  job.Transcode();
  const auto probe = outputprobe::Read(out);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_NEAR(probe.duration, 1.0, 0.02);
  ASSERT_TRUE(probe.First("audio"));
  EXPECT_EQ(probe.First("audio")->Number("sample_rate"), 16000);
  EXPECT_EQ(probe.First("audio")->Number("channels"), 2);
}

// ---- Surround sound keeps its length whatever its layout and codec ----

// 2.4 s of tone in `layout` (a small picture beside it, as in a film), made once.
std::string Surround(const std::string& codec, const std::string& layout,
                     const std::string& container) {
  std::string name = codec + "-" + layout + "." + container;
  for (char& ch : name)
    if (ch == '(' || ch == ')') ch = '_';
  const std::string path = enginemedia::Folder() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  const std::string partial = path + ".part." + container;
  const auto made = testsupport::RunProcess(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       "testsrc=size=64x48:rate=25:duration=2.4", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=2.4", "-filter_complex",
       "[1:a]aformat=channel_layouts=" + layout + "[a]", "-map", "0:v", "-map", "[a]", "-c:v",
       "mpeg4", "-c:a", codec, partial});
  if (made.exitCode != 0) throw std::runtime_error("ffmpeg: " + made.err);
  std::filesystem::rename(partial, path);
  return path;
}

TEST(SurroundSound, EveryLayoutKeepsItsLengthAndGetsTheAskedChannels) {
  struct Source {
    const char* codec;
    const char* container;
    const char* layout;
    int channels;
  } sources[] = {
      {"aac", "mkv", "mono", 1},      {"aac", "mkv", "stereo", 2},    {"aac", "mkv", "5.1", 6},
      {"aac", "mkv", "5.1(side)", 6}, {"aac", "mp4", "7.1", 8},       {"ac3", "mkv", "mono", 1},
      {"ac3", "mkv", "stereo", 2},    {"ac3", "mkv", "5.1", 6},       {"ac3", "mkv", "5.1(side)", 6},
      {"flac", "mkv", "mono", 1},     {"flac", "mkv", "stereo", 2},   {"flac", "mkv", "5.1", 6},
      {"flac", "mkv", "5.1(side)", 6}, {"flac", "mkv", "7.1", 8},
  };
  TempDir dir;
  for (const auto& source : sources) {
    const std::string input = Surround(source.codec, source.layout, source.container);
    SCOPED_TRACE(input);
    const double length = ProbedDuration(input);
    ASSERT_NEAR(length, 2.4, 0.1);
    struct Target {
      const char* file;
      std::vector<Option> options;
      int channels;
    } targets[] = {
        // A stereo preset, as the MP3 and phone presets are.
        {"/out.mp3", {{"ar", "44100"}, {"ac", "2"}, {"ab", "192000"}}, 2},
        // The source's own channels, in a container that keeps every time stamp.
        {"/out.mkv", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, source.channels},
    };
    for (const auto& target : targets) {
      SCOPED_TRACE(target.file);
      const std::string out = dir.str() + target.file;
      TCustomFFmpeg job;
      Convert(job, {input}, out, target.options);
      EXPECT_TRUE(job.Finished);
      const auto probe = outputprobe::Read(out);
      ASSERT_TRUE(probe.ok) << probe.error;
      const auto* audio = probe.First("audio");
      ASSERT_TRUE(audio);
      EXPECT_EQ(audio->Number("channels"), target.channels);
      const double audioLength =
          std::isnan(audio->Number("duration")) ? probe.duration : audio->Number("duration");
      // Within an encoder's delay and last frame.
      EXPECT_NEAR(audioLength, length, 0.08);
      EXPECT_EQ(outputprobe::DecodeErrors(out), "");
    }
  }
}

// ---- Inputs of a few samples or one picture give files a player reads ----

TEST(TinyInput, GivesAReadableFileAtAnyRate) {
  TempDir dir;
  struct TinyCase {
    const char* input;
    const char* output;
    std::vector<Option> options;
  } cases[] = {
      {"tiny-ulaw.wav", "/a.mp3", {{"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}}},
      {"tiny-s64.wav", "/b.mp3", {{"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}}},
      {"tiny-s64.wav", "/c.mp3", {}},
      {"tiny-s64.wav", "/d.wav", {{"ar", "48000"}}},
      {"five-samples.wav", "/e.mp3", {{"ar", "48000"}}},
      {"five-samples.wav", "/f.m4a", {}},
      {"one-frame.mp4", "/g.mp4", {{"vcodec", "libx264"}}},
      {"one-frame.mp4", "/h.avi", {{"vcodec", "mpeg4"}, {"s", "320x240"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
    const std::string out = dir.str() + c.output;
    TCustomFFmpeg job;
    Convert(job, {Media(c.input)}, out, c.options);
    EXPECT_TRUE(job.Finished);
    const auto probe = outputprobe::Read(out);
    ASSERT_TRUE(probe.ok) << probe.error;
    ASSERT_EQ(probe.streams.size(), 1u);
    if (probe.First("video")) {
      EXPECT_EQ(outputprobe::Packets(out, "v").size(), 1u);
    } else {
      // The few samples are there (with the encoder's delay and padding around them). An
      // MP4's edit list counts milliseconds: FFmpeg 7 reads five samples as no length.
      EXPECT_FALSE(outputprobe::Packets(out, "a").empty());
      if (!std::isnan(probe.duration)) {
        EXPECT_LT(probe.duration, 0.3);
      }
    }
    EXPECT_EQ(outputprobe::DecodeErrors(out), "");
  }
}

TEST(WrittenOutput, FarShorterThanItsInputIsAFailure) {
  // A download that stopped: the header promises 3 s, 40 % of the bytes are there.
  TempDir dir;
  const std::string cut = dir.str() + "/cut.mkv";
  {
    std::ifstream in(Media("cut.mkv"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size() * 2 / 5));
  }
  const std::string out = dir.str() + "/short.wav";
  TCustomFFmpeg job;
  try {
    Convert(job, {cut}, out);
    FAIL() << "a 1 s output of a 3 s input counted as converted";
  } catch (const engine::FFmpegException& e) {
    EXPECT_NE(std::string(e.what()).find("far shorter than its input's 3.00 s"), std::string::npos)
        << e.what();
  }
  job.Cleanup();
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // the cut input alone: no temporary file is left

  // Asked for one second: not a failure.
  TCustomFFmpeg limited;
  Convert(limited, {cut}, out, {{"t", "1"}});
  EXPECT_TRUE(limited.Finished);
  limited.Cleanup();
  EXPECT_NEAR(ProbedDuration(out), 1.0, 0.05);
}

// ---- An audio file's cover picture goes with its sound ----

TEST(CoverPicture, GoesToEveryAudioContainerThatKeepsOne) {
  struct Source {
    const char* name;
    const char* audio;
    const char* picture;
  } sources[] = {
      {"cover.mp3", "libmp3lame", "mjpeg"},  // ID3 APIC
      {"cover.flac", "flac", "png"},         // FLAC picture block
      {"cover.m4a", "aac", "mjpeg"},         // covr atom
  };
  TempDir dir;
  // The picture is a file of its own first: a frame limit beside the sound ends the whole
  // file after one frame in the ffmpeg program of FFmpeg 7.
  const std::string pictures[] = {
      testsupport::MediaFile("cover-picture.jpg", {"-f", "lavfi", "-i", "testsrc=size=64x48",
                                                   "-frames:v", "1"}),
      testsupport::MediaFile("cover-picture.png", {"-f", "lavfi", "-i", "testsrc=size=64x48",
                                                   "-frames:v", "1"}),
  };
  for (const auto& source : sources) {
    const std::string input = testsupport::MediaFile(
        source.name,
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-i",
         pictures[std::string(source.picture) == "png" ? 1 : 0], "-map", "0:a", "-map", "1:v",
         "-c:a", source.audio, "-c:v", "copy", "-disposition:v", "attached_pic"});
    SCOPED_TRACE(source.name);
    // Ogg keeps it as a comment (its writer takes no picture stream), the others as a picture.
    for (const char* name : {"/out.mp3", "/out.m4a", "/out.flac", "/out.ogg", "/out.opus"}) {
      SCOPED_TRACE(name);
      const std::string out = dir.str() + name;
      TCustomFFmpeg job;
      Convert(job, {input}, out);
      EXPECT_TRUE(job.Finished);
      const auto probe = outputprobe::Read(out);
      ASSERT_TRUE(probe.ok) << probe.error;
      ASSERT_EQ(probe.streams.size(), 2u);
      EXPECT_NEAR(probe.duration, 2.0, 0.1);
      const auto* cover = probe.First("video");
      ASSERT_TRUE(cover);
      EXPECT_EQ(cover->Get("disposition_attached_pic"), "1");
      EXPECT_EQ(cover->Get("codec_name"), source.picture);
      EXPECT_EQ(cover->Number("width"), 64);
      EXPECT_EQ(cover->Number("height"), 48);
      EXPECT_EQ(outputprobe::DecodeErrors(out), "");
    }
  }
}

// ---- Pictures a display matrix turns: upright everywhere ----

// The quarter of a grey picture (rows top-down) that holds the white box.
std::string BrightCorner(const std::vector<uint8_t>& grey, int width, int height) {
  std::array<long, 4> sums{};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      sums[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)] += grey[y * width + x];
  const char* names[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
  return names[std::max_element(sums.begin(), sums.end()) - sums.begin()];
}

// The picture at `seconds` as stored, not turned by any matrix the file carries.
std::string StoredCorner(const std::string& file, double seconds, int width, int height) {
  const auto result = testsupport::RunProcess(
      {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-noautorotate", "-ss",
       std::to_string(seconds), "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
       "gray", "-"});
  if (result.out.size() != static_cast<size_t>(width) * height) return "no picture";
  return BrightCorner(std::vector<uint8_t>(result.out.begin(), result.out.end()), width, height);
}

std::string BitmapCorner(const engine::TBitmap& bitmap) {
  std::vector<uint8_t> grey;
  const int bytes = bitmap.BitsPerPixel / 8;
  for (int y = 0; y < bitmap.Height; ++y)
    for (int x = 0; x < bitmap.Width; ++x) grey.push_back(bitmap.Row(y)[x * bytes + 1]);
  return BrightCorner(grey, bitmap.Width, bitmap.Height);
}

// The display matrix's rotation ffprobe reads in a file's video stream ("" for none).
std::string ProbedRotation(const outputprobe::Stream& video) {
  for (const auto& [key, value] : video.fields)
    if (key.find("side_data") != std::string::npos && key.size() >= 8 &&
        key.compare(key.size() - 8, 8, "rotation") == 0)
      return value;
  return "";
}

struct TurnCase {
  int rotation;  // as players name it: counterclockwise degrees
  bool mirrored;
  const char* corner;  // where the top-left box shows
  int width, height;   // upright
};

const TurnCase kTurns[] = {
    {-90, false, "top-right", 120, 160},    // a phone held upright: turned clockwise
    {90, false, "bottom-left", 120, 160},   // the other way
    {180, false, "bottom-right", 160, 120},  // upside down
    {0, true, "top-right", 160, 120},        // a front camera's mirror
};

TEST(TurnedPicture, ProbeAndThumbnailShowTheUprightPicture) {
  ASSERT_TRUE(engine::LoadEngineLibraries("lib")) << engine::LastLoadError();
  for (const auto& c : kTurns) {
    SCOPED_TRACE(testing::Message() << c.rotation << (c.mirrored ? " mirrored" : ""));
    engine::TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(Turned(c.rotation, c.mirrored)));
    engine::TVideoStreamInfo info;
    ASSERT_TRUE(decoder.GetVideoStreamInfo(-1, info));
    EXPECT_EQ(info.Width, 160);  // the coded picture
    EXPECT_EQ(info.Height, 120);
    EXPECT_EQ(info.DisplayWidth, c.width);
    EXPECT_EQ(info.DisplayHeight, c.height);
    EXPECT_EQ(info.Rotation, c.rotation);
    EXPECT_EQ(info.Mirrored, c.mirrored);
    EXPECT_NEAR(info.AspectRatio, static_cast<double>(c.width) / c.height, 0.01);
    const std::string json = engine::ProbeJson(decoder);
    EXPECT_NE(json.find("\"DisplayWidth\":" + std::to_string(c.width)), std::string::npos) << json;
    EXPECT_NE(json.find("\"Rotation\":" + std::to_string(c.rotation)), std::string::npos) << json;

    engine::TBitmap thumbnail;
    ASSERT_TRUE(engine::GrabThumbnail(decoder, thumbnail));
    EXPECT_EQ(thumbnail.Width, c.width);
    EXPECT_EQ(thumbnail.Height, c.height);
    EXPECT_EQ(BitmapCorner(thumbnail), c.corner);
  }
}

TEST(TurnedPicture, OutputIsUprightAndCarriesNoTurnOfItsOwn) {
  TempDir dir;
  for (const auto& c : kTurns) {
    SCOPED_TRACE(testing::Message() << c.rotation << (c.mirrored ? " mirrored" : ""));
    const std::string out = dir.str() + "/upright.mp4";
    TCustomFFmpeg job;
    // The preview sees what is encoded.
    engine::TBitmap preview;
    job.PreviewFlags = 2;
    job.PreviewIntervalUs = 0;
    job.PreviewBitmapLink = [&](TCustomFFmpeg&, engine::TBitmap& bitmap, int, int64_t) {
      preview = bitmap;
    };
    Convert(job, {Turned(c.rotation, c.mirrored)}, out, {{"vcodec", "mpeg4"}});
    ASSERT_TRUE(job.Finished);
    const auto probe = outputprobe::Read(out);
    ASSERT_TRUE(probe.ok) << probe.error;
    const auto* video = probe.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Number("width"), c.width);
    EXPECT_EQ(video->Number("height"), c.height);
    EXPECT_EQ(ProbedRotation(*video), "");
    EXPECT_EQ(video->Get("tags_rotate"), "");
    EXPECT_EQ(StoredCorner(out, 1.0, c.width, c.height), c.corner);
    EXPECT_EQ(preview.Width, c.width);
    EXPECT_EQ(BitmapCorner(preview), c.corner);
  }
}

TEST(TurnedPicture, LandscapeSizeIsTurnedWithThePicture) {
  // A fixed size made for landscape pictures: the upright picture keeps its shape.
  TempDir dir;
  struct SizeCase {
    int rotation;
    const char* asked;
    const char* got;
  } cases[] = {{-90, "320x240", "240x320"}, {90, "320x240", "240x320"},
               {180, "320x240", "320x240"}, {-90, "240x320", "240x320"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rotation << " " << c.asked);
    const std::string out = dir.str() + "/sized.mp4";
    TCustomFFmpeg job;
    Convert(job, {Turned(c.rotation, false)}, out, {{"vcodec", "mpeg4"}, {"s", c.asked}});
    const auto probe = outputprobe::Read(out);
    ASSERT_TRUE(probe.ok) << probe.error;
    const auto* video = probe.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Get("width") + "x" + video->Get("height"), c.got);
    const double aspect = video->Number("sample_aspect_ratio");
    EXPECT_TRUE(std::isnan(aspect) || std::abs(aspect - 1.0) < 0.01) << aspect;
  }
}

TEST(TurnedPicture, AutorotateOffKeepsTheCodedPictureAndItsMatrix) {
  TempDir dir;
  const std::string out = dir.str() + "/coded.mp4";
  TCustomFFmpeg job;
  job.SetOption("autorotate", "0");
  Convert(job, {Turned(-90, false)}, out, {{"vcodec", "mpeg4"}});
  const auto probe = outputprobe::Read(out);
  ASSERT_TRUE(probe.ok) << probe.error;
  const auto* video = probe.First("video");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Get("width") + "x" + video->Get("height"), "160x120");
  EXPECT_EQ(ProbedRotation(*video), "-90");
  EXPECT_EQ(StoredCorner(out, 1.0, 160, 120), "top-left");
}

TEST(TurnedPicture, EachJoinedInputIsTurnedByItsOwnMatrix) {
  // A clip held one way, then one held the other way, then one not turned at all.
  TempDir dir;
  const std::string out = dir.str() + "/joined.mp4";
  TCustomFFmpeg job;
  Convert(job, {Turned(-90, false), Turned(90, false), Turned(0, false)}, out,
          {{"vcodec", "mpeg4"}}, true);
  ASSERT_TRUE(job.Finished);
  const auto probe = outputprobe::Read(out);
  ASSERT_TRUE(probe.ok) << probe.error;
  const auto* video = probe.First("video");
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Get("width") + "x" + video->Get("height"), "120x160");
  EXPECT_EQ(StoredCorner(out, 1.0, 120, 160), "top-right");
  EXPECT_EQ(StoredCorner(out, 3.0, 120, 160), "bottom-left");
  // The plain clip is fitted into the upright frame, its box still top-left.
  EXPECT_EQ(StoredCorner(out, 5.0, 120, 160), "top-left");
}

}  // namespace
