#pragma once
// The user's settings in memory: one field per key of the settings file's section
// "System", named as the key, in the order the keys are written, and one array of the
// output formats' presets. The start-up fills the folders and the four format bytes
// before the file is loaded.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The settings of the output formats' preset choices, one per row of the format table
// (video, device and audio formats, each class in code order): the key and its default.
struct OutputPresetSetting {
  std::string_view key;
  int defaultPreset;
};

inline constexpr int kOutputFormatCount = 25;

inline constexpr OutputPresetSetting kOutputPresetSettings[kOutputFormatCount] = {
    {"OutputAVIPreset", 3},        {"OutputMP4Preset", 3},         {"OutputFLVPreset", 1},
    {"OutputSWFPreset", 1},        {"OutputMPEGPreset", 5},        {"OutputRMPreset", 1},
    {"OutputWMVPreset", 16},       {"OutputMOVPreset", 7},         {"Output3GPPreset", 2},
    {"OutputiPodPreset", 5},       {"OutputiPhonePreset", 1},      {"OutputAppleTVPreset", 1},
    {"OutputPSPPreset", 1},        {"OutputBlackBerryPreset", 1},  {"OutputMobilePhonePreset", 1},
    {"OutputiPadPreset", 0},       {"OutputAndroidPreset", 0},     {"OutputWAVPreset", 3},
    {"OutputMP3Preset", 2},        {"OutputWMAPreset", 1},         {"OutputOGGPreset", 3},
    {"OutputAACPreset", 3},        {"OutputM4APreset", 0},         {"OutputFLACPreset", 5},
    {"OutputMP2Preset", 0},
};

constexpr std::array<int, kOutputFormatCount> DefaultOutputPresets() {
  std::array<int, kOutputFormatCount> presets{};
  for (int i = 0; i < kOutputFormatCount; ++i) presets[i] = kOutputPresetSettings[i].defaultPreset;
  return presets;
}

// The row whose preset setting has that key, -1 for none.
constexpr int OutputPresetRow(std::string_view key) {
  for (int i = 0; i < kOutputFormatCount; ++i) {
    if (kOutputPresetSettings[i].key == key) return i;
  }
  return -1;
}

struct AppSettings {
  std::string LastOpenDir;
  std::string OutputFileDir;
  std::string OutputURLDir;
  uint8_t OutputFormatClass = 0;
  uint8_t OutputAudioFormat = 0;
  uint8_t OutputVideoFormat = 0;
  uint8_t OutputDeviceFormat = 0;
  // The chosen preset of each output format, indexed by the format table's row.
  std::array<int, kOutputFormatCount> OutputPresets = DefaultOutputPresets();
  bool PlayASoundWhenFinished = false;
  bool ShutDownWhenFinished = false;
  bool PreferYouTubeQuality = true;
  uint8_t PreferYouTube1 = 1;
  uint8_t PreferYouTube2 = 2;
  uint8_t PreferYouTube3 = 3;
  uint8_t PreferYouTube4 = 0;
  uint8_t PreferYouTube5 = 4;
  uint8_t PreferYouTube6 = 5;
  uint8_t PreferYouTube7 = 6;
  uint8_t PreferYouTube18 = 7;
  // The most entries a playlist adds to a download run; the rest are left out, and the
  // run says how many. A value below 1 stands for the default.
  int PlaylistEntryLimit = 10000;
  // Read only: the link extractor program (a name looked up in PATH, or a path) when the
  // user has named one by hand; empty: the download run's own choice. The program never
  // writes this key, and a file that has it keeps it.
  std::string ExtractorProgram;
};

}  // namespace app
