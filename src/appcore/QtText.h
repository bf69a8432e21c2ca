#pragma once
// The program's texts are UTF-8 std::strings; Qt's widgets take QStrings.

#include <QString>
#include <string>
#include <string_view>

namespace app {

inline QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString q(const std::string& text) { return q(std::string_view(text)); }
inline QString q(const char* text) { return QString::fromUtf8(text); }

}  // namespace app
