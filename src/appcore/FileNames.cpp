#include "appcore/FileNames.h"

#include <filesystem>
#include <system_error>

namespace app {

std::string WithTrailingSeparator(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

const std::string_view kForbiddenFileNameChars = "\\/:*?\"<>|";

bool IsValidFileName(const std::string& name) {
  return !name.empty() && name.find_first_of(kForbiddenFileNameChars) == std::string::npos;
}

std::string SanitizeFileName(const std::string& name) {
  if (IsValidFileName(name)) return name;
  std::string result = name;
  for (char& c : result) {
    if (kForbiddenFileNameChars.find(c) != std::string_view::npos) c = '_';
  }
  return result;
}

std::string FileNameFromText(const std::string& text, const std::string& extension,
                             size_t roomBytes) {
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F, the second row of control characters, as UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      ++i;
      continue;
    }
    kept += kForbiddenFileNameChars.find(static_cast<char>(c)) == std::string_view::npos
                ? static_cast<char>(c)
                : '_';
  }
  const size_t fixed = extension.size() + roomBytes;
  const size_t limit = fixed < kMaxFileNameBytes ? kMaxFileNameBytes - fixed : 1;
  if (kept.size() > limit) {
    size_t cut = limit;
    // Back to the first byte of a character, so that none is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  if (kept.empty()) kept = "_";
  return kept + extension;
}

namespace {
// Index of the extension's dot, or npos when the file-name part has no dot.
size_t extensionDot(const std::string& path) {
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return std::string::npos;
  return dot;
}
}  // namespace

std::string ExtractExtension(const std::string& path) {
  const size_t dot = extensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string StripExtension(const std::string& path) {
  const size_t dot = extensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

namespace {
// Any entry counts as taken, a folder or a dangling link too: a new file of that name
// could not be written there without harm.
bool nameTaken(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(folder + name, ec);
  return std::filesystem::exists(status);
}
}  // namespace

std::string UniqueFileName(const std::string& name, const std::string& folder) {
  constexpr int kLastCounter = 32768;
  const std::string dir = WithTrailingSeparator(folder);
  if (!nameTaken(dir, name)) return name;
  const std::string base = StripExtension(name);
  const std::string extension = ExtractExtension(name);
  std::string candidate;
  for (int n = 1;; ++n) {
    candidate = base + "(" + std::to_string(n) + ")" + extension;
    if (n >= kLastCounter || !nameTaken(dir, candidate)) break;
  }
  return candidate;
}

}  // namespace app
