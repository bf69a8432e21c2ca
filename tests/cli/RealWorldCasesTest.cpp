// Files as people have them: phone clips turned by their display matrix, variable frame
// rates, surround sound, headerless speech, files of one picture or a few samples, a tagged
// MP3 with its cover, odd sizes, two sound tracks. Each is probed and converted by the
// wizard's default MP4 and MP3 presets; ffprobe reads every output.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ConversionSupport.h"
#include "MediaFiles.h"
#include "TestSupport.h"

using conversiontest::DecodeErrors;
using conversiontest::Probe;
using conversiontest::StreamsOf;
using testsupport::MediaFile;
using testsupport::ProgramPath;
using testsupport::RunProcess;

namespace {

using Args = std::vector<std::string>;

// Concatenates the argument groups in order, so a case reads as its input groups followed by its
// output options; e.g. Join({{"-a"}, {"-b", "-c"}}) gives {"-a", "-b", "-c"}.
Args Join(std::initializer_list<Args> parts) {
  Args all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The packets ffprobe reads from a file's streams: a file of a few samples has them even
// where its length reads as none (FFmpeg 7 gives an MP4 of five samples no duration).
int PacketCount(const std::string& file) {
  // With -count_packets and csv=p=0, ffprobe prints one packet count per stream, one per line.
  const auto r = RunProcess({"/usr/bin/ffprobe", "-v", "error", "-count_packets", "-show_entries",
                             "stream=nb_read_packets", "-of", "csv=p=0", file});
  int count = 0;
  // Sums the per-line counts. When the last line has no newline, find returns npos and min clamps
  // it to the end; atoi of an empty or non-numeric piece adds 0. For example, "5\n3\n" gives 5 + 3
  // = 8.
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = std::min(r.out.find('\n', at), r.out.size());
    count += std::atoi(r.out.substr(at, end - at).c_str());
    at = end + 1;
  }
  return count;
}

// A lavfi test pattern at 25 frames a second. std::to_string prints six decimals, so a length of
// 3.6 becomes "duration=3.600000".
Args Picture(const std::string& size, double seconds) {
  return {"-f", "lavfi", "-i",
          "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
}

// A 440 Hz sine at the given sample rate, reformatted to the given channel layout; e.g.
// Tone(48000, 3.6, "5.1") gives a six-channel tone.
Args Tone(int rate, double seconds, const std::string& layout = "stereo") {
  return {"-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=" + std::to_string(rate) +
              ":duration=" + std::to_string(seconds) + ",aformat=channel_layouts=" + layout};
}

// Cases fill these fields by position after file: portrait, then video, tags, cover, sound. For
// example, "one picture" passes false, true, false, false, false (a landscape picture with no
// sound), and the MP3 case passes false, false, true, true (no video stream of its own, tags and a
// cover, sound left true).
struct RealCase {
  const char* name;
  std::string file;      // made when the case runs
  bool portrait = false;  // as it shows
  bool video = true;
  bool tags = false;
  bool cover = false;
  bool sound = true;
};

// Every file is made while this vector is built, so the ffmpeg runs happen once, before the first
// case is probed.
std::vector<RealCase> Cases() {
  const Args x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  return {
      {"turned 90", testsupport::Turned(-90, false), true},
      {"turned 180", testsupport::Turned(180, false), false},
      {"turned 270", testsupport::Turned(90, false), true},
      {"mirrored", testsupport::Turned(0, true), false},
      {"variable frame rate",
       MediaFile("real-vfr.mp4",
                 Join({Picture("160x120", 2), Tone(44100, 3),
                       {"-vf", "setpts='if(lt(N,25),N,25+(N-25)*3)/25/TB'", "-fps_mode",
                        "passthrough", "-c:v", "mpeg4", "-c:a", "aac"}}))},
      {"AAC 5.1 in MKV", MediaFile("real-aac51.mkv", Join({Picture("160x120", 3.6),
                                                           Tone(48000, 3.6, "5.1"),
                                                           {"-c:v", "mpeg4", "-c:a", "aac"}}))},
      {"AAC 7.1 in MP4", MediaFile("real-aac71.mp4", Join({Picture("160x120", 3.6),
                                                           Tone(48000, 3.6, "7.1"), x264,
                                                           {"-c:a", "aac", "-shortest"}}))},
      {"AC-3 5.1", MediaFile("real-ac3.mkv", Join({Picture("160x120", 3),
                                                   Tone(48000, 3, "5.1(side)"),
                                                   {"-c:v", "mpeg4", "-c:a", "ac3"}}))},
      {"raw GSM", MediaFile("real.gsm", Join({Tone(8000, 1.42, "mono"), {"-c:a", "gsm", "-f", "gsm"}})),
       false, false},
      {"raw G.722",
       MediaFile("real.g722", Join({Tone(16000, 1.42, "mono"), {"-c:a", "g722", "-f", "g722"}})),
       false, false},
      {"raw ADTS", MediaFile("real.aac", Join({Tone(22050, 1.42), {"-c:a", "aac", "-f", "adts"}})),
       false, false},
      {"one picture",
       MediaFile("real-one.mp4", Join({Picture("160x120", 1), {"-frames:v", "1"}, x264})), false,
       true, false, false, false},
      {"five samples",
       MediaFile("real-five.wav", Join({Tone(44100, 1), {"-af", "atrim=end_sample=5"}})), false,
       false},
      // The cover is made apart: a frame limit beside the sound would end the file after
      // one frame in the ffmpeg program of FFmpeg 7.
      {"MP3 with cover and tags",
       MediaFile("real-cover.mp3",
                 Join({Tone(44100, 2),
                       {"-i", MediaFile("real-cover.jpg", Join({Picture("64x64", 1),
                                                                {"-frames:v", "1"}}))},
                       {"-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "copy",
                        "-disposition:v", "attached_pic", "-id3v2_version", "3",
                        "-metadata", "title=Real Title", "-metadata", "artist=Real Artist",
                        "-metadata", "album=Real Album"}})),
       false, false, true, true},
      {"499x479", MediaFile("real-odd.mkv", Join({Picture("499x479", 2), Tone(44100, 2),
                                                   {"-c:v", "mpeg4", "-c:a", "aac"}}))},
      {"two sound tracks",
       MediaFile("real-two.mkv",
                 Join({Picture("160x120", 2), Tone(44100, 2), Tone(22050, 2, "mono"),
                       {"-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac"}}))},
  };
}

// ffprobe gives the duration as a string; a missing field reads as 0.
double DurationOf(const QJsonObject& probe) {
  return probe["format"].toObject()["duration"].toString().toDouble();
}

// A turn can show either as a side-data entry with a rotation or as a rotate tag; either one
// counts.
bool HasTurn(const QJsonObject& stream) {
  for (const QJsonValue& side : stream["side_data_list"].toArray())
    if (side.toObject().contains("rotation")) return true;
  return stream["tags"].toObject().contains("rotate");
}

}  // namespace

TEST(RealWorldCases, ProbeShowsThemAndBothPresetsConvertThemWhole) {
  testsupport::TempDir dir;
  const std::vector<RealCase> cases = Cases();
  for (size_t index = 0; index < cases.size(); ++index) {
    const RealCase& c = cases[index];
    SCOPED_TRACE(c.name);
    const QJsonObject in = Probe(c.file);
    ASSERT_FALSE(in.isEmpty());
    const double length = DurationOf(in);
    // What an audio output should hold: the sound's own length where the file says it.
    const auto inSound = StreamsOf(in, "audio");
    // MP3 outputs are compared with the first audio stream's own duration when it has one, since
    // that can differ from the container's length.
    const double soundLength = !inSound.empty() && inSound[0].contains("duration")
                                   ? inSound[0]["duration"].toString().toDouble()
                                   : length;

    // The program's own probe: the picture as it shows, the length ffprobe reads.
    const auto probed = RunProcess({ProgramPath("wizconv-cli"), "probe", c.file});
    ASSERT_EQ(probed.exitCode, 0) << probed.err;
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(probed.out)).object();
    // The program reports Duration in microseconds, hence the division before comparing it with
    // ffprobe's seconds.
    EXPECT_NEAR(info["Duration"].toDouble() / 1e6, length, 0.05);
    for (const QJsonValue& s : info["Streams"].toArray()) {
      const QJsonObject stream = s.toObject();
      // Only the first video stream is checked, and only for cases that have a video stream; a
      // cover picture in the MP3 case is skipped.
      if (stream["Kind"].toString() != "Video" || !c.video) continue;
      EXPECT_EQ(stream["DisplayHeight"].toInt() > stream["DisplayWidth"].toInt(), c.portrait);
      break;
    }

    for (const char* format : {"MP4", "MP3"}) {
      SCOPED_TRACE(format);
      // Cases without sound produce no MP3.
      if (!c.sound && std::string(format) == "MP3") continue;  // nothing to hear
      // One folder per format and case index keeps each folder empty before its run, so the single
      // entry found below is this run's output.
      const std::string folder = (dir.path() / format / std::to_string(index)).string();
      std::filesystem::create_directories(folder);
      const auto run = RunProcess(
          {ProgramPath("wizconv-cli"), "convert", "--format", format, "--out", folder, c.file});
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
      std::vector<std::filesystem::path> outputs;
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        outputs.push_back(entry.path());
      ASSERT_EQ(outputs.size(), 1u);
      const std::string out = outputs[0].string();
      const QJsonObject probe = Probe(out);
      ASSERT_FALSE(probe.isEmpty()) << out << " cannot be read";
      EXPECT_EQ(DecodeErrors(out), "");
      const double written = DurationOf(probe);
      const double expected = std::string(format) == "MP3" ? soundLength : length;
      // A file of a few samples may read as no length at all, so a packet count stands in for the
      // length check.
      if (expected < 0.1) {
        EXPECT_GT(PacketCount(out), 0);
      } else {
        // The tolerance is the larger of 0.15 s and 5%: for 3.6 s that is max(0.15, 0.18) = 0.18
        // s.
        EXPECT_NEAR(written, expected, std::max(0.15, expected * 0.05));
      }

      const auto audio = StreamsOf(probe, "audio");
      // Exactly one audio stream, so of the two sound tracks only one is kept.
      ASSERT_EQ(audio.size(), c.sound ? 1u : 0u);
      if (c.sound) {
        EXPECT_EQ(audio[0]["channels"].toInt(), 2);  // both presets are stereo
      }

      const auto pictures = StreamsOf(probe, "video");
      const bool isMp4 = std::string(format) == "MP4";
      // The picture must keep the orientation it showed with while carrying no rotation data, so
      // any turn has been applied to the pixels themselves.
      if (isMp4 && c.video) {
        ASSERT_EQ(pictures.size(), 1u);
        const QJsonObject video = pictures[0];
        EXPECT_EQ(video["height"].toInt() > video["width"].toInt(), c.portrait)
            << video["width"].toInt() << "x" << video["height"].toInt();
        EXPECT_FALSE(HasTurn(video));
      } else if (c.cover) {
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0]["disposition"].toObject()["attached_pic"].toInt(), 1);
      } else {
        EXPECT_TRUE(pictures.empty());
      }
      // The three tags written into the source must survive both presets.
      if (c.tags) {
        const QJsonObject tags = probe["format"].toObject()["tags"].toObject();
        EXPECT_EQ(tags["title"].toString(), "Real Title");
        EXPECT_EQ(tags["artist"].toString(), "Real Artist");
        EXPECT_EQ(tags["album"].toString(), "Real Album");
      }
    }
  }
}
