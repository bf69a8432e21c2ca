#pragma once
// printf-style text for the engine's messages and option values, of any length.

#include <cstdio>
#include <string>

namespace engine {

template <typename... Args>
std::string FormatText(const char* pattern, Args... values) {
  const int size = std::snprintf(nullptr, 0, pattern, values...);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, values...);
  return text;
}

}  // namespace engine
