/*
 * Checks the static format catalogue: 25 entries split into video, device and audio classes, their
 * lookup by class and code or by name, the names, settings keys and widget names built from each
 * display name, the preset texts, and how a catalogue row maps to its slot in the settings preset
 * array. The flat index runs class by class in code order, so CatalogueIndex, FindFormat, Row and
 * OutputPresetRow must all agree on one number per format. OutputExtension is checked last; it
 * reads only the format field of the stored class.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/FormatCatalogue.h"

namespace convert {
namespace {

TEST(FormatCatalogueTest, ClassesHoldTheirFormatsInCodeOrder) {
  // The reference lets the loop below check that FindFormat hands back the catalogue element
  // itself, not an equal copy.
  const auto& catalogue = Catalogue();
  EXPECT_EQ(FormatCount(fcVideo), 9);
  EXPECT_EQ(FormatCount(fcDevice), 8);
  EXPECT_EQ(FormatCount(fcAudio), 8);
  // Class numbers outside 0..2 have no formats and do not fail; 3 is one past the audio class.
  EXPECT_EQ(FormatCount(3), 0);
  EXPECT_EQ(FormatCount(-1), 0);
  // Every class must hold codes 0 to count minus 1 with no gap. For example, audio code 7 sits at
  // flat index 9 + 8 + 7 = 24.
  for (int c = 0; c < kFormatClassCount; ++c) {
    for (int code = 0; code < FormatCount(c); ++code) {
      const FormatInfo* format = FindFormat(c, code);
      ASSERT_NE(format, nullptr) << c << "/" << code;
      EXPECT_EQ(format->formatClass, c);
      EXPECT_EQ(format->code, code);
      EXPECT_EQ(&catalogue[CatalogueIndex(c, code)], format);
    }
  }
  EXPECT_EQ(FindFormat(fcVideo, vf3GP)->name, "3GP");
  EXPECT_EQ(FindFormat(fcDevice, dfAndroid)->name, "Android");
  EXPECT_EQ(FindFormat(fcAudio, afMP2)->name, "MP2");
}

// One expected catalogue entry, written out apart from the catalogue so that any changed field
// fails here.
struct FormatRow {
  int formatClass;
  int code;
  const char* name;
  const char* brandingKey;
  const char* extension;
  int presetCount;
  int defaultPreset;
};

// The formats as users and stored files know them.
const FormatRow kRows[] = {
    {fcVideo, vfAVI, "AVI", "AVI", ".avi", 29, 3},
    {fcVideo, vfMP4, "MP4", "MP4", ".mp4", 19, 3},
    {fcVideo, vfFLV, "FLV", "FLV", ".flv", 5, 1},
    {fcVideo, vfSWF, "SWF", "SWF", ".swf", 5, 1},
    {fcVideo, vfMPEG, "MPEG", "MPEG", ".mpg", 14, 5},
    {fcVideo, vfRM, "RM", "RM", ".rm", 5, 1},
    {fcVideo, vfWMV, "WMV", "WMV", ".wmv", 18, 16},
    {fcVideo, vfMOV, "MOV", "MOV", ".mov", 10, 7},
    {fcVideo, vf3GP, "3GP", "3GP", ".3gp", 5, 2},
    {fcDevice, dfiPod, "iPod", "IPOD", ".mp4", 10, 5},
    {fcDevice, dfiPhone, "iPhone", "IPHONE", ".mp4", 3, 1},
    {fcDevice, dfAppleTV, "AppleTV", "APPLETV", ".mp4", 3, 1},
    {fcDevice, dfPSP, "PSP", "PSP", ".mp4", 3, 1},
    {fcDevice, dfBlackBerry, "BlackBerry", "BLACKBERRY", ".mp4", 3, 1},
    {fcDevice, dfMobilePhone, "MobilePhone", "MOBILEPHONE", ".mp4", 4, 1},
    {fcDevice, dfiPad, "iPad", "IPAD", ".mp4", 3, 0},
    {fcDevice, dfAndroid, "Android", "ANDROID", ".mp4", 3, 0},
    {fcAudio, afWAV, "WAV", "WAV", ".wav", 5, 3},
    {fcAudio, afMP3, "MP3", "MP3", ".mp3", 4, 2},
    {fcAudio, afWMA, "WMA", "WMA", ".wma", 5, 1},
    {fcAudio, afOGG, "OGG", "OGG", ".ogg", 5, 3},
    {fcAudio, afAAC, "AAC", "AAC", ".aac", 5, 3},
    {fcAudio, afM4A, "M4A", "M4A", ".m4a", 2, 0},
    {fcAudio, afFLAC, "FLAC", "FLAC", ".flac", 9, 5},
    {fcAudio, afMP2, "MP2", "MP2", ".mp2", 3, 0},
};

TEST(FormatCatalogueTest, EveryFormatHasItsNamesExtensionAndPresets) {
  int total = 0;
  for (const FormatRow& row : kRows) {
    SCOPED_TRACE(row.name);
    const FormatInfo* format = FindFormat(row.formatClass, row.code);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->name, row.name);
    EXPECT_EQ(format->brandingKey, row.brandingKey);
    EXPECT_EQ(format->extension, row.extension);
    EXPECT_EQ(format->PresetCount(), row.presetCount);
    EXPECT_EQ(format->DefaultPreset(), row.defaultPreset);
    // The widget names and the settings key are all built from the display name. For example,
    // "AVI" gives ButtonFormatAVI, OutputAVIPreset and ImageComboBoxAVIPresets, and the picker
    // tests look widgets up by these names.
    EXPECT_EQ(format->buttonName, "ButtonFormat" + std::string(row.name));
    EXPECT_EQ(format->SettingsKey(), "Output" + std::string(row.name) + "Preset");
    EXPECT_EQ(format->PresetListName(), "ImageComboBox" + std::string(row.name) + "Presets");
    for (const std::string_view text : format->presets) EXPECT_FALSE(text.empty());
    total += format->PresetCount();
  }
  // The preset counts add up to 110 for video, 32 for device and 38 for audio, 180 in all.
  EXPECT_EQ(total, 180);
}

// The settings' preset array is indexed by the row: a row whose index were not its place
// in the table would store one format's preset under another's key.
TEST(FormatCatalogueTest, EachRowOwnsItsPlaceInTheSettingsPresetArray) {
  // Default-built settings carry each format's default preset, so fresh settings open on the
  // entries the catalogue names.
  const app::AppSettings defaults;
  for (int i = 0; i < kFormatCount; ++i) {
    const FormatInfo& format = Catalogue()[i];
    SCOPED_TRACE(std::string(format.name));
    EXPECT_EQ(format.Row(), i);
    // Going from the settings key back to a row must land on the same index, or a stored preset
    // would be read from another format's slot.
    EXPECT_EQ(app::OutputPresetRow(format.SettingsKey()), i);
    EXPECT_EQ(defaults.OutputPresets[i], format.DefaultPreset());
    EXPECT_GE(format.DefaultPreset(), 0);
    EXPECT_LT(format.DefaultPreset(), format.PresetCount());
  }
  // A key that names no format maps to -1 and never to a row.
  EXPECT_EQ(app::OutputPresetRow("OutputNothingPreset"), -1);
}

// One preset text expected at a given position of a named format's list.
struct TextCase {
  const char* format;
  int index;
  const char* text;
};

// Texts whose odd spelling and blanks are kept, and the first and last of some lists.
const TextCase kTexts[] = {
    {"AVI", 0, "高清720p视频: MPEG4 (DivX, XviD), 4500 kbps; 音频: MP3, 192 kbps"},
    {"AVI", 8, "视频: H.264/AVC, 1200 kbps; : MP3, 192 kbps"},
    {"AVI", 21, "Nindendo Wii剪辑"},
    {"AVI", 28, "视频: 未压缩, 原始; 音频: PCM"},
    {"MP4", 3, "苹果iPhone/iTouch - (H.264,640x420)"},
    {"MPEG", 5, "Video: MPEG2, 4000 kbps, 原始大小, 29.97 fps; 音频: 224 kbps"},
    {"RM", 2, "RM - 最优质量 - (512 kbps, 原始)"},
    {"RM", 3, "RM - 低质量  - (256 kbps, 原始)"},
    {"RM", 4, "RM - 最低质量  - (128 kbps, 原始)"},
    {"WMV", 16, "Windows媒体视频9标准质量"},
    {"SWF", 0, "SWF - 最佳质量 - (H.263, Original; MP3, 160 kbps)"},
    {"iPod", 0, "iPod最高质量 (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)"},
    {"iPod", 1, "iPod Touch高质量 (H264, 30 fps, 480x320, 2500 kbps; AAC - 160 kbps) "},
    {"iPod", 2, "iPod Touch标准质量 (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)"},
    {"iPod", 3, "iPod Touch经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps) "},
    {"MobilePhone", 3, "移动MP4经济质量 (MPEG4, 10 fps, 128x96, 119 kbps; AAC - 64 kbps)"},
    {"WMA", 4, "WMA Losslesss音频"},
    {"OGG", 4, "高保真质量 - Ogg格式: 质量 - 8.05; 48000 Hz, 立体声"},
    {"FLAC", 5, "压缩级别5 (默认)"},
    {"MP2", 2, "FM质量 - MPEG层-2: 22050 Hz, 立体声, 128 kbps"},
};

TEST(FormatCatalogueTest, PresetTextsAreExact) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.index));
    // Lookup is by display name, so the cases use names such as "MP4", not extensions.
    const FormatInfo* format = FindFormatByName(c.format);
    ASSERT_NE(format, nullptr);
    // Checking the index first keeps a list that is too short from being read past its end.
    ASSERT_LT(c.index, format->PresetCount());
    EXPECT_EQ(format->presets[c.index], c.text);
  }
}

TEST(FormatCatalogueTest, NameLookupIgnoresLetterCaseOnly) {
  struct Case {
    const char* name;
    int formatClass;  // -1: not found
    int code;
  };
  // Only letter case is folded. Spaces, dots and partial names are neither trimmed nor matched,
  // and "mpg" finds nothing although MPEG writes .mpg. "mp4" finds the video format, not a device
  // format whose extension is also .mp4.
  const Case cases[] = {
      {"mp3", fcAudio, afMP3},
      {"IPOD", fcDevice, dfiPod},
      {"ipad", fcDevice, dfiPad},
      {"3gp", fcVideo, vf3GP},
      {"Mpeg", fcVideo, vfMPEG},
      {"mp4", fcVideo, vfMP4},
      {"FLAC", fcAudio, afFLAC},
      {"mobilephone", fcDevice, dfMobilePhone},
      {"", -1, 0},
      {"MP", -1, 0},
      {"mp3 ", -1, 0},
      {".mp3", -1, 0},
      {"mpg", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FormatInfo* format = FindFormatByName(c.name);
    if (c.formatClass < 0) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->formatClass, c.formatClass);
      EXPECT_EQ(format->code, c.code);
    }
  }
  // A name with an embedded NUL is not the name before it.
  EXPECT_EQ(FindFormatByName(std::string_view("iPod\0x", 6)), nullptr);
}

TEST(FormatCatalogueTest, CodesOutOfRangeFindNothing) {
  // One past each class's last code, classes 3 and -1, a negative code and the largest byte value
  // all miss.
  const int cases[][2] = {{fcVideo, 9}, {fcDevice, 8}, {fcAudio, 8}, {3, 0},
                          {-1, 0},      {fcVideo, -1}, {255, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindFormat(c[0], c[1]), nullptr) << c[0] << "/" << c[1];
    EXPECT_EQ(CatalogueIndex(c[0], c[1]), -1) << c[0] << "/" << c[1];
  }
  // Class 3 has no settings field to point at and an empty caption, so callers get nothing instead
  // of a neighbour's value.
  EXPECT_EQ(CurrentFormatField(3), nullptr);
  EXPECT_EQ(ClassCaption(3), "");
  EXPECT_EQ(ClassCaption(fcDevice), "设备");
}

TEST(FormatCatalogueTest, OutputExtensionFollowsTheCurrentClassAndItsFormat) {
  struct Case {
    // The fields are bytes, as in the settings, so 200 and 255 are values a settings file can hold
    // but the catalogue has no format for.
    uint8_t formatClass;
    uint8_t video, device, audio;
    const char* extension;
  };
  const Case cases[] = {
      {fcVideo, vfMPEG, dfiPod, afWAV, ".mpg"},
      {fcVideo, vf3GP, 200, 200, ".3gp"},
      {fcDevice, vfAVI, dfAndroid, afMP3, ".mp4"},
      {fcAudio, vfAVI, dfiPod, afFLAC, ".flac"},
      {fcAudio, 9, 9, afM4A, ".m4a"},
      {fcVideo, 9, dfiPod, afWAV, ""},  // no video format selected
      {fcDevice, vfAVI, 8, afWAV, ""},
      {fcAudio, vfAVI, dfiPod, 255, ""},
      {3, vfAVI, dfiPod, afWAV, ""},  // no class selected
      {255, vfAVI, dfiPod, afWAV, ""},
  };
  for (const Case& c : cases) {
    app::AppSettings settings;
    settings.OutputFormatClass = c.formatClass;
    settings.OutputVideoFormat = c.video;
    settings.OutputDeviceFormat = c.device;
    settings.OutputAudioFormat = c.audio;
    // An out-of-range class or an out-of-range code in the stored class's field gives an empty
    // extension, never a neighbour's.
    EXPECT_EQ(OutputExtension(settings), c.extension)
        << int(c.formatClass) << " " << int(c.video) << " " << int(c.device) << " " << int(c.audio);
  }
}

}  // namespace
}  // namespace convert
