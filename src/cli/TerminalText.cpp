/*
 * Escapes each control byte (below 0x20, or 0x7F) as "\xNN". TerminalLines keeps newlines and
 * tabs, drops a carriage return that comes just before a newline, and sends every other character
 * through TerminalText.
 */
#include "cli/TerminalText.h"

#include <cstdio>

namespace cli {

std::string TerminalText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass through as they are, so multi-byte UTF-8 is kept.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string TerminalLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A carriage return on its own still becomes "\x0D".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += c == '\n' || c == '\t' ? std::string(1, c) : TerminalText(std::string(1, c));
  }
  return out;
}

}  // namespace cli
