// Presets: a built-in x264 preset or a file of key=value lines.

#include <filesystem>

#include "engine/CustomFFmpeg.h"
#include "engine/X264Presets.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/ReadWholeFile.h"

namespace engine {
namespace {

// Returns the text without leading and trailing spaces, tabs and line or form breaks; an empty or
// all-space text gives "", so " a=b \r" gives "a=b".
std::string TrimText(std::string_view text) {
  const char* space = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

// Only ASCII A to Z are lowered; every other byte, including the bytes of UTF-8 letters, is kept
// as it is.
std::string Lower(std::string text) {
  for (auto& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

// Preset files are small; a bigger file is not a preset.
constexpr std::uintmax_t kMaxPresetFileSize = 1 << 20;

}  // namespace

// A preset is found as a built-in one for the kinds "a", "v" and "s", else read as a file, then
// applied line by line as key=value options.
void TCustomFFmpeg::LoadPreset(const std::string& kind, const std::string& value) {
  std::string presetName;
  std::string text;
  if (kind == "a" || kind == "v" || kind == "s") {
    const TBuiltInPreset* preset = FindBuiltInPreset(value);
    const std::string& pending = kind == "a"   ? Audio.AudioCodecName
                                 : kind == "v" ? Video.VideoCodecName
                                               : Subtitles.SubtitleCodecName;
    // Without a built-in preset of the plain name, the codec already chosen for this kind
    // qualifies it: codec "libx264" and value "slow" look up "libx264-slow".
    if (!preset && !pending.empty()) preset = FindBuiltInPreset(pending + "-" + value);
    if (preset) {
      presetName = preset->Name;
      text = preset->Text;
    }
  }
  // Any other kind, or a name with no built-in preset, is taken as a file path.
  if (presetName.empty()) {
    std::error_code error;
    if (value.empty() || !std::filesystem::is_regular_file(value, error))
      throw FFmpegException("Preset \"" + value + "\" not found");
    // A size that cannot be read also rejects the file.
    if (std::filesystem::file_size(value, error) > kMaxPresetFileSize || error)
      throw FFmpegException("Preset \"" + value + "\" is too large for a preset file");
    LibraryBuffer buffer;
    size_t size = 0;
    if (ReadWholeFile(value, buffer, size) != 0)
      throw FFmpegException("Preset \"" + value + "\" not found");
    // The last byte of the reported size is left out of the text; a size of 0 gives an empty text.
    text.assign(reinterpret_cast<const char*>(buffer.get()), size > 0 ? size - 1 : 0);
    presetName = value;
  }
  // Line breaks CR LF, CR and LF all end a line.
  std::string normalized;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized += '\n';
      // A CR followed by LF counts as one break, so "a\r\nb" gives "a\nb", not an extra empty
      // line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalized += text[i];
    }
  }
  size_t pos = 0;
  while (pos < normalized.size()) {
    size_t end = normalized.find('\n', pos);
    if (end == std::string::npos) end = normalized.size();
    const std::string line = TrimText(std::string_view(normalized).substr(pos, end - pos));
    pos = end + 1;
    // Blank lines and lines that start with '#' after trimming are skipped.
    if (line.empty() || line[0] == '#') continue;
    // A NUL byte would silently cut the value short: a text preset never holds one.
    if (size_t nul = line.find('\0'); nul != std::string::npos)
      throw FFmpegException(presetName + ": Invalid syntax: \"" + line.substr(0, nul) + "\"");
    size_t eq = line.find('=');
    // The key and value are not trimmed around '=', so "crf = 20" gives the key "crf " and the
    // value " 20"; "=x", "x=" and "x" all throw.
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size())
      throw FFmpegException(presetName + ": Invalid syntax: \"" + line + "\"");
    const std::string key = line.substr(0, eq);
    const std::string keyValue = line.substr(eq + 1);
    const std::string lowerKey = Lower(key);
    // Codec keys match in any case and are set under the lowered name, so a preset can change the
    // codec.
    if (lowerKey == "acodec" || lowerKey == "vcodec" || lowerKey == "scodec") {
      SetOption(lowerKey, keyValue);
    } else if (!SetLibraryOption(key, keyValue) && Control.RaiseOnOptionError) {
      throw FFmpegException(LastOptionError() + "\r\n" + presetName +
                            ": Invalid option or argument: \"" + line + "\", parsed as \"" + key +
                            "\" = \"" + keyValue + "\"");
    }
  }
}

}  // namespace engine
