/*
 * Exercises TCustomFFmpeg's option entry points: SetOption for a single name and value, and
 * ApplyOptionText for a text of name=value lines. Most cases build a fresh job and apply one
 * option. They then read back a job field, an entry of Output.Metadata, or a value that
 * av_opt_get_int finds in the per-kind codec options. Refusals arrive as engine::FFmpegException,
 * whose what() text is compared exactly or by substring. A library refusal can instead be kept for
 * engine::LastOptionError when Control.RaiseOnOptionError is off. RecordedOptions and LogCapture
 * show what an option leaves behind apart from fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "engine/CustomFFmpeg.h"
#include "enginebase/FFmpegException.h"

extern "C" {
#include <libavutil/opt.h>
}

using engine::TCustomFFmpeg;

namespace {

// One table row: the name and value are handed unchanged to SetOption, and the predicate reads the
// job afterwards, so one row can check several fields together, such as a codec name and the
// stream-copy flag.
struct EffectCase {
  std::string name, value;
  std::function<bool(const TCustomFFmpeg&)> holds;
};

// Applies one option to a fresh job and returns the exception text, or the marker "(accepted)"
// when SetOption returns normally, so a table can expect either outcome as a plain string; only
// engine::FFmpegException is caught, and any other exception escapes to the test.
std::string RefusalOf(const std::string& name, const std::string& value) {
  TCustomFFmpeg job;
  try {
    job.SetOption(name, value);
  } catch (const engine::FFmpegException& e) {
    return e.what();
  }
  return "(accepted)";
}

// Returning "(none)" for an absent key keeps a missing entry apart from one stored with an empty
// value, which the "comment=" row relies on.
std::string MetadataValue(const TCustomFFmpeg& job, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(job.Output.Metadata, key, nullptr, 0);
  return entry ? entry->value : "(none)";
}

// 8..72: the 65th is past the end and ignored.
std::string SixtyFiveCoefficients() {
  std::string matrix;
  // Worked through: i = 0 appends "8,", i = 63 appends "71," and i = 64 appends "72" with no
  // comma, so the text holds 65 numbers and the intra_matrix row expects 8 and 71 at positions 0
  // and 63.
  for (int i = 0; i < 65; ++i) matrix += std::to_string(i + 8) + (i < 64 ? "," : "");
  return matrix;
}

}  // namespace

// Each option name with the field it sets; every case starts from a fresh job, so a case
// also fails when the default already had the value the option should set.
TEST(OptionHandling, EveryOptionNameSetsItsField) {
  using J = const TCustomFFmpeg&;
  // Flag options are set by any value other than exactly "0", as "false", "yes", "00" and "" show;
  // integer options accept hex ("0x10" gives 16); "ar" with "0" and "ac" with "-1" must end at
  // 44100 Hz and 2 channels; "acodec" with "libfaac" stores "aac"; "copy" sets the stream-copy
  // flag and leaves no codec name; and "absf" with "=x" adds no filter and is not refused.
  const std::vector<EffectCase> cases = {
      {"dump", "1", [](J j) { return j.Control.PacketDump; }},
      {"hex", "", [](J j) { return j.Control.HexDump; }},
      {"re", "false", [](J j) { return j.Timing.RateEmulation; }},
      {"loop_input", "1", [](J j) { return j.Inputs.LoopInput; }},
      {"copyts", "1", [](J j) { return j.Timing.CopyTs; }},
      {"copytb", "1", [](J j) { return j.Timing.CopyTb; }},
      {"shortest", "1", [](J j) { return j.Timing.Shortest; }},
      {"xerror", "1", [](J j) { return j.Control.ExitOnError; }},
      {"intra", "1", [](J j) { return j.Video.IntraOnly; }},
      {"vn", "", [](J j) { return j.Video.VideoDisable; }},
      {"an", "yes", [](J j) { return j.Audio.AudioDisable; }},
      {"sn", "00", [](J j) { return j.Subtitles.SubtitleDisable; }},
      {"sameq", "1", [](J j) { return j.Video.SameQuality; }},
      {"deinterlace", "1", [](J j) { return j.Video.Deinterlace; }},
      {"psnr", "1", [](J j) { return j.Video.Psnr; }},
      {"qphist", "1", [](J j) { return j.Control.QpHistogram; }},
      {"force_fps", "1", [](J j) { return j.Video.ForceFps; }},
      {"isync", "1", [](J j) { return j.Timing.InputSync; }},
      {"loop_output", "3", [](J j) { return j.Output.LoopOutput == 3; }},
      {"v", "-1", [](J j) { return j.Control.Verbose == -1; }},
      {"vsync", "2", [](J j) { return j.Video.VideoSyncMethod == 2; }},
      {"async", "1", [](J j) { return j.Audio.AudioSyncMethod == 1; }},
      {"vglobal", "1", [](J j) { return j.Video.VideoGlobalHeader == 1; }},
      {"programid", "0x10", [](J j) { return j.Inputs.ProgramId == 16; }},
      {"copyinkf", "1", [](J j) { return j.Timing.CopyInitialNonKeyframes == 1; }},
      {"vframes", "10", [](J j) { return j.Timing.MaxFrames[0] == 10; }},
      {"aframes", "11", [](J j) { return j.Timing.MaxFrames[1] == 11; }},
      {"dframes", "12", [](J j) { return j.Timing.MaxFrames[2] == 12; }},
      {"vdt", "5", [](J j) { return j.Inputs.VideoDiscard == 5; }},
      {"me_threshold", "7", [](J j) { return j.Video.MeThreshold == 7; }},
      {"top", "1", [](J j) { return j.Video.TopFieldFirst == 1; }},
      {"dc", "10", [](J j) { return j.Video.IntraDcPrecision == 10; }},
      {"vol", "512", [](J j) { return j.Audio.AudioVolume == 512; }},
      {"vc", "2", [](J j) { return j.Inputs.VideoChannel == 2; }},
      {"ar", "22050", [](J j) { return j.Audio.AudioSampleRate == 22050; }},
      {"ar", "0", [](J j) { return j.Audio.AudioSampleRate == 44100; }},
      {"ac", "6", [](J j) { return j.Audio.AudioChannels == 6; }},
      {"ac", "-1", [](J j) { return j.Audio.AudioChannels == 2; }},
      {"threads", "4", [](J j) { return j.Control.ThreadCount == 4; }},
      {"pass", "2", [](J j) { return j.Video.PassNumber == 2; }},
      {"fs", "10000000000", [](J j) { return j.Output.LimitFileSize == 10000000000LL; }},
      {"adrift_threshold", "0.5", [](J j) { return j.Audio.AudioDriftThreshold == 0.5; }},
      {"dts_delta_threshold", "3", [](J j) { return j.Timing.DtsDeltaThreshold == 3.0; }},
      {"aq", "4", [](J j) { return j.Audio.AudioQScale == 4.0; }},
      {"muxdelay", "0.25", [](J j) { return j.Output.MuxMaxDelay == 0.25; }},
      {"muxpreload", "1.5", [](J j) { return j.Output.MuxPreload == 1.5; }},
      {"qscale", "255", [](J j) { return j.Video.VideoQScale == 255.0; }},
      {"f", "mp4", [](J j) { return j.Inputs.ForcedFormatName == "mp4"; }},
      {"passlogfile", "/tmp/p", [](J j) { return j.Video.PassLogFilePrefix == "/tmp/p"; }},
      {"vlang", "eng", [](J j) { return j.Video.VideoLanguage == "eng"; }},
      {"alang", "fre", [](J j) { return j.Audio.AudioLanguage == "fre"; }},
      {"slang", "chi", [](J j) { return j.Subtitles.SubtitleLanguage == "chi"; }},
      {"force_key_frames", "0,5", [](J j) { return j.Video.ForcedKeyFrames == "0,5"; }},
      {"vf", "scale=320:240", [](J j) { return j.Video.VideoFilters == "scale=320:240"; }},
      {"vfilters", "hflip", [](J j) { return j.Video.VideoFilters == "hflip"; }},
      {"rc_override", "0,10,2", [](J j) { return j.Video.RcOverride == "0,10,2"; }},
      {"tvstd", "pal", [](J j) { return j.Inputs.VideoStandard == "pal"; }},
      {"vstats_file", "/tmp/v.log", [](J j) { return j.Control.VstatsFileName == "/tmp/v.log"; }},
      {"vcodec", "libx264",
       [](J j) { return j.Video.VideoCodecName == "libx264" && !j.Video.VideoStreamCopy; }},
      {"acodec", "libfaac", [](J j) { return j.Audio.AudioCodecName == "aac"; }},
      {"scodec", "mov_text", [](J j) { return j.Subtitles.SubtitleCodecName == "mov_text"; }},
      {"vcodec", "copy",
       [](J j) { return j.Video.VideoStreamCopy && j.Video.VideoCodecName.empty(); }},
      {"acodec", "copy", [](J j) { return j.Audio.AudioStreamCopy; }},
      {"scodec", "copy", [](J j) { return j.Subtitles.SubtitleStreamCopy; }},
      {"r", "30000/1001",
       [](J j) { return j.Video.FrameRate.num == 30000 && j.Video.FrameRate.den == 1001; }},
      {"r", "ntsc",
       [](J j) { return j.Video.FrameRate.num == 30000 && j.Video.FrameRate.den == 1001; }},
      {"s", "640x480", [](J j) { return j.Video.FrameWidth == 640 && j.Video.FrameHeight == 480; }},
      {"s", "vga", [](J j) { return j.Video.FrameWidth == 640 && j.Video.FrameHeight == 480; }},
      {"aspect", "16:9", [](J j) { return j.Video.FrameAspectRatio == 16.0 / 9.0; }},
      {"aspect", "1.5", [](J j) { return j.Video.FrameAspectRatio == 1.5; }},
      {"aspect", "-1", [](J j) { return j.Video.FrameAspectRatio == -1.0; }},
      {"pix_fmt", "yuv422p", [](J j) { return j.Video.FramePixelFormat == AV_PIX_FMT_YUV422P; }},
      {"sample_fmt", "s16", [](J j) { return j.Audio.AudioSampleFormat == AV_SAMPLE_FMT_S16; }},
      {"metadata", "title=a=b", [](J j) { return MetadataValue(j, "title") == "a=b"; }},
      {"metadata", "comment=", [](J j) { return MetadataValue(j, "comment") == ""; }},
      {"atag", "0x20", [](J j) { return j.Audio.AudioTag == 0x20; }},
      {"vtag", "xvid", [](J j) { return j.Video.VideoTag == 0x64697678u; }},
      {"stag", "12", [](J j) { return j.Subtitles.SubtitleTag == 12; }},
      {"map", "0.1",
       [](J j) {
         // With no sync part, "0.1" yields the four values 0,1,0,1: the file and stream are
         // repeated as the sync pair.
         return j.Mapping.StreamMaps == std::vector<engine::TStreamMap>{{0, 1, 0, 1}};
       }},
      {"map", "1:0x2,3.4",
       [](J j) {
         // ':' separates file and stream just as '.' does, the stream index is read as hex (0x2
         // gives 2), and the part after the comma supplies the sync pair 3,4.
         return j.Mapping.StreamMaps == std::vector<engine::TStreamMap>{{1, 2, 3, 4}};
       }},
      {"map_meta_data", "0:1",
       [](J j) {
         // Two bare file indices give one pair, turn automatic global copying off and leave
         // automatic stream copying on.
         return j.Mapping.MetadataMaps.size() == 1 &&
                j.Mapping.MetadataMaps[0].first.FileIndex == 0 &&
                j.Mapping.MetadataMaps[0].second.FileIndex == 1 &&
                !j.Mapping.MetadataAutoCopyGlobal && j.Mapping.MetadataAutoCopyStreams;
       }},
      {"map_meta_data", "0,s1:1,g",
       [](J j) {
         // With an 's' spec of index 1 on the input side, both stream and global automatic copying
         // end up off while chapter copying stays on; the next row shows a 'c' spec turning
         // chapters off.
         return j.Mapping.MetadataMaps.size() == 1 && j.Mapping.MetadataMaps[0].first.Type == 's' &&
                j.Mapping.MetadataMaps[0].first.Index == 1 && !j.Mapping.MetadataAutoCopyStreams &&
                !j.Mapping.MetadataAutoCopyGlobal && j.Mapping.MetadataAutoCopyChapters;
       }},
      {"map_meta_data", "0,c2:0,p0", [](J j) { return !j.Mapping.MetadataAutoCopyChapters; }},
      {"map_chapters", "0:2",
       [](J j) {
         // Chapter maps are stored as plain pairs of input and output file index.
         return j.Mapping.ChapterMaps == std::vector<std::pair<int, int>>{{0, 2}};
       }},
      {"t", "30",
       [](J j) {
         // Durations are kept in microseconds: 30 s gives 30000000, and "t" sets the total
         // duration as well as the recording time; "00:01:02.5" is 62.5 s, so 62500000.
         return j.Timing.RecordingTime == 30000000 && j.Timing.TotalDuration == 30000000;
       }},
      {"t", "00:01:02.5", [](J j) { return j.Timing.RecordingTime == 62500000; }},
      {"ss", "5", [](J j) { return j.Timing.StartTime == 5000000; }},
      {"itsoffset", "-2", [](J j) { return j.Inputs.InputTsOffset == -2000000; }},
      {"timestamp", "2020-01-02T03:04:05Z",
       [](J j) { return j.Output.RecordingTimestamp == 1577934245; }},
      {"itsscale", "2:1.5",
       [](J j) {
         // The scale goes to the index before the colon, and the vector grows to index + 1 with
         // zeros in front: "2:1.5" gives {0, 0, 1.5}.
         return j.Inputs.NextInputTsScales == std::vector<double>{0.0, 0.0, 1.5};
       }},
      {"streamid", "1:301",
       [](J j) {
         // Likewise "1:301" sizes the map to two entries and leaves slot 0 at 0.
         return j.Mapping.StreamIdMap == std::vector<int>{0, 301};
       }},
      {"intra_matrix", SixtyFiveCoefficients(),
       [](J j) {
         // Only 64 of the 65 coefficients given are stored.
         return j.Video.IntraMatrix.size() == 64 && j.Video.IntraMatrix[0] == 8 &&
                j.Video.IntraMatrix[63] == 71;
       }},
      {"vstats", "1",
       [](J j) {
         // Any value other than "0" makes "vstats" build a file name of which only the "vstats_"
         // part and the ".log" ending are fixed; the size check keeps the offset passed to compare
         // from wrapping below zero.
         return j.Control.VstatsFileName.find("vstats_") != std::string::npos &&
                j.Control.VstatsFileName.size() > 4 &&
                j.Control.VstatsFileName.compare(j.Control.VstatsFileName.size() - 4, 4, ".log") ==
                    0;
       }},
      {"vbsf", "h264_mp4toannexb",
       [](J j) {
         // Each "vbsf" value appends one filter whose Name is the text as given.
         return j.Video.VideoBitstreamFilters.size() == 1 &&
                j.Video.VideoBitstreamFilters[0].Name == "h264_mp4toannexb";
       }},
      {"absf", "=x", [](J j) { return j.Audio.AudioBitstreamFilters.empty(); }},
      {"g", "12",
       [](J j) {
         // gop starts at 0 so that a failed lookup cannot pass; "g" is not a job field but an
         // option held in the video codec options object.
         int64_t gop = 0;
         av_opt_get_int(j.CodecOptions(engine::okVideo), "g", 0, &gop);
         return gop == 12;
       }},
      {"ab", "96000",
       [](J j) {
         // "ab" writes the "b" option of the audio codec options only, so the video "b" must not
         // pick up the same number.
         int64_t audio = 0, video = 0;
         av_opt_get_int(j.CodecOptions(engine::okAudio), "b", 0, &audio);
         av_opt_get_int(j.CodecOptions(engine::okVideo), "b", 0, &video);
         return audio == 96000 && video != 96000;
       }},
  };
  // A fresh job per row, so no row sees another row's effects, which also means a row fails when
  // the option sets nothing.
  for (const auto& c : cases) {
    TCustomFFmpeg job;
    // Any std::exception counts as a refusal of a value the table expects to be accepted; it is
    // reported with name and value, the predicate is skipped and the loop goes on.
    try {
      job.SetOption(c.name, c.value);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << "=" << c.value << " refused: " << e.what();
      continue;
    }
    EXPECT_TRUE(c.holds(job)) << c.name << "=" << c.value;
  }
}

TEST(OptionHandling, FlagsAreClearedOnlyByExactlyZeroAndEmptyValuesAreIgnored) {
  TCustomFFmpeg job;
  // A flag set by "1" is cleared by "0" alone.
  job.SetOption("vn", "1");
  job.SetOption("vn", "0");
  EXPECT_FALSE(job.Video.VideoDisable);
  job.SetOption("f", "mp4");
  // An empty value leaves the earlier "mp4" in place instead of blanking it; the codec name and
  // the frame rate below follow the same rule.
  job.SetOption("f", "");
  EXPECT_EQ(job.Inputs.ForcedFormatName, "mp4");
  job.SetOption("vcodec", "mpeg4");
  job.SetOption("vcodec", "");
  EXPECT_EQ(job.Video.VideoCodecName, "mpeg4");
  job.SetOption("r", "30");
  job.SetOption("r", "");
  EXPECT_EQ(job.Video.FrameRate.num, 30);
  job.SetOption("vstats_file", "x");
  // "vstats" with "0" blanks the stats file name even though "vstats_file" set it just before.
  job.SetOption("vstats", "0");
  EXPECT_EQ(job.Control.VstatsFileName, "");
}

TEST(OptionHandling, EveryRefusalTextIsExact) {
  // Each row holds name, value and the full exception text; an accepted row shows up as
  // "(accepted)". Note that all-digit "99999999999" is still refused as an integer, "1e999" and
  // "nan" are refused as floating values, and the non-ASCII texts are compared byte for byte.
  const std::vector<std::array<std::string, 3>> cases = {
      {"threads", "two", "'two' is not a valid integer value"},
      {"v", "", "'' is not a valid integer value"},
      {"fs", "10MB", "'10MB' is not a valid integer value"},
      {"vframes", "99999999999", "'99999999999' is not a valid integer value"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"pass", "0", "pass number can be only 1 or 2"},
      {"aq", "x", "'x' is not a valid floating point value"},
      {"muxdelay", "1e999", "'1e999' is not a valid floating point value"},
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
      {"qscale", "nan", "'nan' is not a valid floating point value"},
      {"r", "fast", "Incorrect frame rate"},
      {"s", "abc", "Incorrect frame size"},
      {"aspect", "16:0", "Incorrect aspect ratio specification."},
      {"aspect", "abc", "Incorrect aspect ratio specification."},
      {"aspect", "", "Incorrect aspect ratio specification."},
      {"pix_fmt", "rgb99", "Unknown pixel format requested: rgb99"},
      {"sample_fmt", "s17", "Invalid sample format \"s17\""},
      {"metadata", "title", "Missing ="},
      {"metadata", "=x", "wrong parameter of metadata"},
      {"vtag", "abc", "tag parameter must be 4 chars or int value"},
      {"atag", "abcde", "tag parameter must be 4 chars or int value"},
      {"map_meta_data", "0,x:1", "Invalid metadata type x."},
      {"t", "abc", "无效持续时间 规范t: abc"},
      {"ss", "1:2:3:4", "无效持续时间 规范ss: 1:2:3:4"},
      {"itsoffset", "x", "无效持续时间 规范itsoffset: x"},
      {"timestamp", "yesterday", "无效日期 规范timestamp: yesterday"},
      {"itsscale", "20:1.0", "stream index over MAX_STREAMS(20)"},
      {"streamid", "1",
       "Invalid value \"1\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "a:b",
       "Invalid value \"a:b\" for option \"streamid\", required syntax is \"index:value\""},
      {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"inter_matrix", "", "Syntax error in matrix \"\" at coeff 0"},
      {"vbsf", "no_such_bsf=1", "Unknown bitstream filter no_such_bsf=1"},
      {"vhook", "/nonexistent/hook.so a b",
       "Failed to add video hook function: /nonexistent/hook.so a b"},
      {"newvideo", "", "At least one output file must be specified"},
      {"croptop", "10", "Removed, use the crop filter instead"},
      {"padcolor", "000000", "Removed, use the pad filter instead"},
      {"target", "bluray", "Unknown target type"},
      {"target", "pal-", "Unknown target type"},
      {"vpre", "/nonexistent/x.ffpreset", "Preset \"/nonexistent/x.ffpreset\" not found"},
      {"no_such_option", "1", "Unrecognized option \"no_such_option\""},
      {"b", "fast", "Invalid value \"fast\" for option \"b\""},
      {"flags", "+no_such_flag", "Invalid value \"+no_such_flag\" for option \"flags\""},
      {"directpred", "7", "Invalid value \"7\" for option \"directpred\""},
      {"loglevel", "loud", "loud"},
  };
  for (const auto& [name, value, text] : cases) {
    std::string refusal = RefusalOf(name, value);
    // For loglevel only the value has to appear somewhere in the text; every other refusal must
    // match exactly.
    if (name == "loglevel")
      EXPECT_NE(refusal.find(text), std::string::npos) << refusal;
    else
      EXPECT_EQ(refusal, text) << name << "=" << value;
  }
}

TEST(OptionHandling, RefusedLibraryOptionsRaiseOnlyWhenAskedTo) {
  TCustomFFmpeg job;
  // With RaiseOnOptionError off, an option the libraries refuse returns normally, its text is kept
  // for engine::LastOptionError, and nothing is added to RecordedOptions.
  job.Control.RaiseOnOptionError = false;
  EXPECT_NO_THROW(job.SetOption("no_such_option", "1"));
  EXPECT_EQ(engine::LastOptionError(), "Unrecognized option \"no_such_option\"");
  EXPECT_TRUE(job.RecordedOptions().empty());
  // Handler refusals are not library refusals: they always raise.
  EXPECT_THROW(job.SetOption("pass", "9"), engine::FFmpegException);
}

TEST(OptionHandling, LogLinesOfTheInformationalOptions) {
  // Created before the job, so the lines logged while the options below are applied are captured.
  LogCapture log;
  TCustomFFmpeg job;
  // "y" and "benchmark" change nothing and only log that.
  job.SetOption("y", "");
  job.SetOption("benchmark", "1");
  job.SetOption("timelimit", "10");
  job.SetOption("threads", "2");
  job.SetOption("vb", "800");
  job.SetOption("ab", "1500");
  job.SetOption("sample_fmt", "list");
  // Each informational line must appear exactly once, so an option that logs twice fails too.
  EXPECT_EQ(log.Matching(engine::llInfo, "Do nothing: option - y").size(), 1u);
  EXPECT_EQ(log.Matching(engine::llInfo, "Do nothing: option - benchmark").size(), 1u);
  EXPECT_EQ(
      log.Matching(engine::llWarning, "Warning: -timelimit not implemented on Windows").size(), 1u);
  EXPECT_EQ(log.Matching(engine::llVerbose, "thread emulation.").size(), 1u);
  // 800 bit/s is below 1000: the warning about kbit/s; 1500 is not.
  EXPECT_EQ(log.Matching(engine::llWarning, "The bitrate parameter is set too low").size(), 1u);
  // An empty text selects every info line; the sample format list asked for by "list" is counted
  // by lines beginning with "name", "s16" or "u8", and at least three must be there.
  auto sampleFormats = log.Matching(engine::llInfo, "");
  size_t listed = 0;
  for (const auto& line : sampleFormats)
    if (line.find("s16") == 0 || line.find("name") == 0 || line.find("u8") == 0) ++listed;
  EXPECT_GE(listed, 3u);
}

// An extra option text: names are lower-cased, so "L" is out of reach and "Threads" works;
// the stream and preset names are skipped; codec and size only with allowAll.
TEST(OptionHandling, OptionTextAppliesItsLines) {
  TCustomFFmpeg output;
  // The literal text "<CRLF>" ends a line just as "\r\n", "\r" and "\n" do; with allowAll false,
  // the vcodec, s and vf lines leave their fields unset, while the threads and flags lines apply.
  output.ApplyOptionText(
      "Threads=3<CRLF>vcodec=mpeg4\r\ns=320x240\rvpre=nonexistent\nvf=hflip\n"
      "newvideo\nflags=+loop",
      false);
  EXPECT_EQ(output.Control.ThreadCount, 3);
  EXPECT_EQ(output.Video.VideoCodecName, "");
  EXPECT_EQ(output.Video.FrameWidth, 0);
  EXPECT_EQ(output.Video.VideoFilters, "");
  int64_t flags = 0;
  // "+loop" lands in the video codec options, so the loop-filter bit is read back from there.
  av_opt_get_int(output.CodecOptions(engine::okVideo), "flags", 0, &flags);
  EXPECT_NE(flags & AV_CODEC_FLAG_LOOP_FILTER, 0);

  TCustomFFmpeg input;
  // With allowAll true, the codec and size lines do apply: 320 is the width taken from "320x240".
  input.ApplyOptionText("vcodec=mpeg4\ns=320x240", true);
  EXPECT_EQ(input.Video.VideoCodecName, "mpeg4");
  EXPECT_EQ(input.Video.FrameWidth, 320);

  TCustomFFmpeg upper;
  // "L" lower-cases to an unknown name and is refused even with allowAll.
  EXPECT_THROW(upper.ApplyOptionText("L=1", true), engine::FFmpegException);
}

// Text from outside (stored settings, preset files) may be anything: a clear refusal or an
// ignored line, never a crash.
TEST(OptionHandling, BadOptionTextIsRefusedClearly) {
  // A 1 MiB run of '9' that no numeric parse can hold; each expected text is a substring of the
  // refusal, and "(accepted)" stands for no exception at all.
  const std::string huge(1 << 20, '9');
  // Names are trimmed of spaces before lookup, so "  =x" reports an empty name; control bytes in a
  // threads value or a name get an ordinary refusal, while a codec name is taken as given.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=", "Unrecognized option \"\""},
      {"=5", "Unrecognized option \"\""},
      {"  =x", "Unrecognized option \"\""},
      {"threads=" + huge, "is not a valid integer value"},
      {"b=" + huge, "Invalid value"},
      {"s=" + huge, "Incorrect frame size"},
      {"r=" + huge, "Incorrect frame rate"},
      {"aspect=" + huge + ":1", "(accepted)"},
      {"aspect=1:" + huge, "(accepted)"},
      {"aspect=" + huge, "Incorrect aspect ratio specification."},
      {"map=" + huge, "(accepted)"},
      {"metadata=" + huge + "=" + huge, "(accepted)"},
      {std::string("threads=\x01\x02"), "is not a valid integer value"},
      {std::string("ti\x07tle=x"), "Unrecognized option"},
      {std::string("vcodec=\x1b[31m"), "(accepted)"},
      {"itsscale=" + huge + ":1", "stream index over MAX_STREAMS(20)"},
      {"streamid=" + huge + ":1", "required syntax is \"index:value\""},
  };
  for (const auto& [text, expected] : cases) {
    TCustomFFmpeg job;
    // Starts as "(accepted)" so a row without an exception still yields a text to search.
    std::string refusal = "(accepted)";
    try {
      job.ApplyOptionText(text, true);
    } catch (const engine::FFmpegException& e) {
      refusal = e.what();
    }
    // Only the first 40 characters of the text and 200 of the refusal are printed, which keeps the
    // megabyte strings out of the failure message.
    EXPECT_NE(refusal.find(expected), std::string::npos)
        << text.substr(0, 40) << " -> " << refusal.substr(0, 200);
  }
}

// A name that is empty must not be reported with the previous option's refusal.
TEST(OptionHandling, AnEmptyNameIsNotReportedAsTheLastRefusal) {
  TCustomFFmpeg job;
  // A first refusal leaves a previous error behind that the names below must not reuse.
  EXPECT_THROW(job.SetOption("no_such_option", "1"), engine::FFmpegException);
  for (const char* name : {"", " ", "\t"}) {
    try {
      job.SetOption(name, "1");
      ADD_FAILURE() << "accepted \"" << name << "\"";
    } catch (const engine::FFmpegException& e) {
      // The name is echoed verbatim, spaces and tabs included, so SetOption does not trim names
      // the way ApplyOptionText does.
      EXPECT_EQ(std::string(e.what()), "Unrecognized option \"" + std::string(name) + "\"");
    }
  }
  // Refused options leave no trace in RecordedOptions.
  EXPECT_TRUE(job.RecordedOptions().empty());
}

// A flag word the installed libraries no longer have, with no equivalent, is dropped with
// a warning instead of failing the job; nothing is recorded for it.
TEST(OptionHandling, DroppedOldWordsDoNotFailTheJob) {
  LogCapture log;
  TCustomFFmpeg job;
  // The call returns normally, records nothing, and logs one warning that names both the option
  // and the value.
  EXPECT_NO_THROW(job.SetOption("flags2", "+brdo"));
  EXPECT_TRUE(job.RecordedOptions().empty());
  EXPECT_EQ(log.Matching(engine::llWarning, "flags2 +brdo").size(), 1u);
}
